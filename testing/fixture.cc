#include "testing/fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <filesystem>

namespace testing_support {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/trv07-test-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw std::runtime_error("cannot make a temporary folder");
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string test_database_address(const TempDir& dir) {
  const char* pg = std::getenv("TRV07_TEST_PG");
  if (pg && *pg) {
    // One schema per test, so tests never share rows. PostgreSQL folds the
    // unquoted name to lower case, so the name is lower case and random
    // enough that neither folding nor a reused folder name can collide.
    static std::atomic<unsigned> serial{0};
    std::random_device rd;
    char schema[64];
    std::snprintf(schema, sizeof schema, "t_%x_%x_%08x%08x", static_cast<unsigned>(::getpid()), serial++, rd(), rd());
    std::string base(pg);
    return base + (base.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema;
  }
  return dir.file("host.db");
}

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

Host::~Host() {
  if (host::current() == &ctx) host::current() = nullptr;
}

std::unique_ptr<db::Database> Host::connect() const {
  db::Status st;
  auto d = db::open_database(address, true, &st);
  if (!d) throw std::runtime_error("cannot connect: " + st.message);
  return d;
}

void Host::insert(const db::TableDef& def, const void* row) {
  db::Status st = database->insert(def, row);
  ASSERT_TRUE(st.ok) << def.name << ": " << st.message;
}

std::vector<std::string> Host::errors() {
  db::ResultSet rs;
  db::Status st = database->execute("SELECT MENSAJE FROM RRU ORDER BY ID", {}, &rs);
  EXPECT_TRUE(st.ok) << st.message;
  std::vector<std::string> out;
  for (const auto& r : rs.rows) out.emplace_back(text::rtrim(text::from_utf8(r[0].value_or(""))));
  return out;
}

int Host::count(const std::string& table, const std::string& where) {
  db::ResultSet rs;
  db::Status st = database->execute("SELECT COUNT(*) FROM " + table + (where.empty() ? "" : " WHERE " + where), {},
                                    &rs);
  EXPECT_TRUE(st.ok) << st.message;
  return st.ok && !rs.rows.empty() ? std::atoi(rs.rows[0][0].value_or("0").c_str()) : -1;
}

void Host::grant_run(const std::string& user, const std::string& app) {
  std::string err;
  ASSERT_TRUE(services::grant(*database, user, app, "TRV06", &err)) << err;
}

void Host::select(const std::string& cns, const std::string& source, const std::string& kind) {
  host::QGCIG_t e;
  e.CNS = cns;
  e.FUENTE = source;
  e.TIPO = kind;
  G.GLO.QGCIG.push_back(e);
}

host::PRO_t Host::supplier(const std::string& id, const std::string& name, const std::string& email,
                           const std::string& account, const std::string& bank_code, const std::string& kind) {
  host::PRO_t p;
  p.IDTERCERO = id;
  p.RAZONSOCIAL = name;
  p.NIT = id + "-1";
  p.EMAIL = email;
  p.CUENTA = account;
  p.BANCO = bank_code;
  p.TIPO_CTA = kind;
  insert(host::defs::PRO, &p);
  return p;
}

void Host::bank(const std::string& code, const std::string& name) {
  host::BCO_t b;
  b.CODIGO = code;
  b.DESCRIPCION = name;
  insert(host::defs::BCO, &b);
}

void Host::branch(const std::string& bank_code, const std::string& branch_code) {
  host::BCU_t b;
  b.BANCO = bank_code;
  b.SUCURSAL = branch_code;
  insert(host::defs::BCU, &b);
}

void Host::payment_form(const std::string& code, const std::string& type) {
  host::FPF_t f;
  f.CODIGO = code;
  f.TIPO = type;
  insert(host::defs::FPF, &f);
}

void Host::invoice(const std::string& cns, const std::string& number, double total, double paid,
                   const std::string& account) {
  host::FCT_t f;
  f.CNSFCT = cns;
  f.N_FACTURA = number;
  f.VR_TOTAL = total;
  f.ACUM_PAG = paid;
  f.CUENTA = account;
  insert(host::defs::FCT, &f);
}

void Host::order(const std::string& cns, const std::string& supplier_id, double amount, int y, int m, int d,
                 const std::string& voucher) {
  host::CIG_t o;
  o.CNSCIG = cns;
  o.IDTERCERO = supplier_id;
  o.VALOR = amount;
  o.FECHA = text::date_from_ymd(y, m, d);
  o.N_CBTE = voucher.empty() ? cns : voucher;
  o.COMPANIA = "01";
  insert(host::defs::CIG, &o);
}

void Host::line(const std::string& order_cns, const std::string& invoice_cns, const std::string& invoice_number,
                double amount, const std::string& form, const std::string& bank_code, const std::string& branch_code,
                const std::string& account, const std::string& cheque, const std::string& global) {
  host::CIGD_t l;
  l.CNSCIG = order_cns;
  l.CNSFCT = invoice_cns;
  l.N_FACTURA = invoice_number;
  l.FORMAPAGO = form;
  l.BANCO = bank_code;
  l.SUCURSAL = branch_code;
  l.CTA_BCO = account;
  l.N_CHEQUE = cheque;
  l.TABLACNS = "FCT" + invoice_cns;
  l.CNSCIGT = global;
  l.VALOR = amount;
  insert(host::defs::CIGD, &l);
}

void Host::bank_account(const std::string& bank_code, const std::string& account, const std::string& ledger,
                        int last_cheque) {
  host::BCT_t b;
  b.BANCO = bank_code;
  b.CTA_BCO = account;
  b.COMPANIA = "01";
  b.CUENTA = ledger;
  b.ULT_CHEQUE = last_cheque;
  insert(host::defs::BCT, &b);
}

void Host::ledger_account(const std::string& account, const std::string& name) {
  host::CUE_t c;
  c.COMPANIA = "01";
  c.CUENTA = account;
  c.DESCRIPCION = name;
  insert(host::defs::CUE, &c);
}

}  // namespace testing_support
