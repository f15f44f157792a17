#include "bench/batch_data.h"

#include <cstdio>
#include <string>

#include "host/tables.h"

namespace batch_data {
namespace {

std::string numero(const char* prefijo, int n, int ancho) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%0*d", prefijo, ancho, n);
  return buf;
}

}  // namespace

db::Status generar(db::Database& d, const Lote& lote, std::vector<host::QGCIG_t>* seleccion) {
  // One transaction over every table written: far faster than a commit per row.
  std::vector<std::string> tablas;
  for (const auto* def : host::defs::all()) tablas.push_back(def->name);
  db::Status st = d.begin(tablas, 30000);
  if (!st.ok) return st;
  auto add = [&](const db::TableDef& def, const void* row) {
    if (st.ok) st = d.insert(def, row);
  };

  host::BCO_t bco;
  bco.CODIGO = "01";
  bco.DESCRIPCION = "Banco de Bogot\xE1";
  add(host::defs::BCO, &bco);
  host::BCU_t bcu;
  bcu.BANCO = "01";
  bcu.SUCURSAL = "001";
  add(host::defs::BCU, &bcu);
  host::FPF_t fpf;
  fpf.CODIGO = "CH";
  fpf.TIPO = "C";
  add(host::defs::FPF, &fpf);
  host::BCT_t bct;
  bct.BANCO = "01";
  bct.CTA_BCO = "045-12345-6";
  bct.COMPANIA = "01";
  bct.CUENTA = "11100501";
  bct.ULT_CHEQUE = 100000;
  add(host::defs::BCT, &bct);
  for (const char* c : {"11100501", "22050501"}) {
    host::CUE_t cue;
    cue.COMPANIA = "01";
    cue.CUENTA = c;
    cue.DESCRIPCION = c[0] == '1' ? "Bancos nacionales" : "Proveedores nacionales";
    add(host::defs::CUE, &cue);
  }
  for (int p = 1; p <= lote.proveedores; ++p) {
    host::PRO_t pro;
    pro.IDTERCERO = numero("9", p, 8);
    pro.RAZONSOCIAL = "Proveedor " + std::to_string(p) + " de Suministros Andinos S.A.S.";
    pro.NIT = pro.IDTERCERO.str() + "-1";
    pro.CUENTA = numero("045", p, 7);
    pro.BANCO = "01";
    pro.TIPO_CTA = p % 2 ? "D" : "S";
    pro.EMAIL = "pagos" + std::to_string(p) + "@proveedor.example";
    add(host::defs::PRO, &pro);
  }

  if (seleccion) seleccion->clear();
  for (int o = 1; o <= lote.ordenes && st.ok; ++o) {
    const std::string cns = numero("OP-", o, 7);
    const std::string proveedor = numero("9", (o - 1) % lote.proveedores + 1, 8);
    double total = 0;
    for (int l = 1; l <= lote.lineas; ++l) {
      const double monto = 100000.0 + 1000.0 * ((o * 7 + l * 13) % 997);
      const std::string factura = numero("FE-", o * 100 + l, 9);
      host::FCT_t fct;
      fct.CNSFCT = "F" + factura;
      fct.N_FACTURA = factura;
      fct.IDTERCERO = proveedor;
      fct.VR_TOTAL = monto * (l == 1 ? 1 : 2);
      fct.CUENTA = "22050501";
      add(host::defs::FCT, &fct);
      host::CIGD_t cigd;
      cigd.CNSCIG = cns;
      cigd.CNSFCT = fct.CNSFCT;
      cigd.N_FACTURA = factura;
      cigd.FORMAPAGO = "CH";
      cigd.BANCO = "01";
      cigd.SUCURSAL = "001";
      cigd.CTA_BCO = "045-12345-6";
      cigd.TABLACNS = "FCT-" + factura;
      cigd.VALOR = monto;
      add(host::defs::CIGD, &cigd);
      total += monto;
    }
    host::CIG_t cig;
    cig.CNSCIG = cns;
    cig.N_CBTE = numero("", o, 6);
    cig.IDTERCERO = proveedor;
    cig.FECHA = text::date_from_ymd(2026, 12, 1 + o % 28);
    cig.VALOR = total;
    cig.COMPANIA = "01";
    add(host::defs::CIG, &cig);
    if (seleccion) {
      host::QGCIG_t e;
      e.CNS = cns;
      e.FUENTE = "CIG";
      e.TIPO = "N";
      seleccion->push_back(e);
    }
  }
  if (!st.ok) {
    d.rollback();
    return st;
  }
  return d.commit();
}

}  // namespace batch_data
