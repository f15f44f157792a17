/*
 * Prepares a site, orders and a run whose routines a test can then call one by one. The
 * constructor installs the replacement services if given, makes the run, opens its window and
 * loads the report, then hooks printing so that each page is copied into `paginas`. Select the
 * entries before building the fixture, as they are counted there.
 */
#include "testing/run_fixture.h"

#include <gtest/gtest.h>

#include "platform/text/cp1252.h"

namespace cheques_test {

// A value of another type gives an empty string instead of throwing, so an empty answer does not
// prove that the value is text.
std::string text_of(const trv07::BandValue& v) {
  const std::string* s = std::get_if<std::string>(&v);
  return s ? *s : std::string();
}

double number_of(const trv07::BandValue& v) {
  const double* d = std::get_if<double>(&v);
  return d ? *d : 0;
}

void standard_site(testing_support::Host& host) {
  host.bank("01", "Banco Uno");
  host.branch("01", "001");
  host.payment_form("CH", "C");
  host.bank_account("01", "123-456", "111005", 1000);
  host.ledger_account("111005", "Bancos cuenta corriente");
  host.ledger_account("220505", "Proveedores nacionales");
  host.supplier("P1",
                "Papeler\xED"
                "a Andina",
                "pagos@andina.example", "0451", "01", "D");
  host.supplier("P2", "Transportes del Caribe", "tesoreria@caribe.example", "", "01", "S");
}

void order_with_lines(testing_support::Host& host, const std::string& cns, const std::string& proveedor,
                      const std::vector<std::pair<std::string, double>>& lineas, const std::string& global,
                      const std::string& cheque) {
  // The order's amount is the sum of its lines: ("A", 100) and ("B", 50) give invoices F-A and F-B
  // and an order of 150.
  double total = 0;
  for (const auto& [factura, monto] : lineas) {
    host.invoice("F-" + factura, factura, monto, 0);
    host.line(cns, "F-" + factura, factura, monto, "CH", "01", "001", "123-456", cheque, global);
    total += monto;
  }
  host.order(cns, proveedor, total, 2024, 3, 5, "V-" + cns);
}

RunFixture::RunFixture(testing_support::Host& h, host::Services* services) : antes(h.ctx.services), host(h) {
  if (services) host.ctx.services = services;
  run = std::make_unique<trv07::Run>(host.ctx);
  run->PROGRESSWINDOW = host.ctx.ui->make_window(142, 59);
  run->PROGRESSWINDOW->open();
  run->REPORTE_CARGAR();
  run->REPORTE_ABRIR();
  run->CTL.A_PROCESAR = 500;
  run->CTL.SELECCION = static_cast<int32_t>(host.G.GLO.QGCIG.size());
  run->LOC.IMPRIME = "0";
  // The hook holds `this`, so the fixture must stay at the same address while the run lives.
  // Values are copied because the run goes on to reuse its fields.
  run->AL_IMPRIMIR = [this](trv07::Run& r) {
    Page p;
    p.valores = r.VALORES_BANDA();
    p.n_cbte = r.LOC.N_CBTE.str();
    p.n_cheque = r.LOC.N_CHEQUE.str();
    p.cta_bco = r.LOC.CTA_BCO.str();
    p.bco_descripcion = r.LOC.BCO_DESCRIPCION.str();
    p.razonsocial = r.LOC.RAZONSOCIAL.str();
    p.beneficiario = r.LOC.BENEFICIARIO.str();
    p.dsc_tercero = r.LOC.DSC_TERCERO.str();
    p.cuenta_pro = r.LOC.CUENTA_PRO.str();
    p.vlrnet = std::string(r.VLRNET.view());
    p.linmnt1 = r.LINMNT1.str();
    p.diapag = std::string(r.RPT.DIAPAG.view());
    p.mespag = std::string(r.RPT.MESPAG.view());
    p.anopag = std::string(r.RPT.ANOPAG.view());
    // The run's rows count from 1 and the vectors from 0: row n is found at index n - 1.
    for (int n = 1; n <= trv07::kVoucherRowsHeld; ++n) {
      p.cuentas.push_back(r.LOC.CUENTA[n].str());
      p.tipos.push_back(r.LOC.TIPO[n].str());
      p.descripciones.push_back(r.LOC.DCS_FCT[n].str());
      p.valores_filas.push_back(r.LOC.VR_CUENTA[n]);
    }
    p.pagina = r.PAGINAS_IMPRESAS;
    paginas.push_back(std::move(p));
  };
}

RunFixture::~RunFixture() {
  // The run goes first, while the services it was given are still in place.
  run.reset();
  host.ctx.services = antes;
}

void RunFixture::entrada(const std::string& cns, const std::string& fuente, const std::string& tipo) {
  // Sets the run's own current entry only; the host's selection and the count taken from it stay
  // as they were.
  run->QGCIG.CNS = cns;
  run->QGCIG.FUENTE = fuente;
  run->QGCIG.TIPO = tipo;
}

}  // namespace cheques_test
