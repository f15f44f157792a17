// The printer and the preview of printed pages.
//
// A Printer has the properties the run sets (device name, print to file,
// print-file name, copies) and prints a set of pages: into the print file as
// PDF when printing to file; else, when the host gives it a spool folder, as
// a PDF job file written there; else through CUPS (`lp`, arguments passed as
// an argv array, never through a shell).
//
// A Preview shows the page images and answers whether to print them.
#pragma once
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "platform/report/page.h"

namespace print {

using report::Offset;
using report::Page;
using report::Status;

// The code of print()'s status when the job was withheld by the hand-over
// check: nothing left the program, and nothing failed.
inline constexpr int kWithheld = 1;

class Printer {
 public:
  explicit Printer(std::string device_name = "") : device_(std::move(device_name)) {}

  const std::string& device_name() const { return device_; }
  void set_device_name(std::string name) { device_ = std::move(name); }
  bool print_to_file() const { return to_file_; }
  void set_print_to_file(bool on) { to_file_ = on; }
  const std::string& print_file() const { return file_; }
  void set_print_file(std::string path) { file_ = std::move(path); }
  int copies() const { return copies_; }
  void set_copies(int n) { copies_ = n < 1 ? 1 : n; }

  // Jobs go into this folder instead of CUPS when it is set (print to file
  // still wins).
  const std::string& spool_dir() const { return spool_; }
  void set_spool_dir(std::string dir) { spool_ = std::move(dir); }
  // Moves everything printed to meet the printer's pre-printed forms; the
  // pages themselves do not change.
  Offset offset() const { return offset_; }
  void set_offset(Offset offset) { offset_ = offset; }
  // The CUPS submit command, looked up on PATH ("lp").
  void set_lp_command(std::string cmd) { lp_ = std::move(cmd); }
  // The hand-over check of each job, asked twice: before the pages are drawn
  // (`leaving` false), and once the job is drawn whole, at the last moment
  // before it leaves the program (`leaving` true: just before the print file
  // is put in place, the job file put into the spool folder, lp started).
  // The last call is made only for a job that will leave unless putting it
  // in place or lp then fails; a job whose drawing failed gets no last call.
  // false withholds the job, and print() answers kWithheld. None set: every
  // job goes.
  void set_hand_over(std::function<bool(bool leaving)> may_go) { may_go_ = std::move(may_go); }

  // Prints the pages, `copies` times, taking them one at a time. No pages:
  // nothing is printed.
  Status print(const report::PageSource& pages);
  Status print(const std::vector<Page>& pages) { return print(report::PageList(pages)); }

  // Where the last job went: the print file, the job file, or lp's answer.
  const std::string& last_job() const { return last_job_; }
  // Where a job goes, for the clerk: the print file, the spool folder, the
  // printer named, or "the default printer".
  std::string destination() const;

 private:
  Status submit_lp(const std::string& pdf);
  bool may_go(bool leaving) const { return !may_go_ || may_go_(leaving); }

  std::string device_;
  bool to_file_ = false;
  std::string file_;
  int copies_ = 1;
  Offset offset_;
  std::string spool_;
  std::string lp_ = "lp";
  std::string last_job_;
  std::function<bool(bool)> may_go_;
};

// The print system's queues (`lpstat -e`), in its order; none when CUPS is
// not there.
std::vector<std::string> queues();

class Preview {
 public:
  virtual ~Preview() = default;
  // Shows the pages (their image files, and the pages themselves one at a
  // time, in page order) and returns true when the user asks to print them.
  // Works with no pages.
  virtual bool show(const std::vector<std::string>& page_images, const report::PageSource& pages) = 0;
  bool show(const std::vector<std::string>& page_images, const std::vector<Page>& pages) {
    return show(page_images, report::PageList(pages));
  }
};

// Answers without asking (for --print / --no-print and tests), and counts
// what it was shown.
class FixedPreview : public Preview {
 public:
  explicit FixedPreview(bool answer) : answer_(answer) {}
  using Preview::show;
  bool show(const std::vector<std::string>& page_images, const report::PageSource& pages) override;
  int shown() const { return shown_; }
  size_t last_page_count() const { return last_pages_; }

 private:
  bool answer_;
  int shown_ = 0;
  size_t last_pages_ = 0;
};

// Writes the pages to a preview PDF at `pdf_path`, moved by the printer's
// `offset` as they would be printed, names it on `out` and asks on `in`
// whether to print (y/s for yes, n for no; end of input is no).
// With no pages there is nothing to show: it says so and answers no.
// `given_up`, when set, is asked before each question: true answers no
// without asking (the clerk's program was told to stop meanwhile).
std::unique_ptr<Preview> terminal_preview(std::string pdf_path, std::istream& in, std::ostream& out, Offset offset = {},
                                          std::function<bool()> given_up = {});

}  // namespace print
