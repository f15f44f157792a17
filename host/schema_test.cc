// The host database's tables as init-db creates them.
#include <gtest/gtest.h>

#include "host/schema.h"
#include "host/table.h"
#include "testing/fixture.h"

using testing_support::Host;

TEST(Schema, EveryTableTheRunOpensOrDeclaresExists) {
  // Each test builds its own Host, so tables dropped or rows added in one test are not there for
  // the next.
  Host h;
  for (const char* t : {"CBT", "CUI",  "BCO",  "CIG", "IPF",  "GCSP", "TDR",  "WDUM", "WQBS", "CIGT", "RRU",
                        "MBC", "MBCD", "FCTI", "CUE", "FPF",  "CIGD", "CIGH", "PRO",  "FCT",  "EPR",  "BCT",
                        "BCU", "MCH",  "MCP",  "SAC", "CBTN", "TRC",  "CUZ",  "CIGN", "GCSS"})
    EXPECT_TRUE(h.database->backend().has_table(t)) << t;
  // is_host_database() looks further than table names: later tests have it report a column, an
  // index and an unkept key. What it finds lacking goes into missing, printed if the check fails.
  std::string missing;
  EXPECT_TRUE(host::is_host_database(*h.database, &missing)) << missing;
}

TEST(Schema, LedgerRowsHaveTheSixtyFourColumnsInOrder) {
  Host h;
  db::ResultSet rs;
  // Only the column names of the result are looked at, so it does not matter whether the ledger
  // holds rows.
  ASSERT_TRUE(h.database->execute("SELECT * FROM MCH", {}, &rs).ok);
  ASSERT_EQ(rs.names.size(), 64u);
  // Positions count from 0, so 63 is the last of the 64. A column inserted or dropped anywhere
  // shifts the ones after it and shows at the next sampled position.
  const struct {
    size_t index;
    const char* name;
  } cases[] = {{0, "COMPANIA"},   {4, "MCPCNS"},   {8, "FECHACTABLE"}, {12, "VALOR"},     {21, "REFERENCIA2"},
               {36, "FECHA_MDF"}, {48, "N_CUOTA"}, {54, "FCH_PRG"},    {63, "IMPUTACION"}};
  // Upper case on both sides, because a server may hand unquoted names back in lower case.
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
  // The log row names its text alone; its row number, run and date are left to the database.
  ASSERT_TRUE(h.database->execute("INSERT INTO RRU (MENSAJE) VALUES ('from elsewhere')", {}).ok);
  // Clearing comes before the key is set: fetch() takes the key from the row buffer, and a clear
  // in between would blank it.
  h.ctx.Access_CIG.clear();
  h.ctx.CIG.CNSCIG = "OP-9";
  ASSERT_TRUE(h.ctx.Access_CIG.fetch());
  // 1500.5 has an exact binary form, so comparing doubles for equality holds here.
  EXPECT_EQ(h.ctx.CIG.VALOR, 1500.5);
  EXPECT_EQ(h.ctx.CIG.FECHA, text::date_from_ymd(2024, 3, 5));
  // Columns the insert left out read back as blank fields, and their lack of a value does not make
  // the fetch fail.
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
  // Of the 130 letters stored, the field keeps the first 120. The read still returns 0: a cut text
  // is no error.
  EXPECT_EQ(h.ctx.PRO.RAZONSOCIAL.view(), std::string(120, 'N'));
}

namespace {

// A database made before the register: no journal, no void register, no
// cancelled mark on movements, no unique cheque index; and a supplier table
// that lost its name column.
void make_old(Host& h) {
  // An ASSERT inside a helper leaves only the helper, so after a failed statement the calling test
  // still runs on. The message names the statement to tell the two failures apart.
  for (const char* sql : {"DROP TABLE MBCE", "DROP TABLE MBCA", "DROP INDEX MBC_CHEQUE",
                          "ALTER TABLE MBC DROP COLUMN ANULADO", "ALTER TABLE PRO DROP COLUMN RAZONSOCIAL"}) {
    db::Status st = h.database->execute(sql, {});
    ASSERT_TRUE(st.ok) << sql << ": " << st.message;
  }
}

// The insert does not name ANULADO, so it works both on the table make_old() leaves and on the
// current one.
void add_movement(Host& h, const std::string& cns, const std::string& bank, const std::string& account,
                  const std::string& number) {
  ASSERT_TRUE(h.database
                  ->execute("INSERT INTO MBC (CNSMBC, BANCO, CTA_BCO, N_CHEQUE) VALUES ('" + cns + "', '" + bank +
                                "', '" + account + "', '" + number + "')",
                            {})
                  .ok);
}

}  // namespace

