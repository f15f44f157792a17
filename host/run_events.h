// What a run tells its host while it goes, beside the answer it leaves in
// GLOBALRESPONSE: the entries it takes, what became of each, the rows it
// writes to the error log and the deliveries after the batch. The host
// builds the run's summary from these, and asks the batch to stop between
// entries. Texts are Windows-1252, like every text of the run. Every call has
// a default that does nothing, so a host listens only to what it needs.
#pragma once
#include <string_view>

#include "platform/db/db.h"

namespace host {

// Kind of an error-log row: an error is a failure of its entry; a warning
// (a voucher with more ledger lines than it shows) is not.
enum class RowKind { Error, Warning };

// Deliveries after the batch.
enum class Delivery {
  PageCopy,  // a numbered copy of a page image
  Index,     // the page index
  PrintJob,  // the print job or the print file
  Notice,    // an e-mail notice the run could not hand to the mail service
};

class RunEvents {
 public:
  virtual ~RunEvents() = default;

  // Asked before each entry: true when the batch must take no more entries.
  virtual bool stop_requested() { return false; }

  // An entry of the selection is taken up (position from 1).
  virtual void entry_taken(int position, std::string_view consecutive, std::string_view source, std::string_view kind) {
    (void)position, (void)consecutive, (void)source, (void)kind;
  }
  // The order of the entry in hand was posted and committed.
  virtual void entry_posted() {}
  // A page was made for the entry in hand: its number in the run, the
  // paying account, and the cheque, voucher and amount it shows.
  virtual void page_made(int page, std::string_view bank, std::string_view account, std::string_view cheque,
                         std::string_view voucher, double amount) {
    (void)page, (void)bank, (void)account, (void)cheque, (void)voucher, (void)amount;
  }
  // The entry in hand is done: it failed when it made no page.
  virtual void entry_done() {}
  // The batch has taken its last entry; the pages go out next.
  virtual void batch_over() {}

  // A row for the error log, once its outcome is known: `st` says whether
  // it reached the log.
  virtual void error_row(std::string_view message, RowKind kind, const db::Status& st) {
    (void)message, (void)kind, (void)st;
  }

  // A delivery after the batch: what it was (a path, a job, a recipient),
  // whether it succeeded and, when not, why.
  virtual void delivery(Delivery kind, std::string_view target, bool ok, std::string_view reason) {
    (void)kind, (void)target, (void)ok, (void)reason;
  }
  // A page copy of an earlier run under the same base, which the index this
  // run replaced named beyond this run's last copy: removed, or left (not a
  // page image, or it could not be removed) and why.
  virtual void earlier_copy(std::string_view path, bool removed, std::string_view reason) {
    (void)path, (void)removed, (void)reason;
  }
};

}  // namespace host
