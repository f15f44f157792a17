// The host database's tables as init-db creates them.
#include <gtest/gtest.h>

#include "host/schema.h"
#include "host/table.h"
#include "testing/fixture.h"

using testing_support::Host;

TEST(Schema, EveryTableTheRunOpensOrDeclaresExists) {
  Host h;
  for (const char* t : {"CBT", "CUI", "BCO", "CIG", "IPF", "GCSP", "TDR", "WDUM", "WQBS", "CIGT", "RRU",
                        "MBC", "MBCD", "FCTI", "CUE", "FPF", "CIGD", "CIGH", "PRO", "FCT", "EPR",
                        "BCT", "BCU", "MCH", "MCP", "SAC", "CBTN", "TRC", "CUZ", "CIGN", "GCSS"})
    EXPECT_TRUE(h.database->backend().has_table(t)) << t;
  std::string missing;
  EXPECT_TRUE(host::is_host_database(*h.database, &missing)) << missing;
}

TEST(Schema, LedgerRowsHaveTheSixtyFourColumnsInOrder) {
  Host h;
  db::ResultSet rs;
  ASSERT_TRUE(h.database->execute("SELECT * FROM MCH", {}, &rs).ok);
  ASSERT_EQ(rs.names.size(), 64u);
  const struct {
    size_t index;
    const char* name;
  } cases[] = {{0, "COMPANIA"}, {4, "MCPCNS"},       {8, "FECHACTABLE"}, {12, "VALOR"},
               {21, "REFERENCIA2"}, {36, "FECHA_MDF"}, {48, "N_CUOTA"},   {54, "FCH_PRG"},
               {63, "IMPUTACION"}};
  for (const auto& c : cases) EXPECT_EQ(text::upper(rs.names[c.index]), c.name) << c.index;
}

TEST(Schema, ARowWithOnlyTheNamedColumnsIsValid) {
  Host h;
  // Another program of the host writes an order with the columns the design names.
  ASSERT_TRUE(h.database
                  ->execute("INSERT INTO CIG (CNSCIG, N_CBTE, IDTERCERO, FECHA, VALOR, OTRO_BENEF, BENEFICIARIO) "
                            "VALUES ('OP-9', '77', '800', '2024-03-05', 1500.5, '', '')",
                            {})
                  .ok);
  ASSERT_TRUE(h.database->execute("INSERT INTO RRU (MENSAJE) VALUES ('from elsewhere')", {}).ok);
  h.ctx.Access_CIG.clear();
  h.ctx.CIG.CNSCIG = "OP-9";
  ASSERT_TRUE(h.ctx.Access_CIG.fetch());
  EXPECT_EQ(h.ctx.CIG.VALOR, 1500.5);
  EXPECT_EQ(h.ctx.CIG.FECHA, text::date_from_ymd(2024, 3, 5));
  EXPECT_TRUE(h.ctx.CIG.CONTABILIZADO.blank());
  EXPECT_TRUE(h.ctx.CIG.COMPANIA.blank());
  EXPECT_EQ(h.errors(), std::vector<std::string>{"from elsewhere"});
}

TEST(Schema, TextsAreCutAtTheirColumnWidthWhenRead) {
  Host h;
  // A supplier name longer than the row buffer holds is cut, never spilled.
  std::string name(130, 'N');
  ASSERT_TRUE(h.database->execute("INSERT INTO PRO (IDTERCERO, RAZONSOCIAL) VALUES ('800', '" + name + "')", {}).ok);
  h.ctx.Access_PRO.clear();
  h.ctx.PRO.IDTERCERO = "800";
  ASSERT_EQ(h.ctx.Access_PRO.get(), 0);
  EXPECT_EQ(h.ctx.PRO.RAZONSOCIAL.view(), std::string(120, 'N'));
}
