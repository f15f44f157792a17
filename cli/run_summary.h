// The summary of one `trv07 run`: built from what the run tells as it goes,
// printed on standard error at the end, and written as JSON for scripts
// (--summary FILE; the format is in the README). Every count is this run's
// own, also while other runs write to the same error log. The summary also
// decides the exit status.
#pragma once
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "host/run_events.h"
#include "services/o_correo.h"

namespace cli {

// Exit statuses of `trv07 run`.
inline constexpr int kExitOk = 0;              // answered 1, every delivery succeeded
inline constexpr int kExitNotRun = 1;          // answered anything but 1
inline constexpr int kExitUsage = 2;           // usage error, a database that cannot be used
inline constexpr int kExitDeliveryFailed = 3;  // answered 1, but a delivery or an error row failed

class RunSummary : public host::RunEvents {
 public:
  struct Entry {
    int position = 0;
    std::string consecutive, source, kind;  // UTF-8, as the selection gave them
    bool posted = false;
    int page = 0;                                // the page of the run that shows it; 0 for none
    std::string bank, account, cheque, voucher;  // of the page made
    double amount = 0;
    std::vector<std::string> errors, warnings;  // this entry's error-log rows
    int rows_lost = 0;
    // "posted", "printed" (not posted: the run only prints), "reprinted",
    // "posted-no-page" (committed, but its page could not be made), "failed".
    std::string outcome() const;
  };
  struct Failure {
    std::string what, reason;  // UTF-8
  };

  // `stop_signal` tells whether (and by which signal) the run was asked to stop.
  RunSummary(std::string run_id, std::string user, int selected, std::function<int()> stop_signal);

  // What the run tells.
  bool stop_requested() override;
  void entry_taken(int position, std::string_view consecutive, std::string_view source, std::string_view kind) override;
  void entry_posted() override;
  void page_made(int page, std::string_view bank, std::string_view account, std::string_view cheque,
                 std::string_view voucher, double amount) override;
  void entry_done() override { in_entry_ = false; }
  void batch_over() override {
    if (on_batch_over_) on_batch_over_();
  }
  // Called when the batch has taken its last entry.
  void on_batch_over(std::function<void()> f) { on_batch_over_ = std::move(f); }
  void error_row(std::string_view message, host::RowKind kind, const db::Status& st) override;
  void delivery(host::Delivery kind, std::string_view target, bool ok, std::string_view reason) override;
  void earlier_copy(std::string_view path, bool removed, std::string_view reason) override;

  // What the host knows after the run.
  void finish(int answer, bool database_lost, const services::MailCounts& mail, std::string outbox,
              std::string destination);
  // A failure of the host's own (the summary file, the delivery journal):
  // a delivery that failed.
  void add_failure(std::string what, std::string reason);
  // An e-mail notice not sent on purpose, since its cheque changed before
  // the print job left (UTF-8): not a failure of its own, the withheld
  // print job is.
  void notice_withheld(std::string what, std::string reason);
  // The cheque forms the run's pages need, per paying account (the delivery
  // journal's "01 123-456: 1001 to 1004"); printed in place of the
  // summary's own list of numbers.
  void set_forms(std::vector<std::string> forms) { forms_ = std::move(forms); }
  // Data the run could not take as stored where it writes no error row (a
  // date left blank, a text printed in its closest Windows-1252 form), and
  // lists kept in memory for want of room in a temporary file, one line each
  // (UTF-8): in the summary, not a failure.
  void set_data_warnings(std::vector<std::string> lines) { data_warnings_ = std::move(lines); }

  const std::vector<Entry>& entries() const { return entries_; }
  // Whether the run's pages reached paper: its print job was accepted (a
  // print file written).
  bool reached_paper() const { return print_tried_ && print_ok_; }
  // What stays as it was because the run's pages did not reach paper: the
  // orders it posted with a page keep their cheques pending, for a reprint;
  // the movements it reprinted stay as they were. Both 0 once the job was
  // accepted. (An order posted without its page is counted apart.)
  struct NotOnPaper {
    int posted = 0, reprints = 0;
  };
  NotOnPaper not_on_paper() const;
  int failed_deliveries() const;
  int exit_status() const;
  // A few lines for standard error, each starting "trv07: ".
  void print(std::FILE* out) const;
  std::string json() const;

 private:
  std::function<void()> on_batch_over_;
  struct Totals {
    int posted = 0, printed = 0, reprinted = 0, failed = 0, pages = 0, posted_without_page = 0;
    std::vector<std::string> cheques;  // of the orders' pages made, in page order
  };
  Entry* current();
  Totals totals() const;

  std::string run_id_, user_, started_, finished_;
  int selected_;
  std::function<int()> stop_signal_;
  int signal_ = 0;
  int answer_ = 0;
  bool database_lost_ = false;
  bool in_entry_ = false;
  std::vector<Entry> entries_;
  int error_rows_ = 0, warning_rows_ = 0, rows_lost_ = 0;
  int copies_written_ = 0;
  std::vector<Failure> copy_failures_;
  std::vector<std::string> earlier_removed_;  // copies of an earlier run under the base, removed
  std::vector<Failure> earlier_left_;         // and those left, with why
  std::string index_path_, print_target_;
  bool index_tried_ = false, index_ok_ = false, print_tried_ = false, print_ok_ = false;
  std::string index_reason_, print_reason_;
  std::vector<Failure> notice_failures_;  // notices the run could not hand to the mail service
  std::vector<Failure> notices_withheld_;
  std::vector<Failure> file_failures_;
  std::vector<std::string> forms_;
  std::vector<std::string> data_warnings_;
  services::MailCounts mail_;
  std::string outbox_, destination_;
};

}  // namespace cli
