/*
 * Gathers what happens during one run and turns it into a text report, a JSON document and an exit
 * status. Taking an entry opens it, and the posting, page and error-row calls that follow write to
 * that last entry until the first delivery, or the end of the run, closes it. Outcomes and totals
 * are not stored: they are worked out from the entries each time, so both reports and the exit
 * status agree as long as nothing is recorded between them. finish() should come before the
 * reports, since it brings in the answer, the mail counts, the end time and a last look at the
 * stop signal.
 */
#include "cli/run_summary.h"

#include <csignal>
#include <ctime>
#include <nlohmann/json.hpp>

#include "platform/text/cp1252.h"

namespace cli {
namespace {

// Local time with its offset from UTC. With a four-digit year the text takes 24 characters and the
// terminating null, well inside the 40 of the buffer.
std::string now_text() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S%z", &tm);
  return buf;
}

// A text of the run (Windows-1252, maybe blank-padded) for the summary.
std::string utf8(std::string_view cp1252) { return text::to_utf8(text::rtrim(cp1252)); }

// Only 1 takes the singular, so zero reads "0 entries".
std::string plural(int n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

const char* signal_name(int sig) { return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : ""; }

// True when every number is made of digits and each follows the one before.
bool consecutive(const std::vector<std::string>& numbers) {
  // An empty list passes, and so does a single number. Values are compared, not texts: "0099" and
  // "0100" follow each other, while a repeated number or a gap gives false.
  unsigned long long before = 0;
  for (size_t i = 0; i < numbers.size(); ++i) {
    const std::string& n = numbers[i];
    // This test must come before stoull, which throws on text without digits and on overflow.
    // Eighteen digits always fit in 64 bits.
    if (n.empty() || n.size() > 18 || n.find_first_not_of("0123456789") != std::string::npos) return false;
    unsigned long long v = std::stoull(n);
    if (i > 0 && v != before + 1) return false;
    before = v;
  }
  return true;
}

// Lists at most the first `most` items and counts the rest: seven items with a limit of 5 give
// five names and " and 2 more".
std::string joined(const std::vector<std::string>& items, size_t most) {
  std::string s;
  for (size_t i = 0; i < items.size() && i < most; ++i) s += (i ? ", " : "") + items[i];
  if (items.size() > most) s += " and " + std::to_string(items.size() - most) + " more";
  return s;
}

}  // namespace

// The page decides first, then the posting. An entry just taken has neither and so counts as
// "failed" until page_made() or entry_posted() says otherwise; one that was posted but never got a
// page is kept apart, because its cheque is still owed.
std::string RunSummary::Entry::outcome() const {
  if (page > 0) return posted ? "posted" : source == "MBC" ? "reprinted" : "printed";
  return posted ? "posted-no-page" : "failed";
}

// The start time is taken here, so the object should be built when the run begins. The stop
// function may be empty: the run then counts as never stopped.
RunSummary::RunSummary(std::string run_id, std::string user, int selected, std::function<int()> stop_signal)
    : run_id_(std::move(run_id)),
      user_(std::move(user)),
      started_(now_text()),
      selected_(selected),
      stop_signal_(std::move(stop_signal)) {}

// Null before the first entry and once deliveries have begun, so callers must test it. The pointer
// goes into the vector and is good only until the next entry is added.
RunSummary::Entry* RunSummary::current() { return in_entry_ && !entries_.empty() ? &entries_.back() : nullptr; }

// Keeps the signal as well as answering, because the reports and exit_status() read the kept value
// and do not ask again.
bool RunSummary::stop_requested() {
  if (stop_signal_) signal_ = stop_signal_();
  return signal_ != 0;
}

// The texts are converted and trimmed here, which is why outcome() can compare the source with a
// plain "MBC" even if it came padded with blanks.
void RunSummary::entry_taken(int position, std::string_view consecutive, std::string_view source,
                             std::string_view kind) {
  Entry e;
  e.position = position;
  e.consecutive = utf8(consecutive);
  e.source = utf8(source);
  e.kind = utf8(kind);
  entries_.push_back(std::move(e));
  in_entry_ = true;
}

void RunSummary::entry_posted() {
  if (Entry* e = current()) e->posted = true;
}

// With no entry open the page is dropped silently, so this has to be called before the first
// delivery is reported.
void RunSummary::page_made(int page, std::string_view bank, std::string_view account, std::string_view cheque,
                           std::string_view voucher, double amount) {
  if (Entry* e = current()) {
    e->page = page;
    e->bank = utf8(bank);
    e->account = utf8(account);
    e->cheque = utf8(cheque);
    e->voucher = utf8(voucher);
    e->amount = amount;
  }
}

// A row is counted once for the run: as lost when the write failed, whatever its kind, otherwise
// as a warning or an error. Its text goes to the open entry in every case, so an entry can show an
// error that the written-row counts leave out.
void RunSummary::error_row(std::string_view message, host::RowKind kind, const db::Status& st) {
  Entry* e = current();
  const std::string text = utf8(message);
  if (!st.ok) {
    // Said at once: the row is nowhere else.
    ++rows_lost_;
    if (e) ++e->rows_lost;
    // A row that belongs to no open entry is shown with "-" in place of its number.
    std::fprintf(stderr, "trv07: ERROR ROW NOT WRITTEN for entry %s (%s): %s\n", e ? e->consecutive.c_str() : "-",
                 st.message.c_str(), text.c_str());
    std::fflush(stderr);
  } else if (kind == host::RowKind::Warning) {
    ++warning_rows_;
  } else {
    ++error_rows_;
  }
  if (e) (kind == host::RowKind::Warning ? e->warnings : e->errors).push_back(text);
}

// Any delivery closes the entry in hand, so error rows that come later count for the run but are
// not blamed on the last cheque.
void RunSummary::delivery(host::Delivery kind, std::string_view target, bool ok, std::string_view reason) {
  in_entry_ = false;
  const std::string what = utf8(target), why = utf8(reason);
  switch (kind) {
    case host::Delivery::PageCopy:
      if (ok)
        ++copies_written_;
      else
        copy_failures_.push_back({what, why});
      break;
    case host::Delivery::Index:
      // Tried and ok are kept apart so that an index nobody asked for is not taken for a failed
      // one. Only one result is held: a second report would replace the first. The print job works
      // the same way.
      index_tried_ = true;
      index_ok_ = ok;
      index_path_ = what;
      index_reason_ = why;
      break;
    case host::Delivery::PrintJob:
      print_tried_ = true;
      print_ok_ = ok;
      print_target_ = what;
      print_reason_ = why;
      break;
    case host::Delivery::Notice:
      // Only what went wrong is listed here; the notices that went out are counted from the mail
      // counts given to finish().
      notice_failures_.push_back({what, why});
      break;
  }
}

// An earlier copy that had to be left is reported, but it is not among the failed deliveries and
// does not change the exit status.
void RunSummary::earlier_copy(std::string_view path, bool removed, std::string_view reason) {
  if (removed)
    earlier_removed_.push_back(utf8(path));
  else
    earlier_left_.push_back({utf8(path), utf8(reason)});
}

void RunSummary::finish(int answer, bool database_lost, const services::MailCounts& mail, std::string outbox,
                        std::string destination) {
  in_entry_ = false;
  answer_ = answer;
  database_lost_ = database_lost;
  mail_ = mail;
  outbox_ = std::move(outbox);
  destination_ = std::move(destination);
  finished_ = now_text();
  // Asked once more at the end, so that a stop that came during the deliveries, after the batch
  // last looked, still shows in the reports and the exit status.
  stop_requested();
}

// Each failure added here counts as a failed delivery, so it must be recorded before the exit
// status is taken. The texts are stored as given, without the conversion from Windows-1252.
void RunSummary::add_failure(std::string what, std::string reason) {
  file_failures_.push_back({std::move(what), std::move(reason)});
}

// A withheld notice is listed with its reason but is no failure: failed_deliveries() leaves it
// out.
void RunSummary::notice_withheld(std::string what, std::string reason) {
  notices_withheld_.push_back({std::move(what), std::move(reason)});
}

// The counts overlap, so they need not add up to the entries taken. With one order posted with its
// page, one posted without and one failed, posted is 2, failed is 2, posted_without_page is 1 and
// pages is 1.
RunSummary::Totals RunSummary::totals() const {
  Totals t;
  for (const Entry& e : entries_) {
    const std::string o = e.outcome();
    t.posted += e.posted;
    t.printed += o == "printed";
    t.reprinted += o == "reprinted";
    t.failed += o == "failed" || o == "posted-no-page";
    t.posted_without_page += o == "posted-no-page";
    t.pages += e.page > 0;
    // Reprints are left out, as their numbers would break the range of cheques this run used.
    if (e.page > 0 && o != "reprinted" && !e.cheque.empty()) t.cheques.push_back(e.cheque);
  }
  return t;
}

// All zero once the output reached paper. Otherwise it counts only entries that have a page;
// orders posted without one are reported separately.
RunSummary::NotOnPaper RunSummary::not_on_paper() const {
  NotOnPaper n;
  if (reached_paper()) return n;
  for (const Entry& e : entries_) {
    const std::string o = e.outcome();
    n.posted += o == "posted";
    n.reprints += o == "reprinted";
  }
  return n;
}

int RunSummary::failed_deliveries() const {
  // A posted order whose page could not be made is a delivery that failed:
  // its cheque is still to be printed.
  return totals().posted_without_page + static_cast<int>(copy_failures_.size()) + (index_tried_ && !index_ok_) +
         (print_tried_ && !print_ok_) + static_cast<int>(notice_failures_.size()) + mail_.failed +
         static_cast<int>(file_failures_.size());
}

// The order matters: a stop outranks everything (SIGINT gives 128 + 2 = 130), then an answer other
// than 1, and only then failed deliveries or lost error rows.
int RunSummary::exit_status() const {
  if (signal_ != 0) return 128 + signal_;
  if (answer_ != 1) return kExitNotRun;
  return failed_deliveries() > 0 || rows_lost_ > 0 ? kExitDeliveryFailed : kExitOk;
}

void RunSummary::print(std::FILE* out) const {
  const Totals t = totals();
  const std::vector<std::string>& cheques = t.cheques;
  const int taken = static_cast<int>(entries_.size());
  std::fprintf(out, "trv07: run %s by %s answered %d; %s selected, %d taken\n", run_id_.c_str(), user_.c_str(), answer_,
               plural(selected_, "entry", "entries").c_str(), taken);
  // With 10 entries selected and 4 taken, this reports 6 not taken.
  if (signal_ != 0)
    std::fprintf(out, "trv07: stopped by %s after %s; %d not taken\n", signal_name(signal_),
                 plural(taken, "entry", "entries").c_str(), selected_ - taken);
  if (database_lost_)
    std::fprintf(out, "trv07: the database could no longer be written: the batch stopped after %s\n",
                 plural(taken, "entry", "entries").c_str());
  // A run that was refused before its first entry has no batch to tell about, so the report ends
  // here. If some entries were taken, the rest is printed whatever the answer.
  if (answer_ != 1 && taken == 0) return;
  std::string line = "trv07: " + plural(t.posted, "order posted", "orders posted");
  if (t.printed) line += ", " + plural(t.printed, "order printed without posting", "orders printed without posting");
  line += ", " + plural(t.reprinted, "reprint", "reprints") + ", " + plural(t.failed, "entry failed", "entries failed");
  line += " (" + plural(error_rows_, "error row", "error rows");
  if (warning_rows_) line += " and " + plural(warning_rows_, "warning row", "warning rows");
  line += " in this run's error log";
  if (error_rows_ + warning_rows_ > 0) line += ": trv07 errors --run " + run_id_;
  line += ")";
  std::fprintf(out, "%s\n", line.c_str());
  for (const std::string& w : data_warnings_) std::fprintf(out, "trv07: %s\n", w.c_str());
  if (rows_lost_)
    std::fprintf(out, "trv07: %s could not be written (each is shown above)\n",
                 plural(rows_lost_, "error row", "error rows").c_str());
  for (const std::string& f : forms_)
    std::fprintf(out, "trv07: %s %s\n", reached_paper() ? "cheques printed on forms" : "cheques not printed, forms",
                 f.c_str());
  // The numbers are given here only when no form lines were printed above. An unbroken series is
  // shown as first and last; otherwise up to 50 numbers are listed.
  if (!cheques.empty() && forms_.empty()) {
    if (consecutive(cheques))
      std::fprintf(out, "trv07: cheques printed: %zu, numbers %s to %s\n", cheques.size(), cheques.front().c_str(),
                   cheques.back().c_str());
    else
      std::fprintf(out, "trv07: cheques printed: %zu, numbers %s\n", cheques.size(), joined(cheques, 50).c_str());
  }
  line = "trv07: " + plural(t.pages, "page made", "pages made");
  if (copies_written_ || !copy_failures_.empty() || index_tried_) {
    line += "; " + plural(copies_written_, "page copy", "page copies") + " written";
    if (index_tried_ && index_ok_) line += ", index " + index_path_;
  }
  std::fprintf(out, "%s\n", line.c_str());
  if (const NotOnPaper n = not_on_paper(); n.posted || n.reprints) {
    line = "trv07: not printed:";
    if (n.posted)
      line += " " + plural(n.posted, "cheque posted by this run stays", "cheques posted by this run stay") +
              " pending (trv07 pending lists them)";
    if (n.posted && n.reprints) line += ";";
    if (n.reprints)
      line += " " + plural(n.reprints, "reprinted movement stays", "reprinted movements stay") + " as it was";
    std::fprintf(out, "%s\n", line.c_str());
  }
  if (t.posted_without_page)
    std::fprintf(out, "trv07: %s posted without a page: %s not printed (see the error rows)\n",
                 plural(t.posted_without_page, "order was", "orders were").c_str(),
                 t.posted_without_page == 1 ? "its cheque is" : "their cheques are");
  // Five failures are spelled out and the others only counted, so 7 failed copies give five lines
  // and "and 2 page copies more".
  for (size_t i = 0; i < copy_failures_.size() && i < 5; ++i)
    std::fprintf(out, "trv07: page copy %s failed: %s\n", copy_failures_[i].what.c_str(),
                 copy_failures_[i].reason.c_str());
  if (copy_failures_.size() > 5)
    std::fprintf(out, "trv07: and %zu page copies more failed\n", copy_failures_.size() - 5);
  if (index_tried_ && !index_ok_)
    std::fprintf(out, "trv07: index %s failed: %s\n", index_path_.c_str(), index_reason_.c_str());
  if (!earlier_removed_.empty())
    std::fprintf(out, "trv07: %s of an earlier run under this base removed, beyond this run's last: %s\n",
                 plural(static_cast<int>(earlier_removed_.size()), "page copy", "page copies").c_str(),
                 joined(earlier_removed_, 5).c_str());
  for (const Failure& f : earlier_left_)
    std::fprintf(out, "trv07: %s, named by the earlier index, left: %s\n", f.what.c_str(), f.reason.c_str());
  if (print_tried_) {
    if (print_ok_)
      std::fprintf(out, "trv07: printed: %s\n", print_target_.c_str());
    else
      std::fprintf(out, "trv07: print job to %s failed: %s\n", print_target_.c_str(), print_reason_.c_str());
  }
  // Notices not made and notices withheld are included, so the line also appears when no mail was
  // even tried.
  const int notices = mail_.sent + mail_.written + mail_.drafted + mail_.failed +
                      static_cast<int>(notice_failures_.size() + notices_withheld_.size());
  if (notices > 0) {
    // The failed figure joins mail that could not be delivered with notices that could not be
    // made: 1 and 2 give "3 failed".
    line = "trv07: e-mail notices: " + std::to_string(mail_.sent) + " sent, " + std::to_string(mail_.written) +
           " written to the outbox " + outbox_ + ", " + plural(mail_.drafted, "draft", "drafts") + ", " +
           std::to_string(mail_.failed + static_cast<int>(notice_failures_.size())) + " failed";
    if (mail_.kept) line += " (" + std::to_string(mail_.kept) + " kept in " + outbox_ + "/failed: trv07 resend)";
    if (!notices_withheld_.empty()) line += ", " + std::to_string(notices_withheld_.size()) + " withheld";
    std::fprintf(out, "%s\n", line.c_str());
  }
  for (const Failure& f : notice_failures_)
    std::fprintf(out, "trv07: notice of %s not made: %s\n", f.what.c_str(), f.reason.c_str());
  for (const Failure& f : notices_withheld_)
    std::fprintf(out, "trv07: notice of %s not sent: %s\n", f.what.c_str(), f.reason.c_str());
  for (const Failure& f : file_failures_) std::fprintf(out, "trv07: %s: %s\n", f.what.c_str(), f.reason.c_str());
  const int bad = failed_deliveries();
  if (bad > 0) std::fprintf(out, "trv07: %s failed\n", plural(bad, "delivery", "deliveries").c_str());
}

std::string RunSummary::json() const {
  using json = nlohmann::ordered_json;
  // Started as an array so that a run without entries gives [] and not null; the failure lists
  // below do the same.
  json entries = json::array();
  const Totals t = totals();
  for (const Entry& e : entries_) {
    json j = {{"position", e.position}, {"consecutive", e.consecutive},
              {"source", e.source},     {"kind", e.kind},
              {"outcome", e.outcome()}, {"bank", e.bank},
              {"account", e.account},   {"cheque", e.cheque},
              {"voucher", e.voucher},   {"amount", e.amount},
              {"page", e.page},         {"errors", e.errors},
              {"warnings", e.warnings}, {"error_rows_lost", e.rows_lost}};
    entries.push_back(std::move(j));
  }
  auto failures = [](const std::vector<Failure>& v) {
    json a = json::array();
    for (const Failure& f : v) a.push_back({{"target", f.what}, {"reason", f.reason}});
    return a;
  };
  json j;
  j["run"] = run_id_;
  j["user"] = user_;
  j["started"] = started_;
  j["finished"] = finished_;
  j["destination"] = destination_;
  j["answer"] = answer_;
  // Worked out at this moment: a failure added after this call is missing both here and from the
  // failed count below.
  j["exit_status"] = exit_status();
  // Both arms are wrapped in json because the conditional needs one common type; without a stop
  // the field is null.
  j["stopped_by"] = signal_ ? json(signal_name(signal_)) : json(nullptr);
  j["database_lost"] = database_lost_;
  j["entries"] = std::move(entries);
  j["totals"] = {{"selected", selected_},
                 {"taken", static_cast<int>(entries_.size())},
                 {"not_taken", selected_ - static_cast<int>(entries_.size())},
                 {"posted", t.posted},
                 {"printed_without_posting", t.printed},
                 {"reprinted", t.reprinted},
                 {"failed", t.failed},
                 {"pages", t.pages},
                 {"error_rows", error_rows_},
                 {"warning_rows", warning_rows_},
                 {"error_rows_lost", rows_lost_}};
  j["data_warnings"] = data_warnings_;
  j["cheques"] = {{"count", static_cast<int>(t.cheques.size())},
                  {"first", t.cheques.empty() ? json(nullptr) : json(t.cheques.front())},
                  {"last", t.cheques.empty() ? json(nullptr) : json(t.cheques.back())},
                  {"consecutive", consecutive(t.cheques)},
                  {"numbers", t.cheques}};
  json d;
  d["posted_without_page"] = t.posted_without_page;
  const NotOnPaper n = not_on_paper();
  d["not_on_paper"] = {{"posted", n.posted}, {"reprints", n.reprints}};
  d["page_copies"] = {{"written", copies_written_},
                      {"failed", failures(copy_failures_)},
                      {"earlier_removed", earlier_removed_},
                      {"earlier_left", failures(earlier_left_)}};
  // Null means no index was tried, which a reader can tell from one that failed, with ok false and
  // a reason.
  d["index"] = index_tried_ ? json{{"path", index_path_}, {"ok", index_ok_}, {"reason", index_reason_}} : json(nullptr);
  d["print_job"] =
      print_tried_ ? json{{"target", print_target_}, {"ok", print_ok_}, {"reason", print_reason_}} : json(nullptr);
  d["notices"] = {{"sent", mail_.sent},
                  {"written_to_outbox", mail_.written},
                  {"drafts", mail_.drafted},
                  {"failed", mail_.failed + static_cast<int>(notice_failures_.size())},
                  {"kept_for_resend", mail_.kept},
                  {"outbox", outbox_},
                  {"not_made", failures(notice_failures_)},
                  {"withheld", failures(notices_withheld_)}};
  d["other_failures"] = failures(file_failures_);
  d["failed"] = failed_deliveries();
  j["deliveries"] = std::move(d);
  // Some texts were stored without conversion and may hold bytes that are not UTF-8. The replace
  // handler puts a substitute character there, where the default would throw and lose the whole
  // summary.
  return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace cli