TEST(Schema, AnOldDatabaseIsRefusedNamingWhatItLacksThenUpgradedWithoutLosingRows) {
  Host h;
  make_old(h);
  // Added after the table was aged, so this row exists before the upgrade and can show whether it
  // survives.
  add_movement(h, "MB-1", "01", "123", "500");
  std::string missing;
  EXPECT_FALSE(host::is_host_database(*h.database, &missing));
  // One item is named, though four more are lacking at this point: a column, an index and two
  // tables.
  EXPECT_EQ(missing, "column PRO.RAZONSOCIAL");

  std::vector<std::string> added;
  db::Status st = host::create_schema(*h.database, &added);
  ASSERT_TRUE(st.ok) << st.message;
  // The order is checked too: both columns come before the index, and the two tables come last.
  EXPECT_EQ(added, (std::vector<std::string>{"column PRO.RAZONSOCIAL", "column MBC.ANULADO", "index MBC_CHEQUE",
                                             "table MBCE", "table MBCA"}));
  EXPECT_TRUE(host::is_host_database(*h.database, &missing)) << missing;
  // The old row must read ANULADO as an empty text. Were it NULL, the comparison with '' would not
  // be true and the count would be 0.
  EXPECT_EQ(h.count("MBC", "CNSMBC = 'MB-1' AND N_CHEQUE = '500' AND ANULADO = ''"), 1);

  // Emptied first, so that what it holds afterwards comes from the second call alone.
  added.clear();
  ASSERT_TRUE(host::create_schema(*h.database, &added).ok);
  EXPECT_TRUE(added.empty()) << "a second upgrade adds nothing";
}

TEST(Schema, DuplicatedChequeNumbersAreNamedAndTheRestIsStillAdded) {
  Host h;
  make_old(h);
  add_movement(h, "MB-1", "01", "123", "500");
  add_movement(h, "MB-2", "01", "123", "500  ");  // the same number with trailing blanks
  add_movement(h, "MB-3", "01", "999", "500");    // another account
  add_movement(h, "MB-4", "01", "123", "");       // blank numbers are never compared
  add_movement(h, "MB-5", "01", "123", "");
  std::vector<std::string> added;
  db::Status st = host::create_schema(*h.database, &added);
  // The call fails as a whole, yet the work it could do stays done, as the list of added items
  // below shows.
  EXPECT_FALSE(st.ok);
  EXPECT_NE(st.message.find("index MBC_CHEQUE not made"), std::string::npos) << st.message;
  // MB-1 and MB-2 count as two rows of number 500 because trailing blanks are dropped before
  // comparing; the message gives the number in its trimmed form.
  EXPECT_NE(st.message.find("bank 01, account 123, cheque number 500: 2 rows"), std::string::npos) << st.message;
  // MB-3 has the same number on account 999, which is no duplicate, so that account must not be
  // mentioned.
  EXPECT_EQ(st.message.find("999"), std::string::npos) << st.message;
  // The index is absent from the list, and the tables that follow it are still made.
  EXPECT_EQ(added,
            (std::vector<std::string>{"column PRO.RAZONSOCIAL", "column MBC.ANULADO", "table MBCE", "table MBCA"}));
  std::string missing;
  EXPECT_FALSE(host::is_host_database(*h.database, &missing));
  EXPECT_EQ(missing, "index MBC_CHEQUE of table MBC");

  // With MB-2 moved to 501, account 123 holds 500 once, and the next call can make the index.
  ASSERT_TRUE(h.database->execute("UPDATE MBC SET N_CHEQUE = '501' WHERE CNSMBC = 'MB-2'", {}).ok);
  added.clear();
  ASSERT_TRUE(host::create_schema(*h.database, &added).ok);
  EXPECT_EQ(added, std::vector<std::string>{"index MBC_CHEQUE"});
}

