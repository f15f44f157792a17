// The delivery journal (MBCE): what reached paper. One row for every cheque
// page handed to the print system or written to a print file, and for every
// page copy that stands for it; a posted movement whose current cheque number
// has no print row is "pending": posted, never printed.
//
// Texts are the host's Windows-1252, as in the row buffers.
#pragma once
#include <string>
#include <vector>

#include "host/deliveries.h"
#include "host/globals.h"
#include "platform/db/db.h"
#include "platform/text/fields.h"

namespace services {

// The job id of journal rows written just before their job left, until
// the print system's acceptance is known; rows left so belong to a run
// waiting for that answer, or to one that ended in between (their pages may
// be on paper).
inline constexpr const char* kUnconfirmed = "(ENTREGA SIN CONFIRMAR)";

// Where a page went; the journal's MEDIO.
enum class Medium { Printer, PrintFile, PageCopy };
const char* medium_name(Medium m);  // "IMPRESORA", "ARCHIVO", "COPIA"

struct Delivery {
  std::string movement;  // MBC.CNSMBC; blank for an order printed without posting
  std::string order;     // the order or global order of the page (the movement's MCPCNS for a reprint)
  std::string bank, account, cheque;
  int page = 0;
  std::string run, destination;
  Medium medium = Medium::Printer;
  std::string printer, job;  // Printer: the printer and the job id the print system returned
  std::string print_file;    // PrintFile
  std::string page_copy;     // PageCopy
  std::string user;
  bool posted = true;      // false: printed without posting
  bool duplicate = false;  // a second paper of a number already printed
  std::string reason;      // why the duplicate was printed
};

// Records one delivery, stamped with the current date and time.
db::Status record_delivery(db::Database& database, const Delivery& delivery);

// Marks the movement printed (MBC.IMPRESO "1") when it still carries the
// number that reached paper: a movement given a new number meanwhile stays
// unprinted.
db::Status mark_printed(db::Database& database, const std::string& movement, const std::string& cheque);

// *yes when the movement's current cheque number has reached paper (a
// printer or print-file row of the journal).
db::Status reached_paper(db::Database& database, const std::string& movement, bool* yes);

// What a page copy of a run stands for, as the journal names it: the
// movement (blank for a page printed without posting), the order, and the
// voucher number the page shows (the posting's voucher, or the order's own
// when it was printed without posting), and the cheque number it shows.
struct CopiedPage {
  std::string movement, order, voucher, cheque;
};
// The page that `run` copied to `path` (both Windows-1252): *found false when
// the journal has no such copy.
db::Status page_of_copy(db::Database& database, const std::string& run, const std::string& path, CopiedPage* page,
                        bool* found);

// A posted movement whose current number has no print in the journal.
struct PendingCheque {
  std::string movement, bank, account, cheque;
  double amount = 0;
  std::string payee;  // the other beneficiary when there is one, else the supplier's name
  text::Date date = 0;
};
// Every pending movement (cancelled ones excluded), by bank, account and number.
db::Status pending(db::Database& database, std::vector<PendingCheque>* out);

// A reprint of a movement whose current number has already reached paper
// makes a second negotiable cheque with that number: it is let through only
// as a duplicate with a reason (it is then journaled as such). A movement
// selected twice counts the same. A cancelled movement is refused even as a
// duplicate. False with *refusal naming the first movement refused; a
// database error refuses too.
bool reprints_allowed(db::Database& database, const std::vector<host::QGCIG_t>& selection, bool duplicate,
                      const std::string& reason, std::string* refusal);

// The host's recorder of a run's pages: journals the pages of the print job
// when it is handed over (hand_over(), asked by the printer), confirms them
// when the print system accepted the job (printed(), which marks their
// movements printed), journals every page copy, and warns with an error-log
// row when a page printed without posting carries a number already held on
// its account. A job must be handed over through hand_over() before
// printed(): one that was not is said as a failure, its pages unjournaled.
class Journal : public host::Deliveries {
 public:
  struct Settings {
    std::string run, user, destination;
    std::string duplicate_reason;  // the reason given for reprinting cheques already on paper
  };
  Journal(db::Database& database, Settings settings);

  void page_made(const Page& page) override;
  void page_copied(int number, const std::string& path) override;
  void printed(const std::string& printer, bool to_file, const std::string& job) override;

  // Asked just before the print job leaves the program, since the preview
  // may have waited for the clerk meanwhile: each page's movement must still
  // be as its page shows it (not cancelled, its number not replaced), and a
  // cheque that was not on paper when its page was made must not have
  // reached paper since, printed by another run. A run that prints
  // duplicates on purpose journals such a page as a duplicate instead. False,
  // with *refusal naming the first page that must not go (UTF-8).
  bool may_hand_over(std::string* refusal);
  // The printer's hand-over check (print::Printer::set_hand_over), asked
  // before the job is drawn and again, `leaving`, once it is drawn whole and
  // about to leave. Each call is may_hand_over(); the last one also claims
  // the job's pages: journals them as unconfirmed (TRABAJO kUnconfirmed), in
  // one transaction with that check holding the chequebook rows of the
  // pages' accounts, so that of two runs about to print one cheque the
  // second sees the first's rows.
  // A run killed between the hand-over and its journal rows thus never
  // leaves cheques on paper listed as pending, to be printed again; one
  // killed while drawing its job, or a job that failed or was withheld
  // before it left, leaves its cheques pending.
  // printed() confirms the rows; withdrawn() removes them when the job did
  // not go. False, with *refusal, when the job must not go.
  bool hand_over(bool leaving, const std::string& printer, bool to_file, const std::string& print_file,
                 std::string* refusal);
  void withdrawn();
  // Whether the e-mail notice attaching the page copy `attachment` is not to
  // be sent: the hand-over check withheld the job and found the page's
  // cheque cancelled, given a new number, or on paper through another run,
  // so the notice would announce a cheque that does not come from this run.
  // True with *what naming the cheque and *why (UTF-8); a notice of a cheque
  // found as it was follows the unprinted job's rule and goes.
  bool withholds_notice(const std::string& attachment, std::string* what, std::string* why) const;

  // The cheque forms the run's pages need, in page order, per account:
  // "01 123-456: 1001 to 1004" or "01 123-456: first 1001, last 1007: 1001,
  // 1003, 1007". Empty when no page was made.
  std::vector<std::string> forms() const;
  // Journal rows that could not be written, with the reason.
  const std::vector<std::string>& failures() const { return failures_; }

 private:
  struct Made {
    Page page;
    std::string movement;  // the movement of the page ("" without posting)
    std::string order;
    bool duplicate = false;
    std::string copy;     // the page copy that stands for it, when one was written
    std::string changed;  // why the last hand-over check found its cheque changed (UTF-8)
  };
  Delivery base(const Made& m) const;
  bool claim(const std::string& printer, bool to_file, const std::string& print_file, std::string* refusal);
  void record(const Delivery& d);

  db::Database& db_;
  Settings settings_;
  std::vector<Made> pages_;
  std::vector<std::string> failures_;
  bool claimed_ = false;
  bool any_changed_ = false;  // the last hand-over check found some page's cheque changed
};

// The cheque numbers as the clerk loads forms: "1001 to 1004" when they
// follow each other, else the first, the last and the list: "first 1001,
// last 1007: 1001, 1003, 1007".
std::string form_numbers(const std::vector<std::string>& cheques);

}  // namespace services
