// A host database is checked whole, through the trv07 program, on SQLite or
// (TRV07_TEST_PG) PostgreSQL: each column the run reads or writes is taken out
// of a demo database in turn, as a database made by another program or an
// older version would lack it. The run refuses the database naming the table
// and the column before anything is posted; init-db adds the column back,
// names it, and adds nothing else but the indexes over it.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "host/tables.h"
#include "testing/fixture.h"
#include "testing/programs.h"
#include "tests/register/trv07_runs.h"

namespace {

using testing_support::Host;

// The columns the run uses, by table: what the procedure reads through its
// rows and statements, what the posting writes, and the host's own columns
// that the register, the journal, the error log and the rights read.
struct TableColumns {
  const char* table;
  const char* columns;  // separated by blanks; ID is the row number of a log
};
const TableColumns kColumnsTheRunUses[] = {
    {"CIG", "CNSCIG N_CBTE IDTERCERO FECHA VALOR OTRO_BENEF BENEFICIARIO COMPANIA CONTABILIZADO N_EGRESO CNSMBC"},
    {"CIGT", "CNSCIGT N_CBTE IDTERCERO FECHA VALOR COMPANIA CONTABILIZADO N_EGRESO CNSMBC"},
    {"CIGD", "CNSCIG CNSFCT N_FACTURA FORMAPAGO BANCO SUCURSAL CTA_BCO N_CHEQUE TABLACNS CNSCIGT VALOR"},
    {"FPF", "CODIGO TIPO"},
    {"BCO", "CODIGO DESCRIPCION"},
    {"BCU", "BANCO SUCURSAL"},
    {"FCT", "CNSFCT VR_TOTAL ACUM_PAG CUENTA"},
    {"PRO", "IDTERCERO RAZONSOCIAL NIT CUENTA EMAIL BANCO TIPO_CTA"},
    {"MBC",
     "CNSMBC BANCO CTA_BCO N_CHEQUE IDTERCERO FECHA VALOR IMPRESO OTRO_BENEF BENEFICIARIO N_CBTE COMPANIA MCPCNS "
     "ANULADO"},
    {"MBCD", "CNSMBC ITEM CUENTA VALOR TIPO"},
    // The posting writes whole ledger rows: every column of the entry.
    {"MCH",
     "COMPANIA ANO MES UBICACION MCPCNS COMPROBANTE DOCUMENTO NROASIENTO FECHACTABLE CUENTA IDTERCERO DETALLE "
     "VALOR CANTIDAD TIPO MONEDA TASA VALOROTRO VALORBASE PORCENTAJE CPTORETEN REFERENCIA2 REFERENCIA1 CCOSTO AREA "
     "DPTO GRUPO SUBGRUPO PRODUCTO SECCION SUCURSAL BANCO_G SUCURSAL_G CTA_BCO_G N_CHEQUE USUARIO FECHA_MDF "
     "PROGRAMA AUXILIAR TABLA CNSTABLA PROYECTO NIVEL IDSEDE CNSPUC DIA DIVISION SUBDIVISION N_CUOTA IDMANUAL "
     "MNJ_CONVENIO CONVENIO CPTCONVENIO LOTE_SUMINISTRO FCH_PRG REMISION N_PRESTAMO CNSEMPZ INDCPTORET ANO_CAUS "
     "MES_CAUS DOCUMENTOEQ LIBRO IMPUTACION"},
    {"CUE", "COMPANIA CUENTA DESCRIPCION"},
    {"RRU", "MENSAJE CORRIDA USUARIO FECHA HORA TIPO ID"},
    {"PERMISO", "USUARIO APLICACION PROCESO"},
    {"VARSIS", "NOMBRE OPCION DESCRIPCION TIPO VALOR"},
    {"CBTN", "COMPANIA CTA_BCO ULTIMO"},
    {"BCT", "BANCO CTA_BCO COMPANIA CUENTA ULT_CHEQUE"},
    {"CIGH", "CNSCIG FECHA HORA USUARIO EVENTO ID"},
    {"MCP", "MCPCNS COMPANIA COMPROBANTE DOCUMENTO FECHA VALOR IDTERCERO USUARIO"},
    {"MBCE",
     "CNSMBC CNSCIG BANCO CTA_BCO N_CHEQUE PAGINA CORRIDA DESTINO MEDIO IMPRESORA TRABAJO ARCHIVO COPIA USUARIO "
     "FECHA HORA CONTABILIZADO DUPLICADO MOTIVO ID"},
    {"MBCA", "BANCO CTA_BCO N_CHEQUE CNSMBC CLASE MOTIVO USUARIO FECHA HORA"},
};

std::vector<std::string> words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

bool mentions(const db::Index& index, const std::string& column) {
  return std::any_of(index.parts.begin(), index.parts.end(),
                     [&](const std::string& p) { return p == column || p == "rtrim(" + column + ")"; });
}

struct HostColumns : ::testing::Test {
  Host h;
  register_tests::Trv07Runs trv07{h.dir};
  using Result = register_tests::Result;

  void sql(const std::string& statement) {
    db::Status st = h.database->execute(statement, {});
    ASSERT_TRUE(st.ok) << statement << ": " << st.message;
  }