TEST(Schema, TheDatabaseHoldsAChequeNumberOncePerAccount) {
  Host h;
  // These five must all be accepted: the number 500 repeats only under another account or another
  // bank, and the two blank numbers fall outside the index.
  add_movement(h, "MB-1", "01", "123", "500");
  add_movement(h, "MB-2", "01", "999", "500");
  add_movement(h, "MB-3", "02", "123", "500");
  add_movement(h, "MB-4", "01", "123", "");
  add_movement(h, "MB-5", "01", "123", "");
  // Both spellings collide with MB-1 once trimmed. No row has the key MB-9, so the primary key
  // cannot be what refuses them.
  for (const char* number : {"500", "500 "}) {
    db::Status st = h.database->execute(
        std::string("INSERT INTO MBC (CNSMBC, BANCO, CTA_BCO, N_CHEQUE) VALUES ('MB-9', '01', '123', '") + number +
            "')",
        {});
    EXPECT_FALSE(st.ok) << "number '" << number << "' taken twice";
  }
  // MB-4 was outside the index while its number was blank; giving it 500 brings it in, where MB-1
  // already stands. Updates are held to the rule as inserts are.
  EXPECT_FALSE(h.database->execute("UPDATE MBC SET N_CHEQUE = '500' WHERE CNSMBC = 'MB-4'", {}).ok);
}

TEST(Schema, ALogWithoutItsRowNumberGetsOneKeepingItsRowsColumnsAndIndexes) {
  Host h;
  // The error log as another program made it: no row number, a column and
  // an index of its own.
  db::TableDef plain = host::defs::RRU;
  // A changed copy: the shared definition still asks for the row number, which is why the check
  // below finds it lacking.
  plain.auto_id = false;
  ASSERT_TRUE(h.database->execute("DROP TABLE RRU", {}).ok);
  ASSERT_TRUE(h.database->create(plain).ok);
  for (const char* sql : {"ALTER TABLE RRU ADD COLUMN ORIGEN VARCHAR(20)", "CREATE INDEX RRU_ORIGEN ON RRU (ORIGEN)",
                          "INSERT INTO RRU (MENSAJE, ORIGEN) VALUES ('primera', 'otro')",
                          "INSERT INTO RRU (MENSAJE, ORIGEN) VALUES ('segunda', 'otro')"})
    ASSERT_TRUE(h.database->execute(sql, {}).ok) << sql;
  std::string missing;
  EXPECT_FALSE(host::is_host_database(*h.database, &missing));
  EXPECT_EQ(missing, "column RRU.ID");

  std::vector<std::string> added;
  db::Status st = host::create_schema(*h.database, &added);
  ASSERT_TRUE(st.ok) << st.message;
  EXPECT_EQ(added, std::vector<std::string>{"column RRU.ID"});
  EXPECT_TRUE(host::is_host_database(*h.database, &missing)) << missing;
  db::ResultSet rs;
  ASSERT_TRUE(h.database->execute("SELECT ID, MENSAJE, ORIGEN FROM RRU ORDER BY ID", {}, &rs).ok);
  ASSERT_EQ(rs.rows.size(), 2u);
  // The existing rows are numbered from 1, and ordering by that number gives them in the order
  // they were inserted.
  EXPECT_EQ(rs.rows[0][0].value_or(""), "1");
  EXPECT_EQ(std::string(text::rtrim(rs.rows[0][1].value_or(""))), "primera");
  // ORIGEN is not in the program's definition, so its values survive only if the upgrade carries
  // over columns it does not know.
  EXPECT_EQ(rs.rows[1][2].value_or(""), "otro");
  db::Catalog have;
  ASSERT_TRUE(h.database->backend().catalog(&have).ok);
  // The foreign index and the one the definition asks for must both be there after the row number
  // is added.
  EXPECT_TRUE(have.has_index("RRU_ORIGEN"));
  EXPECT_TRUE(have.has_index("RRU_CORRIDA"));
  // New rows follow the old ones.
  ASSERT_TRUE(h.database->execute("INSERT INTO RRU (MENSAJE) VALUES ('tercera')", {}).ok);
  EXPECT_EQ(h.errors(), (std::vector<std::string>{"primera", "segunda", "tercera"}));
}

