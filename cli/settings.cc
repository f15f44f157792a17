/*
 * Resolves the settings that commands share: an option on the command line wins over the
 * environment, that over the user's settings file, that over the system's file, and a built-in
 * default comes last. Settings::declare binds a key to a CLI11 option and a target string; after
 * parsing, merge fills the targets no option has set and notes where each value came from. Error
 * messages, the order of problems and print_config build on that origin. Settings::origin and
 * value depend on merge having run, while configured works without it.
 */
#include "cli/settings.h"

#include <pwd.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "host/schema.h"

namespace cli {
namespace {

const Origin kDefaultOrigin{Origin::Default, "default", Problems::kAfterLine};

// An unset variable and an empty one both give "", so the callers treat an empty TRV07_DB as not
// set.
std::string env(const char* name) {
  const char* v = name ? std::getenv(name) : nullptr;
  return v ? v : "";
}

// The user's default depends on who runs the program and is computed here. For other keys a null
// default_value becomes the empty string.
std::string default_of(const SettingDef& d) {
  if (std::string(d.key) == "user") return login_name();
  return d.default_value ? d.default_value : "";
}

// An address with "user:password@" shows only the user.
std::string hide_password(const std::string& value) {
  size_t scheme = value.find("://");
  if (scheme == std::string::npos) return value;
  size_t at = value.find('@', scheme + 3);
  size_t colon = value.find(':', scheme + 3);
  if (at == std::string::npos || colon == std::string::npos || colon > at) return value;
  return value.substr(0, colon + 1) + "(password not shown)" + value.substr(at);
}

// The files, read once per process.
struct FileValues {
  std::string path;
  Origin::Kind kind;
  // `read` means that reading was tried, even if it failed, so a file is not read again; the
  // failure stays in `error` for merge and print_config.
  bool read = false, exists = false;
  std::string error;
  std::vector<Settings::Line> lines;
};

std::vector<FileValues>& files() {
  // The order of this list is the precedence: look_up takes the first match, so the user's file
  // must stay ahead of the system's.
  static std::vector<FileValues> f = [] {
    std::vector<FileValues> v;
    std::vector<std::string> paths = Settings::file_paths();
    v.push_back({paths[0], Origin::UserFile});
    v.push_back({paths[1], Origin::SystemFile});
    return v;
  }();
  for (auto& file : f)
    if (!file.read) {
      file.read = true;
      Settings::read_file(file.path, &file.lines, &file.exists, &file.error);
    }
  return f;
}

// The value of a setting that no option gives, from the environment or the
// files; false when neither has it.
bool look_up(const SettingDef& def, std::string* value, Origin* origin) {
  // The names are tried in order, so TRV07_PRINTER wins over PRINTER. An empty variable is passed
  // over, down to the files.
  std::vector<const char*> names{def.environment};
  if (std::string(def.key) == "printer") names.push_back("PRINTER");  // the print system's own variable
  for (const char* name : names)
    if (!env(name).empty()) {
      *value = env(name);
      *origin = {Origin::Environment, name, Problems::kAfterLine};
      return true;
    }
  int file_rank = 0;
  for (auto& f : files()) {
    ++file_rank;
    for (const auto& line : f.lines)
      if (line.key == def.key) {
        *value = line.value;
        *origin = {f.kind, f.path + ":" + std::to_string(line.line),
                   Problems::kAfterLine + file_rank * 100000 + line.line};
        return true;
      }
  }
  return false;
}

}  // namespace

std::string login_name() {
  // The system's user database is asked first, by real user id; LOGNAME and then USER count only
  // when it has no entry for that id.
  if (const passwd* pw = ::getpwuid(::getuid())) return pw->pw_name;
  return env("LOGNAME").empty() ? env("USER") : env("LOGNAME");
}

// Bindings keep pointers into this vector, so it must not change once built. An entry added here
// is at once accepted in settings files, looked up in its environment variable and listed by
// print_config; a command gets the option only by calling declare. default_value is the value
// used, default_text is only shown.
const std::vector<SettingDef>& setting_defs() {
  static const std::vector<SettingDef> defs = {
      {"db", "TRV07_DB",
       "host database: a SQLite file (a file: address is a SQLite URI, e.g. file:host.db?mode=ro), or a "
       "postgresql:// address (the PG* environment variables apply)",
       nullptr, "none: it must be given", "ADDRESS"},
      {"user", "TRV07_USER",
       "the clerk running the batch, or changing cheques, the error log, the variables or the rights: whose right "
       "to issue cheques is checked and who is printed on the voucher (default: your login; another name only when "
       "the database allows it)",
       nullptr, "your login", "NAME"},
      {"app", "TRV07_APP", "the application the clerk's right belongs to", "CXP", nullptr, "NAME"},
      {"company", "TRV07_COMPANY", "the company the cheques are issued for", "01", nullptr, "CODE"},
      {"printer", "TRV07_PRINTER",
       "printer (CUPS queue) for printing and for Disco (default: the print system's default printer; PRINTER "
       "is read too)",
       "", "the print system's default printer", "QUEUE"},
      {"output", "TRV07_OUTPUT",
       "base path of every output file: print file, page images, index (at most 60 characters)", "out/cheques", nullptr,
       "BASE"},
      {"outbox", "TRV07_OUTBOX", "folder where e-mail notices are kept as .eml files", "",
       "outbox/ beside the output base", "DIR"},
      {"smtp-url", "TRV07_SMTP_URL",
       "send the e-mail notices through this SMTP server (smtp:// or smtps://; password from TRV07_SMTP_PASSWORD)", "",
       "none: notices are kept in the outbox", "URL"},
      {"smtp-user", "TRV07_SMTP_USER", "user name for the SMTP server", "", "none: no login", "NAME"},
      {"file-mode", "TRV07_FILE_MODE",
       "mode, in octal, of the files the run writes (page images, copies, index, print files, preview, "
       "notices); they hold bank data; folders get the same bits plus search",
       "600", "600: the owner's only (folders 700)", "MODE"},
  };
  return defs;
}

Settings& Settings::get() {
  static Settings s;
  return s;
}

std::vector<std::string> Settings::file_paths() {
  // With HOME=/home/clerk and no XDG_CONFIG_HOME the user's file is
  // /home/clerk/.config/trv07/trv07.conf; with neither variable the path is relative to the
  // working directory. files() counts on exactly this order, user then system.
  std::string user_dir = env("XDG_CONFIG_HOME");
  if (user_dir.empty()) user_dir = env("HOME").empty() ? std::string(".config") : env("HOME") + "/.config";
  std::string system_file = env("TRV07_SYSTEM_CONF");
  if (system_file.empty()) system_file = "/etc/trv07.conf";
  return {user_dir + "/trv07/trv07.conf", system_file};
}

// A file that is not there is no error: the result is true with *exists false. Reading stops at
// the first bad line, so a file reports one error at most, and the lines before it are already in
// *out.
bool Settings::read_file(const std::string& path, std::vector<Line>* out, bool* exists, std::string* error) {
  *exists = false;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return true;
  *exists = true;
  // A folder can be opened as an ifstream on Linux and then yields no lines, so without this test
  // it would pass for an empty settings file.
  if (std::filesystem::is_directory(path, ec)) {
    *error = path + ": cannot be read: it is a folder";
    return false;
  }
  std::ifstream in(path);
  if (!in) {
    *error = path + ": cannot be read: " + std::strerror(errno);
    return false;
  }
  std::map<std::string, int> seen;
  CLI::ConfigTOML reader;
  std::string text;
  int number = 0;
  while (std::getline(in, text)) {
    ++number;
    const std::string where = path + ":" + std::to_string(number) + ": ";
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos || text[first] == '#' || text[first] == ';') continue;
    if (text[first] == '[') {
      *error = where + "sections are not used; write one \"key = value\" per line";
      return false;
    }
    // Each line goes through the CLI11 reader alone, so an error can name its line and a value
    // cannot run on into the next one.
    std::istringstream line(text);
    std::vector<CLI::ConfigItem> items;
    try {
      items = reader.from_config(line);
    } catch (const std::exception& e) {
      *error = where + e.what();
      return false;
    }
    // CLI11 reads a bare word as a flag set to "true", so a line with just `db` would give one
    // item; the search for "=" turns it away.
    if (items.size() != 1 || text.find('=') == std::string::npos) {
      *error = where + "expected \"key = value\"";
      return false;
    }
    const CLI::ConfigItem& item = items[0];
    std::string key = item.fullname();
    const SettingDef* def = nullptr;
    for (const auto& d : setting_defs())
      if (key == d.key) def = &d;
    if (def == nullptr) {
      // Tested before the general message so that the writer learns where passwords belong. The
      // message repeats the key, not the value.
      if (key.find("password") != std::string::npos) {
        *error = where + "\"" + key +
                 "\": passwords are never kept in settings files (TRV07_SMTP_PASSWORD for mail, PGPASSWORD or "
                 "~/.pgpass for the database)";
        return false;
      }
      std::vector<std::string> keys;
      for (const auto& d : setting_defs()) keys.push_back(d.key);
      *error = where + "unknown key \"" + key + "\"" + did_you_mean(key, keys);
      return false;
    }
    // An array such as ["a", "b"] arrives here as two inputs.
    if (item.inputs.size() != 1) {
      *error = where + "\"" + key + "\" takes one value";
      return false;
    }
    const std::string& value = item.inputs[0];
    if (!value.empty() && (value[0] == '"' || value[0] == '\'')) {
      *error = where + "the value of \"" + key + "\" has no closing quote";
      return false;
    }
    // `seen` lasts for one call, so a repeat is refused within one file only; a key set in both
    // files is allowed, and the user's file wins.
    if (seen.count(key)) {
      *error = where + "\"" + key + "\" is already set on line " + std::to_string(seen[key]);
      return false;
    }
    seen[key] = number;
    out->push_back({key, value, number});
  }
  return true;
}

