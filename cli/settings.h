// Settings of the host program: the database, printer, mail, output and the
// run's user, application and company. Each comes, first found wins, from
// its option on the command line, its environment variable, the user's
// settings file ($XDG_CONFIG_HOME/trv07/trv07.conf), the system's
// (/etc/trv07.conf), or its default.
//
// A settings file holds one "key = value" per line ("#" starts a comment),
// the keys being the option names without the dashes:
//   db = "postgresql://cxp@dbserver/cuentas"
//   printer = Cheques
// Passwords are never settings: the SMTP password comes only from
// TRV07_SMTP_PASSWORD, the database's from PGPASSWORD or ~/.pgpass.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "platform/db/db.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace cli {

// One known setting.
struct SettingDef {
  const char* key;          // in settings files; the option is "--" + key
  const char* environment;  // TRV07_...
  const char* help;         // for --help and the man page
  const char* default_value;
  const char* default_text;  // what the default means, for `trv07 config`
  const char* value_name;    // in --help: "--db ADDRESS"
};
const std::vector<SettingDef>& setting_defs();

// Where a value came from.
struct Origin {
  enum Kind { Flag, Environment, UserFile, SystemFile, Default } kind = Default;
  std::string where;                    // "--db", "TRV07_DB", "/home/ana/.config/trv07/trv07.conf:3", "default"
  int position = Problems::kAfterLine;  // in reading order, for refusals
};

class Settings {
 public:
  // The settings of this process: declared by the commands, merged once.
  static Settings& get();

  // Declares the setting `key` as the option "--key" of `cmd`, bound to
  // `target`. A required setting that no source gives is refused.
  CLI::Option* declare(CLI::App* cmd, const std::string& key, std::string* target, bool required = false);

  // After the line is parsed: fills every setting of the parsed command that
  // its option did not give, from the environment, the files or the default.
  // Files that cannot be read or hold an unknown key are refused.
  void merge(int argc, const char* const* argv, Problems& problems);

  // Where the value of `key` came from (after merge).
  const Origin& origin(const std::string& key) const;
  // The value of `key` (after merge; "" when the command does not declare it).
  std::string value(const std::string& key) const;
  // The value `key` has where no option gives it: from the environment, the
  // files or its default, as every command that declares it gets it.
  std::string configured(const std::string& key) const;

  // The settings files, user's first, as they are looked for.
  static std::vector<std::string> file_paths();

  // Reads one settings file into key/value/line triples; false with a
  // message naming the file (and line) when it cannot be used. A missing
  // file is no error (*exists false).
  struct Line {
    std::string key, value;
    int line;
  };
  static bool read_file(const std::string& path, std::vector<Line>* out, bool* exists, std::string* error);

 private:
  struct Bound {
    CLI::App* cmd;
    const SettingDef* def;
    CLI::Option* option;
    std::string* target;
    bool required;
    Origin origin;
  };
  std::vector<Bound> bound_;
};

// The login of the person running the program.
std::string login_name();

// Opens the host database of the setting `db`; a failure names, besides the
// database, where its address came from when that was not the --db option.
std::unique_ptr<db::Database> open_host_database(const std::string& address, std::string* error);
// Runs `fn` on that database and returns what it returns; when the database
// cannot be opened, says why and returns 2.
int with_database(const std::string& address, const std::function<int(db::Database&)>& fn);

// Shorthand for the setting every command over the host database takes.
CLI::Option* add_db(CLI::App* cmd, std::string* address);

// Declares every setting on `cmd` (for `trv07 config`).
void add_all_settings(CLI::App* cmd);

// `trv07 config`: every setting with its value and where it came from;
// passwords are only said to be set or not.
void print_config();

}  // namespace cli