TEST(Schema, ATableWhoseKeyIsNotKeptUniqueIsRefusedThenGivenAUniqueIndex) {
  Host h;
  // The voucher numbering as another program made it: no key, so an add
  // "when absent" would add a numbering row on every posting.
  db::TableDef plain = host::defs::CBTN;
  // Without a key in the definition, the table is created with nothing to stop two rows for the
  // same company and account.
  plain.key.clear();
  ASSERT_TRUE(h.database->execute("DROP TABLE CBTN", {}).ok);
  ASSERT_TRUE(h.database->create(plain).ok);
  // The first two rows share the key ('01', ''); the third differs by its account and is no
  // duplicate.
  for (const char* sql : {"INSERT INTO CBTN (COMPANIA, CTA_BCO, ULTIMO) VALUES ('01', '', 7)",
                          "INSERT INTO CBTN (COMPANIA, CTA_BCO, ULTIMO) VALUES ('01', '', 9)",
                          "INSERT INTO CBTN (COMPANIA, CTA_BCO, ULTIMO) VALUES ('01', '045', 3)"})
    ASSERT_TRUE(h.database->execute(sql, {}).ok) << sql;
  std::string missing;
  EXPECT_FALSE(host::is_host_database(*h.database, &missing));
  EXPECT_EQ(missing, "unique key (COMPANIA, CTA_BCO) of table CBTN");

  // Rows that break the key are named, and nothing is made over them.
  std::vector<std::string> added;
  db::Status st = host::create_schema(*h.database, &added);
  EXPECT_FALSE(st.ok);
  EXPECT_NE(st.message.find("index CBTN_KEY not made"), std::string::npos) << st.message;
  EXPECT_NE(st.message.find("COMPANIA 01"), std::string::npos) << st.message;
  EXPECT_TRUE(added.empty());

  // Leaves ('01', '') with 9 and ('01', '045') with 3, so the key is unique and the index can be
  // made.
  ASSERT_TRUE(h.database->execute("DELETE FROM CBTN WHERE ULTIMO = 7", {}).ok);
  st = host::create_schema(*h.database, &added);
  ASSERT_TRUE(st.ok) << st.message;
  EXPECT_EQ(added, std::vector<std::string>{"index CBTN_KEY"});
  EXPECT_TRUE(host::is_host_database(*h.database, &missing)) << missing;
  // A third row for ('01', '') is now refused, which shows that a blank account counts as a key
  // value like any other.
  EXPECT_FALSE(h.database->execute("INSERT INTO CBTN (COMPANIA, CTA_BCO, ULTIMO) VALUES ('01', '', 1)", {}).ok);

  // A key kept by a unique index of the host's own, or by a primary key, is
  // enough; an index over only some rows is not.
  added.clear();
  ASSERT_TRUE(host::create_schema(*h.database, &added).ok);
  EXPECT_TRUE(added.empty());
  db::Catalog have;
  ASSERT_TRUE(h.database->backend().catalog(&have).ok);
  EXPECT_TRUE(have.keeps_unique("PRO", {"IDTERCERO"}));
  EXPECT_TRUE(have.keeps_unique("CIGD", {"CNSCIG", "CNSFCT"}));
  // The key is the pair: one CNSCIG may stand on several rows with different CNSFCT, so half of it
  // is not unique.
  EXPECT_FALSE(have.keeps_unique("CIGD", {"CNSCIG"}));
  EXPECT_FALSE(have.keeps_unique("MBC", {"BANCO", "CTA_BCO", "N_CHEQUE"})) << "MBC_CHEQUE covers some rows only";
}
