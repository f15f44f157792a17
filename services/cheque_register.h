// The cheque register of the paying accounts: spoiled forms replaced
// (reissue), blank forms voided (void), issued cheques stopped (cancel), and
// the register itself (every number of an account, in number order).
//
// Each command is one transaction: it is done whole or, refused or failed,
// changes nothing. None ever frees a number for reuse: an old number stays in
// the void register (MBCA), a cancelled cheque keeps its number in MBC.
// Arguments are the host's Windows-1252 texts; messages are UTF-8, for the
// person at the terminal or the web page.
#pragma once
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "host/tables.h"
#include "platform/db/db.h"
#include "platform/text/fields.h"

namespace services {

struct RegisterResult {
  enum Status { Done, Refused, Failed } status = Done;  // Refused: bad input, nothing changed; Failed: the database
  std::string message;                                  // what was done, or why not (one line)
  bool ok() const { return status == Done; }
};

// The last number a chequebook reaches: its counter (BCT.ULT_CHEQUE) is a
// 32-bit whole number in the row and in the column init-db makes, on every
// database, so no form is numbered past it.
constexpr long long kLastChequeForm = std::numeric_limits<decltype(host::BCT_t::ULT_CHEQUE)>::max();

// The chequebook's form that a cheque number of digits names (zeros in front
// are no part of it: "01005" is form 1005); 0 when the number is not all
// digits or names no form a chequebook reaches (past kLastChequeForm).
long long chequebook_form(std::string_view number);

// What holds a cheque number of a paying account: nothing, a bank movement
// (issued, or cancelled: its number stays used), or the void register.
struct NumberUse {
  enum Kind { Free, Held, Voided } kind = Free;
  std::string movement;  // the movement holding it (or the one whose spoiled form it was)
};
// Exact: the number as written (the chequebook's own numbers). Any: a number
// of digits also with or without zeros in front (a number a clerk gives).
enum class NumberForms { Exact, Any };
db::Status number_use(db::Database& database, const std::string& bank, const std::string& account,
                      const std::string& number, NumberUse* use, NumberForms forms = NumberForms::Exact);
// On a database server: the reads of number_use() for this number sent
// ahead, to travel with the next statement that waits.
void number_use_ahead(db::Database& database, const std::string& bank, const std::string& account,
                      const std::string& number, NumberForms forms = NumberForms::Exact);

// A posted movement gets the next number of its account's chequebook; the
// old number goes into the void register as spoiled; the movement and its
// ledger rows carry the new number; amounts stay as they are. The page is then
// printed with the reprint.
RegisterResult reissue(db::Database& database, const std::string& movement, const std::string& reason,
                       const std::string& user);

// Blank forms spoiled in the printer (numbers never used) go into the void
// register; the chequebook passes over them when it reaches them.
RegisterResult void_forms(db::Database& database, const std::string& bank, const std::string& account,
                          const std::vector<std::string>& numbers, const std::string& reason, const std::string& user);

// An issued cheque that will not be paid: one reversing ledger entry dated
// today, the movement marked cancelled, its number in the void register, and
// the orders it paid open to be paid again.
RegisterResult cancel(db::Database& database, const std::string& movement, const std::string& reason,
                      const std::string& user);

// The chequebook of a paying account: its next number (the last used plus
// one). Moving it on (`next` above the current next number, and free: not held
// nor voided) is how a clerk gets past a number another program already used;
// it never moves back. `next` 0 only reads it. *message says where it stands.
RegisterResult chequebook(db::Database& database, const std::string& bank, const std::string& account, long long next);

// One number of the register.
struct RegisterLine {
  enum Kind { Issued, Cancelled, Void, PrintedOnly, Gap } kind = Issued;
  std::string bank, account, cheque;
  std::string movement;  // the movement, or the order of a page printed without posting
  std::string payee;     // as printed on the cheque: the other beneficiary when there is one
  double amount = 0;
  text::Date date = 0;       // issue date; for a voided number the day it was voided
  bool printed = false;      // its number reached paper (journal)
  bool unconfirmed = false;  // printed, but only as handed over: the print system's answer is not known
  std::string reason;        // of a void or a cancellation
  std::string last;          // Gap: the last missing number (cheque is the first)
};

struct RegisterFilter {
  std::string bank, account;    // blank: every one
  text::Date from = 0, to = 0;  // 0: no bound
};

// The register, account by account, in number order, with a Gap line
// between two numbers that do not follow each other.
db::Status cheque_register(db::Database& database, const RegisterFilter& filter, std::vector<RegisterLine>* out);

// The register as a bank's positive-pay list, RFC 4180 CSV (CRLF line ends,
// a header line, fields quoted when they need it), in UTF-8: account, cheque
// number, issue date, amount in whole units, payee as printed, status
// (issued, void, cancelled). Gaps and pages printed without posting are left
// out: they are no cheque of the account.
std::string register_csv(const std::vector<RegisterLine>& lines);

// The register as text for the terminal, one line per number (UTF-8).
std::string register_text(const std::vector<RegisterLine>& lines);

// The payee as the cheque prints it: the name inside "*** " and " **********"
// in a line of 100 positions.
std::string payee_as_printed(std::string_view name);

}  // namespace services
