/*
 * Keeps the names and password hashes of table USUARIOS and checks logins against them. The
 * functions that change users first make sure the table exists, then look the name up, then run a
 * single statement; a new password is hashed just before it is written. Refusals come back as
 * false with a message, except from check_password, which gives a bare no for a wrong password, an
 * unknown name and a database failure alike.
 */
#include "services/users.h"

#include <sodium.h>

#include "platform/text/cp1252.h"

namespace services {
namespace {

// USUARIOS: one row per user of the clerk's screen.
const db::TableDef& users_table() {
  static const db::TableDef def = [] {
    db::TableDef d;
    d.name = "USUARIOS";
    // CLAVE starts at 31, right behind the 31 bytes of USUARIO, and row_size is the sum of both
    // widths. A change to the name's width must be carried to each of these places.
    d.columns = {{"USUARIO", db::Type::Text, 0, 31}, {"CLAVE", db::Type::Text, 31, crypto_pwhash_STRBYTES}};
    d.key = {"USUARIO"};
    d.row_size = 31 + crypto_pwhash_STRBYTES;
    return d;
  }();
  return def;
}

std::string ph(db::Database& d, int n) { return d.backend().placeholder(n); }

bool hash(const std::string& password, std::string* out, std::string* error) {
  // sodium_init may be called again: it returns 1 when the library is already running, and a
  // negative value means failure.
  if (sodium_init() < 0) {
    *error = "the password library cannot start";
    return false;
  }
  char h[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(h, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    *error = "not enough memory to hash the password";
    return false;
  }
  // crypto_pwhash_str ends its text with a NUL inside the buffer, so this copies the hash text
  // without the padding behind it.
  out->assign(h);
  sodium_memzero(h, sizeof h);
  return true;
}

bool valid_password(const std::string& password, std::string* error) {
  if (password.size() < kMinPassword) {
    *error = "the password must have at least " + std::to_string(kMinPassword) + " characters";
    return false;
  }
  return true;
}

// A failed read also gives false, and its message is dropped here.
bool exists(db::Database& d, const std::string& name) {
  bool found = false;
  std::string error;
  return user_exists(d, name, &found, &error) && found;
}

}  // namespace

bool valid_user_name(const std::string& name, std::string* error) {
  // The limit is applied to the UTF-8 bytes and again to the converted text, so a name fits in
  // either form.
  if (name.empty() || name.size() > kMaxUserName || text::from_utf8(name).size() > kMaxUserName) {
    *error = "a user name has 1 to " + std::to_string(kMaxUserName) + " characters";
    return false;
  }
  // The bytes are taken as unsigned: with a signed char, the bytes of an accented UTF-8 letter
  // would be negative and count as below 0x20.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f) {
      *error = "a user name holds no control characters";
      return false;
    }
  // front() and back() need a non-empty name, which the first check has ensured.
  if (name.front() == ' ' || name.back() == ' ') {
    *error = "a user name neither starts nor ends with a blank";
    return false;
  }
  return true;
}

bool ensure_users_table(db::Database& database, std::string* error) {
  db::Status st = database.create(users_table());
  if (!st.ok) *error = "cannot create table USUARIOS: " + st.message;
  return st.ok;
}

bool user_exists(db::Database& d, const std::string& name, bool* found, std::string* error) {
  if (!ensure_users_table(d, error)) return false;
  db::ResultSet rs;
  db::Status st = d.execute("SELECT USUARIO FROM USUARIOS WHERE USUARIO = " + ph(d, 1), {db::Param::utf8(name)}, &rs);
  if (!st.ok) *error = "cannot read the users: " + st.message;
  *found = st.ok && !rs.rows.empty();
  return st.ok;
}

bool add_user(db::Database& d, const std::string& name, const std::string& password, std::string* error) {
  // The checks that need no database come first, and the first one to fail leaves its own message
  // in *error.
  if (!valid_user_name(name, error) || !valid_password(password, error) || !ensure_users_table(d, error)) return false;
  if (exists(d, name)) {
    *error = "user " + name + " already exists (change the password with trv07 user passwd)";
    return false;
  }
  std::string h;
  if (!hash(password, &h, error)) return false;
  db::Status st = d.execute("INSERT INTO USUARIOS (USUARIO, CLAVE) VALUES (" + ph(d, 1) + ", " + ph(d, 2) + ")",
                            {db::Param::utf8(name), db::Param::utf8(h)}, nullptr);
  if (!st.ok) *error = "user " + name + " could not be added: " + st.message;
  return st.ok;
}

bool set_password(db::Database& d, const std::string& name, const std::string& password, std::string* error) {
  if (!valid_password(password, error) || !ensure_users_table(d, error)) return false;
  // An UPDATE that matches no row still succeeds, so an unknown name has to be caught beforehand.
  if (!exists(d, name)) {
    *error = "user " + name + " does not exist";
    return false;
  }
  std::string h;
  if (!hash(password, &h, error)) return false;
  db::Status st = d.execute("UPDATE USUARIOS SET CLAVE = " + ph(d, 1) + " WHERE USUARIO = " + ph(d, 2),
                            {db::Param::utf8(h), db::Param::utf8(name)}, nullptr);
  if (!st.ok) *error = "the password of " + name + " could not be changed: " + st.message;
  return st.ok;
}

bool remove_user(db::Database& d, const std::string& name, std::string* error) {
  if (!ensure_users_table(d, error)) return false;
  if (!exists(d, name)) {
    *error = "user " + name + " does not exist";
    return false;
  }
  db::Status st = d.execute("DELETE FROM USUARIOS WHERE USUARIO = " + ph(d, 1), {db::Param::utf8(name)}, nullptr);
  if (!st.ok) *error = "user " + name + " could not be removed: " + st.message;
  return st.ok;
}

bool check_password(db::Database& d, const std::string& name, const std::string& password) {
  if (sodium_init() < 0) return false;
  db::ResultSet rs;
  db::Status st = d.execute("SELECT CLAVE FROM USUARIOS WHERE USUARIO = " + ph(d, 1), {db::Param::utf8(name)}, &rs);
  std::string stored;
  if (st.ok && !rs.rows.empty()) stored = rs.rows[0][0].value_or("");
  // Empty after a failed query, an unknown name or a null CLAVE. A missing table ends here too,
  // since this function does not create it.
  if (stored.empty()) {
    // The same work for an unknown name, so the time taken does not tell
    // which names exist.
    static const std::string dummy = [] {
      std::string h, e;
      hash("not a password of anyone", &h, &e);
      return h;
    }();
    // Both outcomes return false: the verification is run for the time it takes, so even the
    // dummy's own password lets nobody in.
    if (crypto_pwhash_str_verify(dummy.c_str(), password.data(), password.size()) == 0) return false;
    return false;
  }
  // Salt and cost are read from the stored text, so hashes made under other limits still verify
  // after the limits in hash() change.
  return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
}

}  // namespace services