// The address in `target` is kept, so the string must live as long as merge or value may use it.
// One key may be declared on several commands, each with its own binding; cmd->parsed() later
// decides which one counts. An unknown key is a mistake in the calling code and throws.
CLI::Option* Settings::declare(CLI::App* cmd, const std::string& key, std::string* target, bool required) {
  const SettingDef* def = nullptr;
  for (const auto& d : setting_defs())
    if (key == d.key) def = &d;
  if (def == nullptr) throw std::logic_error("unknown setting " + key);
  std::string help = def->help;
  help += std::string(" [") + def->environment + "]";
  CLI::Option* o = cmd->add_option("--" + key, *target, help)->type_name(def->value_name);
  bound_.push_back({cmd, def, o, target, required, kDefaultOrigin});
  return o;
}

void Settings::merge(int argc, const char* const* argv, Problems& problems) {
  bool any = false;
  // When no parsed command has a setting, the files are not looked at here, so a broken settings
  // file does not trouble such a command.
  for (const auto& b : bound_) any = any || b.cmd->parsed();
  if (!any) return;
  int file_rank = 0;
  for (auto& f : files()) {
    ++file_rank;
    if (!f.error.empty()) problems.add(Problems::kAfterLine + file_rank * 100000, f.error);
  }
  for (auto& b : bound_) {
    if (!b.cmd->parsed()) continue;
    const std::string key = b.def->key;
    // CLI11 has already written the option's value into the target; only its origin remains to be
    // noted.
    if (b.option->count() > 0) {
      b.origin = {Origin::Flag, "--" + key, position_of(argc, argv, "--" + key)};
      continue;
    }
    const bool found = look_up(*b.def, b.target, &b.origin);
    if (!found) {
      *b.target = default_of(*b.def);
      b.origin = kDefaultOrigin;
      if (b.required)
        problems.add(Problems::kMissing, "no " + std::string(key == "db" ? "host database" : key) + ": give --" + key +
                                             ", set " + b.def->environment + ", or write \"" + key +
                                             " = ...\" in a settings file");
    }
  }
}

