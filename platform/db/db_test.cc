// The host database layer against a real database: a SQLite file, or, when
// TRV07_TEST_PG names a PostgreSQL server, a fresh schema on it.
#include "platform/db/db.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/text/cp1252.h"
#include "platform/text/fields.h"
#include "testing/fixture.h"

namespace {

using text::Cstr;
using text::Fixed;

// A row with a column of every form.
struct Person {
  Cstr<21> ID;
  Fixed<40> NAME;
  Cstr<61> NOTE;
  double AMOUNT = 0;
  int32_t COUNT = 0;
  int16_t SMALL = 0;
  uint8_t FLAG = 0;
  text::Date BORN = 0;
  text::DateTime STAMP;
};

// Rows of the log: an ID of the database's own, not in the row buffer.
struct LogRow {
  Fixed<200> MESSAGE;
};

// The column takes its name from the member itself, and its offset and size from the struct, so
// these follow a change to the member. TYPE is given by hand and must be changed along with the
// member's type.
#define COLUMN(T, F, TYPE) \
  db::Column { #F, db::Type::TYPE, offsetof(T, F), sizeof(T::F) }

db::TableDef people_def() {
  db::TableDef d;
  d.name = "PEOPLE";
  d.columns = {COLUMN(Person, ID, Text),     COLUMN(Person, NAME, Fixed), COLUMN(Person, NOTE, Text),
               COLUMN(Person, AMOUNT, Real), COLUMN(Person, COUNT, Long), COLUMN(Person, SMALL, Short),
               COLUMN(Person, FLAG, Byte),   COLUMN(Person, BORN, Date),  COLUMN(Person, STAMP, DateTime)};
  // Operations by key read ID from the row buffer they are given, so a row with only ID set is
  // enough for fetch(), hold() and next_number().
  d.key = {"ID"};
  d.row_size = sizeof(Person);
  return d;
}

db::TableDef log_def() {
  db::TableDef d;
  d.name = "LOG";
  d.columns = {COLUMN(LogRow, MESSAGE, Fixed)};
  // The database numbers these rows itself. With no key named, LOG is only added to and read by
  // statements here, never fetched by key.
  d.auto_id = true;
  d.row_size = sizeof(LogRow);
  return d;
}

// Both definitions live as long as the program because a Database keeps the SQL it builds under
// the address of the TableDef, and a Cursor keeps a pointer to it. A definition local to a test
// could leave either with a dangling address.
const db::TableDef PEOPLE = people_def();
const db::TableDef LOG = log_def();

// Fields not named here keep their initial values, so COUNT is 0. Tests also use the result as a
// mere key, with an empty name.
Person person(const std::string& id, const std::string& name, double amount = 0) {
  Person p;
  p.ID = id;
  p.NAME = name;
  p.AMOUNT = amount;
  return p;
}

// Messages are compared in lower case because PostgreSQL folds unquoted names to lower case, so
// NOPE may come back as nope. The cast to unsigned char is needed since tolower() is undefined for
// negative values.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

class DbTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so tests can use db_ and both tables
  // without checking them again.
  void SetUp() override {
    address_ = testing_support::test_database_address(dir_);
    db_ = open();
    ASSERT_TRUE(db_);
    ASSERT_TRUE(db_->create(PEOPLE).ok);
    ASSERT_TRUE(db_->create(LOG).ok);
  }

  // Each call makes a separate connection to the same database, which is how tests see what is
  // committed and who waits for a lock. It returns null on failure, after recording the driver's
  // message, so a caller that goes on to use the result must check it.
  std::unique_ptr<db::Database> open() {
    db::Status st;
    auto d = db::open_database(address_, false, &st);
    EXPECT_TRUE(d) << st.message;
    return d;
  }

  bool postgres() const { return db_->backend().kind() == "postgresql"; }

  // The ASSERT leaves only this helper. After a failed add the test is marked as failed but its
  // next lines still run.
  void add(const Person& p) {
    db::Status st = db_->insert(PEOPLE, &p);
    ASSERT_TRUE(st.ok) << st.message;
  }

  // Gives -1 when the statement fails, a value no real count can equal, so the caller's comparison
  // fails too. The table name goes into the SQL as it stands.
  int count(db::Database& d, const std::string& table) {
    db::ResultSet rs;
    db::Status st = d.execute("SELECT COUNT(*) FROM " + table, {}, &rs);
    EXPECT_TRUE(st.ok) << st.message;
    return st.ok ? std::atoi(rs.rows.at(0).at(0).value_or("-1").c_str()) : -1;
  }
  int count(const std::string& table) { return count(*db_, table); }

  // The IDs a statement on PEOPLE returns, in order, joined by blanks.
  std::string ids(const std::string& sql) {
    // Goes through Database::query(), the path for read-only statements in Windows-1252. No rows
    // give an empty string; rows P3 then P1 give "P3 P1".
    db::Cursor cur;
    db::Status st = db_->query(PEOPLE, sql, &cur);
    EXPECT_TRUE(st.ok) << sql << ": " << st.message;
    std::string out;
    Person p;
    while (cur.next(&p)) out += (out.empty() ? "" : " ") + p.ID.str();
    return out;
  }

  // db_ is declared after dir_ and is therefore destroyed first, which closes the connection while
  // the directory still exists.
  testing_support::TempDir dir_;
  std::string address_;
  std::unique_ptr<db::Database> db_;
};

TEST_F(DbTest, KeyedFetchFindsTheRowWithEveryColumnOrSaysNotFound) {
  Person p = person("P1", "Ana", 1234567.89);
  p.NOTE = "nota";
  // The lowest int32_t is written as a subtraction because 2147483648 does not fit an int. COUNT
  // and SMALL hold their lowest values and FLAG its highest, so a narrower type or a wrong sign on
  // the way would show: 255 read as a signed byte would be -1.
  p.COUNT = -2147483647 - 1;
  p.SMALL = -32768;
  p.FLAG = 255;
  p.BORN = text::date_from_ymd(2024, 2, 29);
  p.STAMP = {text::date_from_ymd(2023, 12, 31), text::time_from_hms(23, 59, 58)};
  add(p);
  add(person("P2", "Bea", 0.1));

  // The same buffer carries the key in and the row out, so only ID needs a value before the call.
  Person got;
  got.ID = "P1";
  bool found = false;
  db::Status st = db_->fetch(PEOPLE, &got, &found);
  ASSERT_TRUE(st.ok) << st.message;
  ASSERT_TRUE(found);
  EXPECT_EQ(got.NAME.view(), p.NAME.view());
  EXPECT_EQ(got.NOTE.str(), "nota");
  EXPECT_EQ(got.AMOUNT, 1234567.89);
  EXPECT_EQ(got.COUNT, p.COUNT);
  EXPECT_EQ(got.SMALL, -32768);
  EXPECT_EQ(got.FLAG, 255);
  EXPECT_EQ(got.BORN, p.BORN);
  EXPECT_EQ(got.STAMP.date, p.STAMP.date);
  EXPECT_EQ(got.STAMP.time, p.STAMP.time);
  // Days and times are stored as the texts the host layer writes; no day is an empty text.
  db::ResultSet rs;
  ASSERT_TRUE(db_->execute("SELECT BORN, STAMP FROM PEOPLE ORDER BY ID", {}, &rs).ok);
  ASSERT_EQ(rs.rows.size(), 2u);
  EXPECT_EQ(rs.rows[0][0].value_or("?"), "2024-02-29");
  EXPECT_EQ(rs.rows[0][1].value_or("?"), "2023-12-31 23:59:58");
  // P2 was added with BORN 0 and a default STAMP. Reading NULL as "?" tells an empty text, which
  // is expected, from a NULL, which would fail.
  EXPECT_EQ(rs.rows[1][0].value_or("?"), "");
  EXPECT_EQ(rs.rows[1][1].value_or("?"), "");

  // The buffer still holds P1's values. The empty NOTE checked below shows that the fetch
  // overwrote "nota" instead of leaving it.
  got.ID = "P2";
  ASSERT_TRUE(db_->fetch(PEOPLE, &got, &found).ok);
  EXPECT_EQ(got.AMOUNT, 0.1);  // exact: no digits lost on the way
  EXPECT_EQ(got.NOTE.str(), "");

  // found is still true from the fetch before, so the check shows that a miss resets it. Here a
  // miss is also a failed status, whereas hold() and next_number() report a missing row with an ok
  // status and found false.
  got.ID = "P9";
  st = db_->fetch(PEOPLE, &got, &found);
  EXPECT_FALSE(found);
  EXPECT_FALSE(st.ok);
  EXPECT_EQ(st.code, db::kNotFound);
}

TEST_F(DbTest, AddThenWriteBackChangesOnlyThatRow) {
  add(person("P1", "Ana", 10));
  add(person("P2", "Bea", 20));
  Person twin = person("P1", "Otra");
  db::Status st = db_->insert(PEOPLE, &twin);
  EXPECT_FALSE(st.ok) << "a second row with the same key";

  Person row;
  row.ID = "P1";
  bool found = false;
  ASSERT_TRUE(db_->fetch(PEOPLE, &row, &found).ok);
  // The copy keeps the old key P1 while row.ID becomes P3. update() finds the row by the copy and
  // writes the values of row, so passing row for both would look for P3, which does not exist yet.
  Person key = row;
  // The literal is split because a hex escape takes every hex digit after it: \xED followed
  // directly by "a" would be read as one escape, \xEDa.
  row.NAME =
      "Ana Mar\xED"
      "a";
  row.AMOUNT = 15.5;
  row.ID = "P3";  // the key itself may change on write-back
  st = db_->update(PEOPLE, &row, &key);
  ASSERT_TRUE(st.ok) << st.message;

  EXPECT_EQ(ids("SELECT * FROM PEOPLE ORDER BY ID"), "P2 P3");
  Person got;
  got.ID = "P3";
  ASSERT_TRUE(db_->fetch(PEOPLE, &got, &found).ok);
  EXPECT_EQ(got.NAME.str(),
            "Ana Mar\xED"
            "a");
  EXPECT_EQ(got.AMOUNT, 15.5);
  got.ID = "P2";
  ASSERT_TRUE(db_->fetch(PEOPLE, &got, &found).ok);
  EXPECT_EQ(got.AMOUNT, 20);
}

TEST_F(DbTest, StatementRowsAreReadOneByOneMatchingColumnsByName) {
  add(person("P1", "Ana", 30));
  add(person("P2", "Bea", 10));
  add(person("P3", "Carla", 20));
  // Of the amounts 30, 10 and 20, the condition keeps P1 with 30 and P3 with 20. Ascending order
  // puts P3 first.
  EXPECT_EQ(ids("SELECT * FROM PEOPLE WHERE AMOUNT >= 20 ORDER BY AMOUNT"), "P3 P1");
  // Leading blanks, lower case and a column qualified by its table must all be accepted.
  EXPECT_EQ(ids("  select * from people where people.name = 'Bea'"), "P2");
  EXPECT_EQ(ids("SELECT * FROM PEOPLE WHERE NAME = 'nadie'"), "");

  // Columns the result lacks are cleared; extra result columns are ignored.
  db::Cursor cur;
  ASSERT_TRUE(db_->query(PEOPLE, "SELECT amount, id, 7 AS extra FROM PEOPLE WHERE ID = 'P1'", &cur).ok);
  // The stale name, 99 and 5 are there to be replaced. The result gives AMOUNT before ID, the
  // reverse of the definition, so matching by position would mix them up.
  Person p = person("X", "stale", 99);
  p.COUNT = 5;
  ASSERT_TRUE(cur.next(&p));
  EXPECT_EQ(p.ID.str(), "P1");
  EXPECT_EQ(p.AMOUNT, 30);
  EXPECT_EQ(p.NAME.str(), "");
  EXPECT_EQ(p.COUNT, 0);
  EXPECT_FALSE(cur.next(&p));
}

// A kept statement run again with fewer values than before reads the
// missing ones as NULL, never as the earlier run's values: those were bound
// where they lay, in buffers that are gone.
TEST_F(DbTest, AKeptStatementRunWithFewerValuesReadsNoEarlierOne) {
  if (postgres()) GTEST_SKIP() << "the server refuses a statement given fewer values than it takes";
  // Both runs use this same text, so the second one can meet the statement kept from the first.
  const std::string sql = "SELECT ?1, ?2";
  db::ResultSet rs;
  {
    // The inner block destroys these values before the second run. They are long so that their
    // characters are not likely to be stored inside the string objects, and a binding left over
    // from this run would point at released memory.
    std::vector<db::Param> two = {db::Param::host_text("first value, longer than a short text"),
                                  db::Param::host_text("second value, longer than a short text")};
    ASSERT_TRUE(db_->execute(sql, two, &rs).ok);
    ASSERT_EQ(rs.rows.at(0).at(1).value_or("NULL"), "second value, longer than a short text");
  }
  ASSERT_TRUE(db_->execute(sql, {db::Param::host_text("only value")}, &rs).ok);
  ASSERT_EQ(rs.rows.size(), 1u);
  EXPECT_EQ(rs.rows[0].at(0).value_or("NULL"), "only value");
  EXPECT_FALSE(rs.rows[0].at(1).has_value()) << *rs.rows[0].at(1);
}

TEST_F(DbTest, FailedStatementGivesTheDriversMessage) {
  db::Cursor cur;
  // The table does not exist, so the error comes from the driver, and its message must name the
  // table and stay on one line.
  db::Status st = db_->query(PEOPLE, "SELECT * FROM NOPE WHERE X = 1", &cur);
  EXPECT_FALSE(st.ok);
  EXPECT_NE(st.code, 0);
  EXPECT_NE(lower(st.message).find("nope"), std::string::npos) << st.message;
  EXPECT_EQ(st.message.find('\n'), std::string::npos) << "one line: " << st.message;

  st = db_->execute("SELECT NOSUCHCOLUMN FROM PEOPLE", {});
  EXPECT_FALSE(st.ok);
  EXPECT_NE(lower(st.message).find("nosuchcolumn"), std::string::npos) << st.message;
}

TEST_F(DbTest, OnlyOneStatementIsRunAndQueriesOnlyRead) {
  add(person("P1", "Ana"));
  // A semicolon counts as a separator only when another statement follows it. Those inside a
  // comment or a quoted text, and one at the very end, leave a single statement that must run. The
  // plain DELETE and UPDATE are single statements too, but query() must refuse them because they
  // write.
  struct Case {
    const char* sql;
    bool through_query;  // query() rather than execute()
    bool ok;
  } cases[] = {
      {"SELECT * FROM PEOPLE; DELETE FROM PEOPLE", true, false},
      {"SELECT * FROM PEOPLE; DELETE FROM PEOPLE", false, false},
      {"DELETE FROM PEOPLE WHERE ID = 'x'; DELETE FROM PEOPLE", false, false},
      {"SELECT * FROM PEOPLE /* ; */ WHERE NAME = 'a;b' -- ;\n", true, true},
      {"SELECT * FROM PEOPLE WHERE NAME = 'it''s; fine';", true, true},
      {"DELETE FROM PEOPLE", true, false},
      {"UPDATE PEOPLE SET NAME = 'x'", true, false},
  };
  for (const auto& c : cases) {
    db::Status st;
    if (c.through_query) {
      db::ResultSet rs;
      // Called on the backend directly, so it is the driver's own refusal that is tested and not
      // one made above it.
      st = db_->backend().query(c.sql, &rs);
    } else {
      st = db_->execute(c.sql, {});
    }
    EXPECT_EQ(st.ok, c.ok) << c.sql << ": " << st.message;
    // kRefused shows that the layer turned the statement down itself; a driver error would carry
    // another code.
    if (!c.ok) {
      EXPECT_EQ(st.code, db::kRefused) << c.sql << ": " << st.message;
    }
    // P1 must still be there after every case. In the third one the first DELETE matches nothing,
    // so a count of 0 would mean that the second had run.
    EXPECT_EQ(count("PEOPLE"), 1) << c.sql;
  }
}

TEST_F(DbTest, RowOutsideTheTransactionSurvivesItsRollback) {
  add(person("P0", "Antes"));
  // Only PEOPLE is listed, so writes to LOG do not belong to this transaction.
  ASSERT_TRUE(db_->begin({"PEOPLE"}, 1000).ok);
  add(person("P1", "Ana"));
  LogRow log;
  log.MESSAGE = "ERROR ORDEN NO ENCONTRADA PARA CONSECUTIVO P1";
  // An ok here may only mean that the row was accepted. A backend that cannot write on a second
  // connection has it kept until the transaction ends, so the table is read only after the
  // rollback.
  db::Status st = db_->insert(LOG, &log);
  ASSERT_TRUE(st.ok) << st.message;
  ASSERT_TRUE(db_->rollback().ok);

  EXPECT_EQ(ids("SELECT * FROM PEOPLE ORDER BY ID"), "P0");
  db::ResultSet rs;
  ASSERT_TRUE(db_->execute("SELECT MESSAGE FROM LOG", {}, &rs).ok);
  ASSERT_EQ(rs.rows.size(), 1u);
  // execute() gives the text as stored, without the trimming of host_text(), so any trailing
  // blanks of the fixed-width message are removed here.
  EXPECT_EQ(text::rtrim(rs.rows[0][0].value_or("")), "ERROR ORDEN NO ENCONTRADA PARA CONSECUTIVO P1");
  // Seen from another connection too: it is committed.
  auto other = open();
  EXPECT_EQ(count(*other, "LOG"), 1);
  EXPECT_EQ(count(*other, "PEOPLE"), 1);
}

TEST_F(DbTest, FailedStatementInsideTheTransactionUndoesOnlyItself) {
  ASSERT_TRUE(db_->begin({"PEOPLE"}, 1000).ok);
  add(person("P1", "Ana"));
  Person twin = person("P1", "Otra");
  // PostgreSQL by itself refuses everything after an error until the transaction is rolled back.
  // The layer has to confine this failure, and that of the query below, or the later reads and the
  // add of P2 would fail.
  EXPECT_FALSE(db_->insert(PEOPLE, &twin).ok);
  db::Cursor cur;
  EXPECT_FALSE(db_->query(PEOPLE, "SELECT * FROM NOPE", &cur).ok);
  // Reads inside the transaction see its own rows and leave it writable.
  EXPECT_EQ(ids("SELECT * FROM PEOPLE"), "P1");
  add(person("P2", "Bea"));
  ASSERT_TRUE(db_->commit().ok);
  EXPECT_EQ(ids("SELECT * FROM PEOPLE ORDER BY ID"), "P1 P2");
}

TEST_F(DbTest, SavepointUndoesWhatFollowedItAndTheTransactionGoesOn) {
  ASSERT_TRUE(db_->begin({"PEOPLE"}, 1000).ok);
  add(person("P1", "Ana"));
  // P1 comes before this savepoint and stays. P2 comes after it and goes with the rollback. P3 is
  // added afterwards, and P4 stays because releasing KEPT ends the savepoint without undoing
  // anything, so the commit leaves P1 P3 P4.
  db::Status st = db_->savepoint("POSTING");
  ASSERT_TRUE(st.ok) << st.message;
  add(person("P2", "Bea"));
  Person twin = person("P2", "Otra");
  EXPECT_FALSE(db_->insert(PEOPLE, &twin).ok);  // a failed statement inside leaves the savepoint alone
  st = db_->rollback_to_savepoint("POSTING");
  ASSERT_TRUE(st.ok) << st.message;
  add(person("P3", "Cas"));
  ASSERT_TRUE(db_->savepoint("KEPT").ok);
  add(person("P4", "Dor"));
  st = db_->release_savepoint("KEPT");
  ASSERT_TRUE(st.ok) << st.message;
  st = db_->commit();
  ASSERT_TRUE(st.ok) << st.message;
  EXPECT_EQ(ids("SELECT * FROM PEOPLE ORDER BY ID"), "P1 P3 P4");
  EXPECT_FALSE(db_->savepoint("OUTSIDE").ok);  // no transaction
  ASSERT_TRUE(db_->begin({"PEOPLE"}, 1000).ok);
  // A savepoint's name becomes part of the SQL text, so one with other characters than letters,
  // digits and "_" must be refused. The count at the end shows that the table and its three rows
  // are still there.
  EXPECT_FALSE(db_->savepoint("X; DROP TABLE PEOPLE").ok);
  ASSERT_TRUE(db_->rollback().ok);
  EXPECT_EQ(count("PEOPLE"), 3);
}

TEST_F(DbTest, CountersInsertIfAbsentColumnsAndSelections) {
  Person p = person("P1", "Ana");
  p.COUNT = 41;
  ASSERT_TRUE(db_->insert_if_absent(PEOPLE, &p).ok);
  Person again = person("P1", "Otra");
  ASSERT_TRUE(db_->insert_if_absent(PEOPLE, &again).ok);  // there already: nothing changes
  ASSERT_TRUE(db_->begin({"PEOPLE"}, 1000).ok);
  long long n = 0;
  bool found = false;
  db::Status st = db_->next_number(PEOPLE, "COUNT", &again, &n, &found);
  ASSERT_TRUE(st.ok) << st.message;
  EXPECT_TRUE(found);
  // COUNT was added as 41. A result of 1 would mean that the second insert_if_absent() had
  // replaced the row with its own COUNT of 0.
  EXPECT_EQ(n, 42);
  Person none = person("NOPE", "");
  // n still holds 42 and found is still true, so both must be reset when the row is missing.
  ASSERT_TRUE(db_->next_number(PEOPLE, "COUNT", &none, &n, &found).ok);
  EXPECT_FALSE(found);
  EXPECT_EQ(n, 0);
  ASSERT_TRUE(db_->hold(PEOPLE, &again, &found).ok);
  EXPECT_TRUE(found);
  ASSERT_TRUE(db_->hold(PEOPLE, &none, &found).ok);
  EXPECT_FALSE(found);
  // The name "Cambiado" must not reach the table, since only AMOUNT is listed. In the same way the
  // 99 of the next row must not be written when only NAME is.
  Person change = person("P1", "Cambiado", 7.5);
  ASSERT_TRUE(db_->update_columns(PEOPLE, {"AMOUNT"}, &change).ok);
  // Another list of columns of the same table writes those columns.
  Person renamed = person("P1", "Nuevo", 99);
  ASSERT_TRUE(db_->update_columns(PEOPLE, {"NAME"}, &renamed).ok);
  add(person("P2", "Ana", 1));
  ASSERT_TRUE(db_->commit().ok);

  Person got = person("P1", "");
  ASSERT_TRUE(db_->fetch(PEOPLE, &got, &found).ok);
  EXPECT_EQ(got.NAME.clip(), "Nuevo");  // only the named columns were written
  EXPECT_EQ(got.AMOUNT, 7.5);
  EXPECT_EQ(got.COUNT, 42);
  db::Cursor cur;
  add(person("P3", "Ana", 0.5));
  // select_where() takes just the compared column from the row, so the empty ID does not matter.
  // P1 is called "Nuevo" by now, which leaves P3 with 0.5 ahead of P2 with 1.
  Person key = person("", "Ana");
  st = db_->select_where(PEOPLE, "NAME", &key, {"AMOUNT"}, &cur);
  ASSERT_TRUE(st.ok) << st.message;
  std::string order;
  while (cur.next(&got)) order += got.ID.str() + " ";
  EXPECT_EQ(order, "P3 P2 ");
}

// A statement whose text changed where it lies is run as it reads now, not
// as it read the last time it was asked for from there.
TEST_F(DbTest, AStatementTextChangedInPlaceRunsAsItReadsNow) {
  // Position 7 is the digit after "SELECT ". Changing it keeps the string's address and length, so
  // a kept statement looked up by these alone would give the old number. The values 1, 1, 2, 2, 1
  // cover a repeat, a change and a return to an earlier text.
  std::string sql = "SELECT 1 AS N";
  for (const char* want : {"1", "1", "2", "2", "1"}) {
    sql[7] = *want;
    db::ResultSet rs;
    ASSERT_TRUE(db_->execute(sql, {}, &rs).ok);
    EXPECT_EQ(rs.rows.at(0).at(0).value_or(""), want);
  }
}

TEST_F(DbTest, FetchesSentAheadNeverReadARowOlderThanTheWritesBeforeThem) {
  add(person("P1", "Ana", 1));
  add(person("P2", "Bea", 2));
  ASSERT_TRUE(db_->begin({"PEOPLE"}, 1000).ok);
  Person p1 = person("P1", ""), p2 = person("P2", ""), none = person("NOPE", "");
  // An embedded database ignores these calls, and the checks below hold there as well. On a server
  // the three fetches travel together with a later statement.
  db_->prefetch(PEOPLE, &p1);
  db_->prefetch(PEOPLE, &p2);
  db_->prefetch(PEOPLE, &none);
  Person changed = person("P2", "Cambiada", 20);
  ASSERT_TRUE(db_->update(PEOPLE, &changed, &changed).ok);  // after P2 was sent ahead
  bool found = false;
  ASSERT_TRUE(db_->fetch(PEOPLE, &p1, &found).ok);
  EXPECT_TRUE(found);
  EXPECT_EQ(p1.NAME.clip(), "Ana");
  // An answer to the P2 fetch sent before the update would read "Bea" and 2, so it must not be
  // used once the row has been written.
  ASSERT_TRUE(db_->fetch(PEOPLE, &p2, &found).ok);
  EXPECT_EQ(p2.NAME.clip(), "Cambiada");
  EXPECT_EQ(p2.AMOUNT, 20);
  EXPECT_EQ(db_->fetch(PEOPLE, &none, &found).code, db::kNotFound);
  EXPECT_FALSE(found);
  // Sent ahead and taken: the same row read twice is read twice.
  db_->prefetch(PEOPLE, &p1);
  ASSERT_TRUE(db_->fetch(PEOPLE, &p1, &found).ok);
  // The fetch before has used up the answer sent ahead, so this one must ask the database again.
  ASSERT_TRUE(db_->fetch(PEOPLE, &p1, &found).ok);
  EXPECT_EQ(p1.AMOUNT, 1);
  ASSERT_TRUE(db_->commit().ok);
}

TEST_F(DbTest, StatementsSentAheadBehaveAsIfRunAloneWhateverFailsBesideThem) {
  add(person("P1", "Ana", 1));
  ASSERT_TRUE(db_->begin({"PEOPLE"}, 1000).ok);
  // A read sent ahead that fails does not spoil what it travels with; asked
  // for, it gives its own failure, and the transaction goes on.
  db_->prefetch_execute("SELECT * FROM NOPE WHERE ID = " + db_->backend().placeholder(1), {db::Param::host_text("X")});
  Person p1 = person("P1", "");
  bool found = false;
  db::Status st = db_->fetch(PEOPLE, &p1, &found);
  ASSERT_TRUE(st.ok) << st.message;
  EXPECT_EQ(p1.AMOUNT, 1);
  db::ResultSet rs;
  EXPECT_FALSE(
      db_->execute("SELECT * FROM NOPE WHERE ID = " + db_->backend().placeholder(1), {db::Param::host_text("X")}, &rs)
          .ok);
  // A failing statement undoes only itself: the writes held back before it,
  // and the reads and counter sent with it, stay.
  db_->defer_writes(true);
  // While writes are deferred an ok status may only mean that the write is held back; a failure
  // would show at a later statement.
  add(person("P2", "Bea"));
  db_->defer_writes(false);
  Person p2 = person("P2", "");
  db_->prefetch(PEOPLE, &p2);
  db_->prefetch_next_number(PEOPLE, "COUNT", &p1);
  Person twin = person("P1", "Otra");
  // Deferral is off again, so this insert waits for its answer and carries along what was held
  // back or sent ahead. It fails on P1's key, and P2 and the counter must come through unharmed.
  EXPECT_FALSE(db_->insert(PEOPLE, &twin).ok);
  ASSERT_TRUE(db_->fetch(PEOPLE, &p2, &found).ok);
  EXPECT_TRUE(found);
  long long n = 0;
  ASSERT_TRUE(db_->next_number(PEOPLE, "COUNT", &p1, &n, &found).ok);
  // COUNT started at 0. Where the statement was sent ahead the counter has already moved, so
  // next_number() must take that answer; running it again would give 2. The last check reads 1
  // from the table after the commit.
  EXPECT_EQ(n, 1);
  // The same read sent twice around a write held back: the second sees the write.
  db_->prefetch(PEOPLE, &p2);
  db_->defer_writes(true);
  Person renamed = person("P2", "Eva", 5);
  ASSERT_TRUE(db_->update(PEOPLE, &renamed, &renamed).ok);
  db_->defer_writes(false);
  db_->prefetch(PEOPLE, &p2);
  db_->prefetch(PEOPLE, &p2);
  for (int k = 0; k < 2; ++k) {
    ASSERT_TRUE(db_->fetch(PEOPLE, &p2, &found).ok);
    EXPECT_EQ(p2.NAME.clip(), "Eva");
  }
  // The procedure's read-only statement sent ahead gives the rows query()
  // asks for, and still reads only.
  db_->prefetch_query("SELECT * FROM PEOPLE ORDER BY ID");
  EXPECT_EQ(ids("SELECT * FROM PEOPLE ORDER BY ID"), "P1 P2");
  db::Cursor cur;
  // FOR UPDATE locks the rows it reads, so it is not a pure read. Announcing it early must not let
  // it past the refusal that query() gives.
  db_->prefetch_query("SELECT * FROM PEOPLE FOR UPDATE");
  EXPECT_FALSE(db_->query(PEOPLE, "SELECT * FROM PEOPLE FOR UPDATE", &cur).ok);
  ASSERT_TRUE(db_->commit().ok);
  EXPECT_EQ(ids("SELECT * FROM PEOPLE ORDER BY ID"), "P1 P2");
  ASSERT_TRUE(db_->fetch(PEOPLE, &p1, &found).ok);
  EXPECT_EQ(p1.COUNT, 1);
}

TEST_F(DbTest, WritesHeldBackShowTheirFailureAtFlushAndNeverPassTheCommit) {
  add(person("P1", "Ana"));
  ASSERT_TRUE(db_->begin({"PEOPLE"}, 1000).ok);
  db_->defer_writes(true);
  add(person("P2", "Bea"));
  Person twin = person("P1", "Otra");
  // This one flag tells the two kinds of database apart for the rest of the test: either the
  // insert fails here, or its failure must come out of flush().
  const bool failed_at_once = !db_->insert(PEOPLE, &twin).ok;  // an embedded database answers at once
  add(person("P3", "Cas"));
  db::Status st = db_->flush();
  db_->defer_writes(false);
  EXPECT_TRUE(failed_at_once || !st.ok);
  // The transaction is still usable; what was held back with the failure is
  // undone as a whole where the database sends ahead.
  add(person("P4", "Dor"));
  ASSERT_TRUE(db_->commit().ok);
  // When the insert fails at once, only the twin is missing. When writes are held back, P2 and P3
  // are undone together with it, and only P4, added after the flush, joins P1.
  EXPECT_EQ(ids("SELECT * FROM PEOPLE ORDER BY ID"), failed_at_once ? "P1 P2 P3 P4" : "P1 P4");

  // A failing write held back until the commit prevents it.
  ASSERT_TRUE(db_->begin({"PEOPLE"}, 1000).ok);
  db_->defer_writes(true);
  add(person("P5", "Eva"));
  const bool refused = !db_->insert(PEOPLE, &twin).ok;
  db_->defer_writes(false);
  st = db_->commit();
  EXPECT_TRUE(refused || !st.ok);
  // A commit that fails must also end the transaction, or the next begin() would start inside an
  // old one. P5 is lost with it.
  if (!st.ok) EXPECT_FALSE(db_->in_transaction());
  EXPECT_EQ(ids("SELECT * FROM PEOPLE ORDER BY ID"), refused ? "P1 P2 P3 P4 P5" : "P1 P4");
}

TEST_F(DbTest, LockHeldByAnotherConnectionGivesLockTimeoutAfterTheWait) {
  add(person("P1", "Ana", 1));
  auto other = open();
  ASSERT_TRUE(other);

  ASSERT_TRUE(db_->begin({"PEOPLE"}, 1000).ok);
  Person row = person("P1", "Ana", 2);
  // The same row serves as values and as key because its ID does not change. From here the row
  // stays locked until the commit.
  ASSERT_TRUE(db_->update(PEOPLE, &row, &row).ok);

  // SQLite locks the file at the start of the transaction; PostgreSQL the
  // row when it is written.
  Person mine = person("P1", "Ana", 3);
  // The wait can run out in begin() or in the update, depending on the database. st keeps
  // whichever failure came first, so the same checks serve both.
  db::Status st = other->begin({"PEOPLE"}, 1000);
  if (st.ok) st = other->update(PEOPLE, &mine, &mine);
  EXPECT_FALSE(st.ok);
  EXPECT_EQ(st.code, db::kLockTimeout) << st.message;
  EXPECT_NE(st.message.find("lock"), std::string::npos) << st.message;
  // If begin() failed there is nothing to roll back. If the update failed the transaction is still
  // open and has to end before this connection can begin another.
  if (other->in_transaction()) other->rollback();

  ASSERT_TRUE(db_->commit().ok);
  Person got;
  got.ID = "P1";
  bool found = false;
  ASSERT_TRUE(other->fetch(PEOPLE, &got, &found).ok);
  EXPECT_EQ(got.AMOUNT, 2);
  // Once the lock is free the other connection writes.
  ASSERT_TRUE(other->begin({"PEOPLE"}, 1000).ok);
  ASSERT_TRUE(other->update(PEOPLE, &mine, &mine).ok);
  ASSERT_TRUE(other->commit().ok);
}

TEST_F(DbTest, SqliteKeepsItsTemporaryFilesInMemory) {
  // A run killed while SQLite has a temporary file of its own open would
  // leave it in TMPDIR; the run makes one for nearly every order.
  if (db_->backend().kind() != "sqlite") GTEST_SKIP() << "SQLite only";
  db::ResultSet rs;
  // temp_store is a setting of each connection, so it has to be asked through the one that the
  // layer opened.
  ASSERT_TRUE(db_->execute("PRAGMA temp_store", {}, &rs).ok);
  EXPECT_EQ(rs.rows.at(0).at(0).value_or(""), "2");  // MEMORY
}

TEST_F(DbTest, Windows1252TextsRoundTrip) {
  const std::string texts[] = {
      "Jos\xE9 Mar\xED"
      "a N\xFA\xF1"
      "ez \xC1LVAREZ",                                 // accents
      "O'Brien \"el de\" ''dos''",                     // quotes
      "C:\\pagos\\ \\' \\\\ fin\\",                    // backslashes
      "\x80 100 \x93\x96\x94 \xBF\xA1 \xAB\xBB \xB0",  // euro, curly quotes, dash, signs
  };
  int n = 0;
  for (const auto& t : texts) {
    std::string id = "T" + std::to_string(++n);
    Person p = person(id, t);
    p.NOTE = t;
    add(p);

    Person got;
    got.ID = id;
    bool found = false;
    ASSERT_TRUE(db_->fetch(PEOPLE, &got, &found).ok) << t;
    EXPECT_EQ(got.NAME.str(), t);
    EXPECT_EQ(got.NOTE.str(), t);

    // The database holds UTF-8, and a literal of the text finds the row.
    db::ResultSet rs;
    db::Param key;
    // Only the text is set; the type of a Param is Text unless changed.
    key.text = id;
    ASSERT_TRUE(db_->execute("SELECT NOTE FROM PEOPLE WHERE ID = " + db_->backend().placeholder(1), {key}, &rs).ok);
    ASSERT_EQ(rs.rows.size(), 1u);
    // execute() gives the driver's text unconverted, so it is compared with the UTF-8 form. The
    // literal below goes through query(), which takes Windows-1252, and is therefore built from
    // the original bytes.
    EXPECT_EQ(rs.rows[0][0].value_or(""), text::to_utf8(t));
    std::string literal = "'";
    // Only quotes are doubled, so O'Brien becomes 'O''Brien'. Backslashes are left as they are,
    // and the database must take them as ordinary characters.
    for (char c : t) literal += c == '\'' ? std::string("''") : std::string(1, c);
    literal += "'";
    EXPECT_EQ(ids("SELECT * FROM PEOPLE WHERE NOTE = " + literal), id) << literal;
  }
}

// PostgreSQL only: what its backend adds to the generic layer.
class PostgresTest : public DbTest {
 protected:
  void SetUp() override {
    // The skip returns before the base SetUp(), so db_ stays null; the body of a skipped test does
    // not run. A variable that is set but empty counts as not set.
    if (!std::getenv("TRV07_TEST_PG") || !*std::getenv("TRV07_TEST_PG")) GTEST_SKIP() << "TRV07_TEST_PG not set";
    DbTest::SetUp();
  }
};

TEST_F(PostgresTest, EachSchemaOfTheSearchPathIsItsOwnDatabase) {
  add(person("P1", "Ana"));
  testing_support::TempDir other_dir;
  std::string other_address = testing_support::test_database_address(other_dir);
  db::Status st;
  auto other = db::open_database(other_address, true, &st);
  ASSERT_TRUE(other) << st.message;
  EXPECT_TRUE(db_->backend().has_table("PEOPLE"));
  EXPECT_FALSE(other->backend().has_table("PEOPLE"));
  ASSERT_TRUE(other->create(PEOPLE).ok);
  // The name is given in lower case to show that has_table() finds the table whatever the case.
  EXPECT_TRUE(other->backend().has_table("people"));
  EXPECT_EQ(count(*other, "PEOPLE"), 0);
  EXPECT_EQ(count("PEOPLE"), 1);
}

TEST(DbAddress, PasswordInTheAddressIsRefusedWithoutRepeatingIt) {
  // The host in most of these leads nowhere, so a refusal has to come from reading the address. A
  // connection attempt would fail with another code than kRefused.
  const char* addresses[] = {
      "postgresql://postgres:s3cr3t@/postgres?host=/nowhere",
      "postgresql:///postgres?host=/nowhere&password=s3cr3t",
      "postgres://u:s3cr3t%zz@h/db",
      "postgresql://postgres:s3%63r3t@/postgres?host=/nowhere",  // the password percent-encoded
      "postgresql:///postgres?host=/nowhere&pass%77ord=s3cr3t",  // the key percent-encoded
      "postgresql:///postgres?host=/nowhere&password=s3%63r3t",  // the value percent-encoded
      "host=/nowhere dbname=postgres password=s3cr3t",           // the key=value form
      "host=/nowhere dbname=postgres password = 's3cr3t'",
      "  dbname=postgres password='s3cr3t",  // one libpq cannot read
  };
  for (const char* a : addresses) {
    db::Status st;
    auto d = db::open_database(a, true, &st);
    EXPECT_FALSE(d) << a;
    EXPECT_EQ(st.code, db::kRefused) << a;
    EXPECT_EQ(st.message.find("s3cr3t"), std::string::npos) << st.message;
    EXPECT_EQ(st.message.find("s3%63r3t"), std::string::npos) << st.message;
  }
}

TEST(DbAddress, TheKeyValueFormIsAServerAddressNeverAFileName) {
  // An equals sign alone does not make a server address. In "/tmp/a=b.db" what stands before it is
  // a path, in "=x" nothing stands before it, and "data/host.db" holds a known key but no equals
  // sign. Blanks around the key and the sign are allowed.
  const struct {
    const char* address;
    bool server;
  } cases[] = {{"host=/nowhere dbname=x", true},
               {" dbname = x", true},
               {"postgresql:///x", true},
               {"postgres://h/x", true},
               {"cheques.db", false},
               {"/tmp/a=b.db", false},
               {"=x", false},
               {"data/host.db", false}};
  for (const auto& c : cases) EXPECT_EQ(db::is_postgres_address(c.address), c.server) << c.address;
}

TEST_F(PostgresTest, ReadsStayReadOnlyInsideAndOutsideATransaction) {
  ASSERT_TRUE(db_->execute("CREATE SEQUENCE SERIAL_NO", {}).ok);
  db::ResultSet rs;
  // nextval() advances the sequence, so this SELECT writes although its text looks like a read.
  // The sequence is named in lower case because PostgreSQL folded the unquoted SERIAL_NO when
  // creating it.
  db::Status st = db_->backend().query("SELECT nextval('serial_no')", &rs);
  EXPECT_FALSE(st.ok) << "a SELECT that writes";

  ASSERT_TRUE(db_->begin({"PEOPLE"}, 1000).ok);
  add(person("P1", "Ana"));
  st = db_->backend().query("SELECT nextval('serial_no')", &rs);
  EXPECT_FALSE(st.ok);
  ASSERT_TRUE(db_->backend().query("SELECT id FROM PEOPLE", &rs).ok);
  EXPECT_EQ(rs.rows.size(), 1u);
  add(person("P2", "Bea"));  // the transaction writes again after the read
  ASSERT_TRUE(db_->commit().ok);
  EXPECT_EQ(count("PEOPLE"), 2);
}

TEST_F(PostgresTest, KeyedFetchesUseTheKeyNotTheWholeTable) {
  for (int i = 0; i < 50; ++i) add(person("P" + std::to_string(i), "Nombre"));
  Person p = person("P7", "");
  db::ResultSet rs;
  // With only 50 rows the planner might prefer reading the whole table even when the key is
  // usable. This setting makes it avoid that wherever there is another way, so a "Seq Scan" in the
  // plan means the key could not be used.
  ASSERT_TRUE(db_->execute("SET enable_seqscan = off", {}).ok);
  // The value is passed as a field of the row buffer, to show that a parameter given this way
  // still matches the type of the key column.
  db::Param key = db::Param::field(*PEOPLE.find("ID"), &p);
  db::Status st = db_->execute("EXPLAIN SELECT * FROM PEOPLE WHERE ID = $1", {key}, &rs);
  ASSERT_TRUE(st.ok) << st.message;
  std::string plan;
  for (const auto& r : rs.rows) plan += r.at(0).value_or("") + "\n";
  EXPECT_EQ(plan.find("Seq Scan"), std::string::npos) << plan;
  bool found = false;
  ASSERT_TRUE(db_->fetch(PEOPLE, &p, &found).ok);
  EXPECT_TRUE(found);
  ASSERT_TRUE(db_->execute("RESET enable_seqscan", {}).ok);
}

TEST_F(PostgresTest, StatementsRunOverAndOverStillFitATableThatChanged) {
  add(person("P1", "Ana", 5));
  for (bool in_transaction : {false, true}) {
    SCOPED_TRACE(in_transaction ? "inside a transaction" : "outside a transaction");
    Person got;
    got.ID = "P1";
    bool found = false;
    ASSERT_TRUE(db_->fetch(PEOPLE, &got, &found).ok);  // prepared and kept
    // The name differs per pass because the first pass has already added EXTRA1 to the same table.
    std::string column = in_transaction ? "EXTRA2" : "EXTRA1";
    // The table changes after the fetch above has prepared its statement, so the next fetch has to
    // cope with a statement made for the old columns.
    ASSERT_TRUE(db_->execute("ALTER TABLE PEOPLE ADD COLUMN " + column + " TEXT", {}).ok);
    if (in_transaction) {
      ASSERT_TRUE(db_->begin({"PEOPLE"}, 1000).ok);
    }
    db::Status st = db_->fetch(PEOPLE, &got, &found);
    EXPECT_TRUE(st.ok) << st.message;
    EXPECT_EQ(got.AMOUNT, 5);
    if (in_transaction) {
      // Shows that the fetch inside the transaction left it usable: an error not confined there
      // would make PostgreSQL refuse this write.
      add(person("P2", "Bea"));
      ASSERT_TRUE(db_->commit().ok);
    }
  }
  EXPECT_EQ(count("PEOPLE"), 2);
}

TEST_F(PostgresTest, ConcurrentConnectionsToANewSchemaBothGetIt) {
  testing_support::TempDir d;
  std::string address = testing_support::test_database_address(d);
  db::Status st1, st2;
  std::unique_ptr<db::Database> a, b;
  // The thread writes only a and st1 while the main thread writes b and st2, so neither needs a
  // lock. a and st1 may be read only after join().
  std::thread t([&] { a = db::open_database(address, true, &st1); });
  b = db::open_database(address, true, &st2);
  t.join();
  ASSERT_TRUE(a) << st1.message;
  ASSERT_TRUE(b) << st2.message;
  // Creating the table through one connection and finding it through the other shows that both
  // ended up in the same schema.
  ASSERT_TRUE(a->create(PEOPLE).ok);
  EXPECT_TRUE(b->backend().has_table("PEOPLE"));
}

}  // namespace

TEST_F(DbTest, AmountsComeBackBitForBit) {
  // The sum 0.1 + 0.2 is 0.30000000000000004 and needs 17 significant digits; a text of 15 digits
  // would bring back 0.3. The comparison below is exact on purpose, without a tolerance.
  const double amounts[] = {0.1 + 0.2, 1234567.89, 0.01, 999999999999.99, -45.125, 1e-9, 123456789.123456789};
  int n = 0;
  for (double a : amounts) {
    std::string id = "A" + std::to_string(++n);
    add(person(id, "x", a));
    Person got;
    got.ID = id;
    bool found = false;
    ASSERT_TRUE(db_->fetch(PEOPLE, &got, &found).ok);
    EXPECT_EQ(got.AMOUNT, a) << id;
  }
}
