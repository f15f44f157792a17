/*
 * Builds the world a test runs in: a database with the host's tables, globals, services and a
 * recording UI, tied together by one context that becomes the current one. The constructor must
 * finish before rows are added, since it creates the schema they go into. Row builders fill a
 * struct through the rows helpers and pass it to insert, while the selection lives in the globals
 * in memory. Tests then read results back as plain text through errors, count and the query
 * methods, and a failing statement is reported as a test failure.
 */
#include "testing/fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <regex>

#include "testing/rows.h"

namespace testing_support {

std::string test_database_address(const TempDir& dir) {
  const char* pg = std::getenv("TRV07_TEST_PG");
  if (pg && *pg) {
    // One schema per test, so tests never share rows. PostgreSQL folds the
    // unquoted name to lower case, so the name is lower case and random
    // enough that neither folding nor a reused folder name can collide.
    static std::atomic<unsigned> serial{0};
    // The process id and serial keep names apart within a machine and a process; the two random
    // words do so between runs that get the same process id.
    std::random_device rd;
    char schema[64];
    std::snprintf(schema, sizeof schema, "t_%x_%x_%08x%08x", static_cast<unsigned>(::getpid()), serial++, rd(), rd());
    std::string base(pg);
    // The schema travels as a connection option: an address without a query part gets
    // "?options=...", one that already has parameters gets "&options=...". %3D is the encoded
    // equals sign inside the option's value.
    return base + (base.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema;
  }
  return dir.file("host.db");
}

// The order matters: the address needs the folder, the schema needs an open database, and the
// context is published as current only once its pointers are set. Those pointers refer to members
// of this object, so the context is usable only while the Host lives. A failure throws, because no
// test can go on without a database.
Host::Host(services::OutputChoice choice) : services(std::move(choice)) {
  address = test_database_address(dir);
  db::Status st;
  database = db::open_database(address, false, &st);
  if (!database) throw std::runtime_error("cannot open test database: " + st.message);
  st = host::create_schema(*database);
  if (!st.ok) throw std::runtime_error(st.message);
  ctx.attach(database.get());
  ctx.G = &G;
  ctx.services = &services;
  ctx.ui = &ui;
  ctx.printer = &printer;
  ctx.preview = &preview;
  host::current() = &ctx;
  G.GLO.CIAUSR = "01";
  G.GLO.USUARIO = "ana";
  G.QRB.USUARIO = "ana";
  G.QRB.APLICACION = "CXP";
}

// A later Host may have made itself current, so the pointer is cleared only if it is still this
// one. Members are then destroyed in reverse order: the context first, the database before the
// folder that may hold its file.
Host::~Host() {
  if (host::current() == &ctx) host::current() = nullptr;
}

// The caller owns the connection, and it should be closed before this Host goes, as the Host
// removes the folder a SQLite file lies in.
std::unique_ptr<db::Database> Host::connect() const {
  db::Status st;
  auto d = db::open_database(address, true, &st);
  if (!d) throw std::runtime_error("cannot connect: " + st.message);
  return d;
}

// The row is untyped here, so def must describe the very struct that row points to. A failed
// assertion leaves only this function; the calling test records the failure and continues.
void Host::insert(const db::TableDef& def, const void* row) {
  db::Status st = database->insert(def, row);
  ASSERT_TRUE(st.ok) << def.name << ": " << st.message;
}

std::vector<std::string> Host::errors() {
  db::ResultSet rs;
  db::Status st = database->execute("SELECT MENSAJE FROM RRU ORDER BY ID", {}, &rs);
  EXPECT_TRUE(st.ok) << st.message;
  std::vector<std::string> out;
  // Stored text is UTF-8 and is converted to the run's encoding before trimming, so tests compare
  // it with literals in that encoding. A NULL message becomes an empty entry and still counts.
  for (const auto& r : rs.rows) out.emplace_back(text::rtrim(text::from_utf8(r[0].value_or(""))));
  return out;
}

// Both arguments are pasted into the SQL as they stand, so where is a full condition without the
// keyword. A failed query gives -1, which no real count can equal.
int Host::count(const std::string& table, const std::string& where) {
  db::ResultSet rs;
  db::Status st =
      database->execute("SELECT COUNT(*) FROM " + table + (where.empty() ? "" : " WHERE " + where), {}, &rs);
  EXPECT_TRUE(st.ok) << st.message;
  return st.ok && !rs.rows.empty() ? std::atoi(rs.rows[0][0].value_or("0").c_str()) : -1;
}

namespace {

// NULL and empty text look the same in the result, and separators inside values are not escaped.
// On a failed query the loop does not run and the text is empty.
std::string rows_of(db::Database& database, const std::string& sql, bool cp1252) {
  db::ResultSet rs;
  db::Status st = database.execute(sql, {}, &rs);
  EXPECT_TRUE(st.ok) << sql << ": " << st.message;
  // Matches a real whose decimals are all zeros: "1000.0" becomes "1000" and "-3.00" becomes "-3",
  // while "12.50" stays. Text columns of that shape are shortened too.
  static const std::regex whole(R"(-?\d+\.0+)");
  std::string out;
  for (size_t i = 0; st.ok && i < rs.rows.size(); ++i) {
    if (i) out += ",";
    for (size_t j = 0; j < rs.rows[i].size(); ++j) {
      std::string v = rs.rows[i][j].value_or("");
      if (cp1252) v = text::from_utf8(v);
      if (std::regex_match(v, whole)) v.erase(v.find('.'));
      out += (j ? "|" : "") + v;
    }
  }
  return out;
}

}  // namespace

std::string Host::query_text(const std::string& sql) { return rows_of(*database, sql, true); }

std::string Host::query_utf8(const std::string& sql) { return rows_of(*database, sql, false); }

// The default user and application equal those the constructor puts in the globals, so a plain
// call grants the run to the current user.
void Host::grant_run(const std::string& user, const std::string& app) {
  std::string err;
  ASSERT_TRUE(services::grant(*database, user, app, "TRV06", &err)) << err;
}

void Host::variable(const std::string& name, const std::string& value) {
  std::string err;
  ASSERT_TRUE(services::set_variable(*database, name, value, &err)) << name << ": " << err;
}

// Appends to the list in memory, not to a table. Order is kept and duplicates stay, so a test can
// select the same entry twice.
void Host::select(const std::string& cns, const std::string& source, const std::string& kind) {
  G.GLO.QGCIG.push_back(rows::entry(cns, source, kind));
}

// The third value of the row is derived from the id: "900" gives "900-1". The row is returned even
// if the insert failed, so callers can compare against it.
host::PRO_t Host::supplier(const std::string& id, const std::string& name, const std::string& email,
                           const std::string& account, const std::string& bank_code, const std::string& kind) {
  host::PRO_t p = rows::supplier(id, name, id + "-1", email, account, bank_code, kind);
  insert(host::defs::PRO, &p);
  return p;
}

void Host::bank(const std::string& code, const std::string& name) { put(host::defs::BCO, rows::bank(code, name)); }

void Host::branch(const std::string& bank_code, const std::string& branch_code) {
  put(host::defs::BCU, rows::branch(bank_code, branch_code));
}

void Host::payment_form(const std::string& code, const std::string& type) {
  put(host::defs::FPF, rows::payment_form(code, type));
}

void Host::invoice(const std::string& cns, const std::string& number, double total, double paid,
                   const std::string& account) {
  put(host::defs::FCT, rows::invoice(cns, number, "", total, paid, account));
}

// "01" is the same value the constructor sets in CIAUSR. Without a voucher the order number serves
// as one: order "77" gets voucher "77".
void Host::order(const std::string& cns, const std::string& supplier_id, double amount, int y, int m, int d,
                 const std::string& voucher) {
  put(host::defs::CIG,
      rows::order("01", cns, voucher.empty() ? cns : voucher, supplier_id, text::date_from_ymd(y, m, d), amount));
}

void Host::global_order(const std::string& cns, const std::string& supplier_id, double amount, int y, int m, int d,
                        const std::string& voucher) {
  put(host::defs::CIGT, rows::global_order("01", cns, voucher.empty() ? cns : voucher, supplier_id,
                                           text::date_from_ymd(y, m, d), amount));
}

// The last key joins the table name and the invoice number, so invoice "12" gives "FCT12".
// Designated initializers must follow the order in which the struct declares its members.
void Host::line(const std::string& order_cns, const std::string& invoice_cns, const std::string& invoice_number,
                double amount, const std::string& form, const std::string& bank_code, const std::string& branch_code,
                const std::string& account, const std::string& cheque, const std::string& global) {
  put(host::defs::CIGD, rows::line({.order = order_cns,
                                    .invoice_cns = invoice_cns,
                                    .invoice_number = invoice_number,
                                    .amount = amount,
                                    .form = form,
                                    .bank = bank_code,
                                    .branch = branch_code,
                                    .account = account,
                                    .cheque = cheque,
                                    .tablacns = "FCT" + invoice_cns,
                                    .global = global}));
}

void Host::bank_account(const std::string& bank_code, const std::string& account, const std::string& ledger,
                        int last_cheque) {
  put(host::defs::BCT, rows::bank_account("01", bank_code, account, ledger, last_cheque));
}

void Host::ledger_account(const std::string& account, const std::string& name) {
  put(host::defs::CUE, rows::ledger_account("01", account, name));
}

}  // namespace testing_support
