// The host's service routines on the host database of the calling thread.
#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "host/context.h"
#include "host/services.h"

namespace services {

// The choices the output dialog offers, in its own spelling.
inline constexpr const char* kDestinations[] = {"Pantalla", "Disco", "Archivo", "MetaFile", "Email"};

// What the output dialog answers; the host program fills it from its options.
struct OutputChoice {
  std::string destination = "Pantalla";  // one of kDestinations
  std::string base_path = "cheques";     // QRB:TMPFILE
  int copies = 1;
  std::string printer;  // device name for "Disco" and printing; blank: the print system's default
  bool font = false;
  std::string typeface;
  int font_size = 0, font_color = 0, font_style = 0;
  bool landscape = false;
  bool cancel = false;  // the user gives up
};

// The system variable that lets the host program run a batch under another
// user than the login running it ("1"); created at "0" with the database.
inline constexpr const char* kVarUsuarioPorOpcion = "TRV07:UsuarioPorOpcion";

// Names of the system variables that give the currency words of amounts in words.
inline constexpr const char* kVarMoneda = "GEN:Moneda";
inline constexpr const char* kVarMonedaSingular = "GEN:MonedaSingular";
inline constexpr const char* kVarSufijoMoneda = "GEN:SufijoMoneda";

class HostServices : public host::Services {
 public:
  using MailFn = std::function<void(uint8_t, std::string_view, std::string_view, std::string_view, std::string_view,
                                    std::string_view, std::string_view, uint8_t)>;
  explicit HostServices(OutputChoice choice) : choice_(std::move(choice)) {}

  uint8_t O_PERMISO(std::string_view user, std::string_view application, std::string_view process) override;
  void O_SALIDA() override;
  std::string LEERVARSIS(std::string_view name, uint8_t option, std::string_view description, std::string_view type,
                         std::string_view default_value) override;
  std::string FMTSQLVAL(std::string_view value) override;
  std::string MONTOLETRAS(double amount) override;
  uint8_t CONTAB_ORDEN(std::vector<host::QCIG_t>& QCIG, std::vector<host::MCH_t>& QMCH, void* DTO, size_t size,
                       const std::vector<host::FieldLayout>& layout) override;
  void O_CORREO(uint8_t autoemail, std::string_view company, std::string_view recipient, std::string_view sender,
                std::string_view subject, std::string_view attachment, std::string_view process, uint8_t flag) override;

  void set_mail(MailFn fn) { mail_ = std::move(fn); }
  OutputChoice& choice() { return choice_; }

 private:
  OutputChoice choice_;
  MailFn mail_;
  // The currency words, read once from their system variables.
  std::mutex currency_mu_;
  bool currency_read_ = false;
  std::string plural_, singular_, suffix_;
};

// The process whose right lets a user issue cheques, and change what was
// issued (reissue, void, cancel, the chequebook, the error log, the system
// variables).
inline constexpr const char* kChequeProcess = "TRV06";

// Whether `user` may run `process` of `application` (host texts): a right
// stored with exactly these names, capitals counting, trailing blanks not.
// False, with *error set when given, when the database could not say.
bool has_right(db::Database& database, std::string_view user, std::string_view application, std::string_view process,
               std::string* error = nullptr);
// Whether `user` may run TRV06 in `application`, both as typed (UTF-8): what
// the run's command line, the commands that change cheques and the clerk's
// screen each ask before they change anything. A name the host cannot hold
// has no right.
bool may_issue_cheques(db::Database& database, const std::string& user, const std::string& application,
                       std::string* error = nullptr);
// Whether no user may run TRV06 in `application` (UTF-8); false, with
// *error set, when the database could not say.
bool nobody_may_issue_cheques(db::Database& database, const std::string& application, std::string* error);
// Whether `caller` may give or take away rights of `application` (UTF-8):
// when it may run TRV06 there; in an application where nobody may, when it
// may in another one, or anyone while nobody may in any (a new database,
// whose first grant installs the office).
bool may_grant(db::Database& database, const std::string& caller, const std::string& application, std::string* error);

// Rights and system variables, for the host program's own commands.
bool grant(db::Database& database, std::string_view user, std::string_view application, std::string_view process,
           std::string* error);
bool set_variable(db::Database& database, std::string_view name, std::string_view value, std::string* error);
// The value of a variable; false when it does not exist.
bool get_variable(db::Database& database, std::string_view name, std::string* value, std::string* error);
// Creates a variable with its description, type and value when it does not
// exist yet; an existing one keeps its value.
bool define_variable(db::Database& database, const host::VARSIS_t& variable, std::string* error);
// The names of the system variables that the runs and this host read, as
// they are stored (capitals count: "MCH:Cbte_Bco" beside "Mch:Detalle"); a
// printer's offset is "ALN:" and its name.
const std::vector<std::string>& known_variables();
bool is_known_variable(std::string_view name);
// Every system variable, by name.
bool list_variables(db::Database& database, std::vector<host::VARSIS_t>* out, std::string* error);
// Takes a right away; *removed false when the user did not have it.
bool revoke(db::Database& database, std::string_view user, std::string_view application, std::string_view process,
            bool* removed, std::string* error);
// Every right, by user, application and process.
bool list_rights(db::Database& database, std::vector<host::PERMISO_t>* out, std::string* error);

// An SQL literal of any text: the text between single quotes, each quote
// doubled; a NUL ends the text. Backslashes are plain characters.
std::string sql_literal(std::string_view value);

}  // namespace services