const Origin& Settings::origin(const std::string& key) const {
  for (const auto& b : bound_)
    if (b.cmd->parsed() && key == b.def->key) return b.origin;
  return kDefaultOrigin;
}

std::string Settings::value(const std::string& key) const {
  for (const auto& b : bound_)
    if (b.cmd->parsed() && key == b.def->key) return *b.target;
  return "";
}

// Ignores options and bindings, so it also answers for a key that no parsed command has declared,
// and before parsing.
std::string Settings::configured(const std::string& key) const {
  for (const auto& d : setting_defs())
    if (key == d.key) {
      std::string value;
      Origin origin;
      return look_up(d, &value, &origin) ? value : default_of(d);
    }
  return "";
}

std::unique_ptr<db::Database> open_host_database(const std::string& address, std::string* error) {
  auto database = host::open_host_database(address, error);
  // An address from the environment or a file is not visible on the command line, so the message
  // names its source, for example "(the database named by TRV07_DB)".
  const Origin& o = Settings::get().origin("db");
  if (!database && o.kind != Origin::Flag && o.kind != Origin::Default)
    *error += " (the database named by " + o.where + ")";
  return database;
}

// The database is closed when this returns, so `fn` must not keep the reference.
int with_database(const std::string& address, const std::function<int(db::Database&)>& fn) {
  std::string error;
  auto database = open_host_database(address, &error);
  if (!database) return fail(error);
  return fn(*database);
}

CLI::Option* add_db(CLI::App* cmd, std::string* address) { return Settings::get().declare(cmd, "db", address, true); }

void add_all_settings(CLI::App* cmd) {
  // Sized in full before any address is taken, since growing it later would leave the bindings
  // pointing at freed strings; static, so that they outlive this call. `db` is not required here,
  // so its absence is shown rather than reported as a problem.
  static std::vector<std::string> values(setting_defs().size());
  for (size_t i = 0; i < setting_defs().size(); ++i) Settings::get().declare(cmd, setting_defs()[i].key, &values[i]);
}

// Relies on merge having run for a command set up by add_all_settings; a key without a binding on
// a parsed command would show as an empty default.
void print_config() {
  const Settings& s = Settings::get();
  for (const auto& d : setting_defs()) {
    std::string v = hide_password(s.value(d.key));
    const Origin& o = s.origin(d.key);
    // An empty value shows its default text alone, as "(the print system's default printer)". A
    // default that has both shows both, as "clerk (your login)", and one without a text, such as
    // the company, prints plainly as "01".
    std::string shown = v.empty() && d.default_text ? "(" + std::string(d.default_text) + ")" : v;
    if (o.kind == Origin::Default && !v.empty() && d.default_text) shown = v + " (" + d.default_text + ")";
    std::printf("%-10s %-40s from %s\n", d.key, shown.c_str(), o.where.c_str());
  }
  std::printf("%-10s %-40s from %s\n", "smtp-pass",
              env("TRV07_SMTP_PASSWORD").empty() ? "(not set)" : "(set, not shown)", "TRV07_SMTP_PASSWORD");
  for (auto& f : files())
    std::printf("settings file %s: %s\n", f.path.c_str(),
                !f.error.empty() ? "cannot be used"
                : f.exists       ? "read"
                                 : "not present");
}

}  // namespace cli