  // Rebuilds the table from its rows kept in QA_KEEP, as `def` describes it.
  void rebuild(const db::TableDef& def) {
    std::string kept;
    for (const auto& c : def.columns) kept += (kept.empty() ? "" : ", ") + c.name;
    sql("DROP TABLE " + def.name);
    db::Status st = h.database->create(def);
    EXPECT_TRUE(st.ok) << st.message;
    sql("INSERT INTO " + def.name + " (" + kept + ") SELECT " + kept + " FROM QA_KEEP");
  }
  // Puts the table back as it was before rebuild_without.
  void restore(const std::string& table) {
    rebuild(*host::defs::by_name(table));
    sql("DROP TABLE QA_KEEP");
  }

  // Rebuilds the table as the host's without the column (nor the indexes
  // over it, nor a key it is part of), keeping its rows. Returns the indexes
  // left out.
  std::vector<std::string> rebuild_without(const std::string& table, const std::string& column) {
    std::vector<std::string> left_out;
    const db::TableDef* def = host::defs::by_name(table);
    EXPECT_NE(def, nullptr) << table << " is not one of the host's tables";
    if (!def) return left_out;
    db::TableDef old = *def;
    if (column == "ID") {
      EXPECT_TRUE(old.auto_id) << table << " has no row number";
      old.auto_id = false;
    } else {
      auto c =
          std::find_if(old.columns.begin(), old.columns.end(), [&](const db::Column& x) { return x.name == column; });
      EXPECT_NE(c, old.columns.end()) << "the run uses " << table << "." << column
                                      << ", which the host's tables do not list";
      if (c == old.columns.end()) return left_out;
      old.columns.erase(c);
      if (std::find(old.key.begin(), old.key.end(), column) != old.key.end()) old.key.clear();
    }
    for (auto i = old.indexes.begin(); i != old.indexes.end();)
      if (mentions(*i, column)) {
        left_out.push_back(i->name);
        i = old.indexes.erase(i);
      } else {
        ++i;
      }
    sql("CREATE TABLE QA_KEEP AS SELECT * FROM " + table);
    rebuild(old);
    return left_out;
  }
};

TEST_F(HostColumns, AMissingColumnIsNamedBeforeAnythingIsPostedAndInitDbAddsItBack) {
  ASSERT_EQ(trv07({"demo", "--db", h.address}).status, 0);
  const std::vector<std::string> run = {"run",    "--db", h.address, "--no-print", "--output", h.dir.file("o/c"),
                                        "OP-0001"};
  // What the demo holds before: nothing may be added while a column is missing.
  const std::string posted = "CONTABILIZADO = '1'";
  const int ledger = h.count("MCH"), movements = h.count("MBC"), orders = h.count("CIG", posted);
  for (const auto& t : kColumnsTheRunUses) {
    for (const std::string& column : words(t.columns)) {
      const std::string name = std::string(t.table) + "." + column;
      SCOPED_TRACE(name);
      const std::vector<std::string> indexes = rebuild_without(t.table, column);
      if (::testing::Test::HasFailure()) return;

      Result r = trv07(run);
      EXPECT_EQ(r.status, 2) << r.output;
      EXPECT_NE(r.output.find("(column " + name + " is missing; trv07 init-db"), std::string::npos) << r.output;
      EXPECT_EQ(h.count("MCH"), ledger) << "nothing posted";
      EXPECT_EQ(h.count("MBC"), movements) << "nothing posted";
      if (std::string(t.table) != "CIG" || column != "CONTABILIZADO") {
        EXPECT_EQ(h.count("CIG", posted), orders) << "nothing posted";
      }
      EXPECT_EQ(h.count("RRU"), 0) << "nothing logged";

      r = trv07({"init-db", "--db", h.address});
      std::string added = "added column " + name + "\n";
      const std::vector<std::string>& key = host::defs::by_name(t.table)->key;
      if (std::find(key.begin(), key.end(), column) != key.end()) {
        // The key's column comes back blank in every row: the key is kept
        // unique again only where that leaves no two rows alike.
        const std::string key_index = std::string(t.table) + "_KEY";
        std::string others;
        for (const auto& k : key)
          if (k != column) others += (others.empty() ? "" : " || '|' || ") + k;
        const int distinct = others.empty()
                                 ? (h.count(t.table) > 0 ? 1 : 0)
                                 : std::stoi(h.query_text("SELECT COUNT(DISTINCT " + others + ") FROM " + t.table));
        if (distinct < h.count(t.table)) {
          EXPECT_EQ(r.status, 1) << r.output;
          EXPECT_NE(r.output.find("index " + key_index + " not made"), std::string::npos) << r.output;
          EXPECT_NE(r.output.find(added), std::string::npos) << r.output;
          restore(t.table);
          if (::testing::Test::HasFailure()) return;
          continue;
        }
        added += "added index " + key_index + "\n";
      }
      EXPECT_EQ(r.status, 0) << r.output;
      for (const auto& i : indexes) added += "added index " + i + "\n";
      EXPECT_EQ(r.output.substr(0, r.output.find("host database ready")), added);
      restore(t.table);
      if (::testing::Test::HasFailure()) return;
    }
  }
  // The database made whole again is used as before.
  Result r = trv07(run);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_GT(h.count("MCH", "MCPCNS = 'OP-0001'"), 0) << r.output;
}

}  // namespace
