/*
 * Draws pages into a PDF and delivers it by the first route that applies: print file, spool
 * folder, then lp. On each route the hand-over check comes first, then write_pdf, then the check
 * again, then the step that lets the job go; the first failure ends the job and removes its
 * working file. The previews draw through the same write_pdf, but only return an answer, leaving
 * the printing to the caller. queues() stands apart and shares no state with Printer.
 */
#include "platform/print/print.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <istream>
#include <ostream>

#include "platform/report/pdf.h"

extern char** environ;

namespace print {

namespace {

// A TMPDIR that is set but empty counts as unset.
std::string temp_dir() {
  const char* t = std::getenv("TMPDIR");
  return t && *t ? t : "/tmp";
}

// A job file name no other job of this or another process takes.
std::string job_name() {
  // The time stamp repeats within a second, so the process id separates programs and this counter
  // separates jobs of one program: process 4242 ends its names in -4242-0.pdf, then -4242-1.pdf.
  static std::atomic<unsigned> seq{0};
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  char name[96];
  std::snprintf(name, sizeof name, "trv07-%s-%ld-%u.pdf", stamp, long(::getpid()), seq++);
  return name;
}

}  // namespace

// Tests the settings in the same order as print(); a route added to one must be added to the
// other, or the clerk is told the wrong place.
std::string Printer::destination() const {
  if (to_file_) return file_;
  if (!spool_.empty()) return spool_;
  return device_.empty() ? "the default printer" : device_;
}

Status Printer::print(const report::PageSource& pages) {
  // Cleared before anything can fail, so a job that did not go never shows the previous job's
  // place.
  last_job_.clear();
  if (pages.count() == 0) return Status::OK();
  const Status withheld = Status::Error(kWithheld, "the job was withheld: nothing was printed");
  if (!may_go(false)) return withheld;
  // The print file and a job file are written under a name of their own and
  // put in place only when whole, so that neither a half-written job nor one
  // withheld at the last moment ever stands where the job belongs.
  auto put_in_place = [&](const std::string& part, const std::string& target, const std::string& where) {
    // Copies are repeated inside the PDF here, as nothing later multiplies them: 2 pages at 3
    // copies give 6. In the loop below `part` is longer than `target`, so each replacement
    // shortens the message and the loop ends.
    Status st = report::write_pdf(pages, part, copies_, offset_);
    // Its failure names the job's own place.
    for (size_t at; !st.ok && (at = st.message.find(part)) != std::string::npos;)
      st.message.replace(at, part.size(), target);
    if (st.ok && !may_go(true)) st = withheld;
    // Both names lie in one folder, hence on one file system, where rename swaps the file in as a
    // single step and replaces an older print file.
    if (st.ok && ::rename(part.c_str(), target.c_str()) != 0)
      st = Status::Error("cannot put the print job into " + where + ": " + std::strerror(errno));
    if (!st.ok) {
      ::unlink(part.c_str());
      return st;
    }
    last_job_ = target;
    return st;
  };
  if (to_file_) {
    if (file_.empty()) return Status::Error("printing to file without a print-file name");
    return put_in_place(file_ + "." + std::to_string(::getpid()) + ".part", file_, file_);
  }
  if (!spool_.empty()) {
    // Whoever watches the folder never takes a half-written job.
    const std::string name = job_name();
    return put_in_place(spool_ + "/." + name + ".part", spool_ + "/" + name, spool_);
  }
  std::string pdf = temp_dir() + "/trv07-print-XXXXXX.pdf";
  // The 4 is the length of ".pdf", which follows the X's; mkstemps writes the chosen name back
  // into `pdf`, and write_pdf then opens it by that name.
  int fd = ::mkstemps(pdf.data(), 4);
  if (fd < 0) return Status::Error("cannot create a print job in " + temp_dir() + ": " + std::strerror(errno));
  ::close(fd);
  Status st = report::write_pdf(pages, pdf, 1, offset_);  // lp makes the copies
  if (st.ok && !may_go(true)) st = withheld;
  // submit_lp returns only after lp has exited, so the unlink below cannot take the file away
  // while lp reads it.
  if (st.ok) st = submit_lp(pdf);
  ::unlink(pdf.c_str());
  return st;
}

Status Printer::submit_lp(const std::string& pdf) {
  std::vector<std::string> args = {lp_};
  if (!device_.empty()) args.insert(args.end(), {"-d", device_});
  args.insert(args.end(), {"-n", std::to_string(copies_), "-o", "media=Letter", pdf});
  std::vector<char*> argv;
  // These pointers reach into the strings of `args`, which must stay unchanged until the spawn;
  // the closing null ends the list.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  // Close-on-exec keeps lp from inheriting the pipe's own descriptors; the copies made by dup2 as
  // its output and error stream do stay open.
  if (::pipe2(out, O_CLOEXEC) != 0) return Status::Error(std::string("cannot run lp: ") + std::strerror(errno));
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, out[1], 2);
  pid_t pid;
  int rc = ::posix_spawnp(&pid, lp_.c_str(), &fa, nullptr, argv.data(), environ);
  // The parent's write end is closed next; while it was open, the read loop would never see the
  // end of lp's output.
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  // posix_spawnp returns the error number itself, so `rc` is used here and not errno.
  if (rc != 0) {
    ::close(out[0]);
    return Status::Error("cannot run " + lp_ + ": " + std::strerror(rc));
  }
  std::string said;
  char buf[512];
  // Reads to the end before waiting: an lp that filled the pipe would block, and waiting for it
  // first would hang both.
  for (;;) {
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    said.append(buf, size_t(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string how = WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status)) : "killed";
    return Status::Error(lp_ + " failed (" + how + ")" + (said.empty() ? "" : ": " + said));
  }
  last_job_ = said;
  return Status::OK();
}

bool FixedPreview::show(const std::vector<std::string>& page_images, const report::PageSource& pages) {
  ++shown_;
  // The images decide the count when there are some; otherwise the page source is asked.
  last_pages_ = page_images.empty() ? pages.count() : page_images.size();
  return answer_;
}

namespace {

// Keeps references to both streams, so they must outlive the preview. The using line keeps the
// overload for a page vector visible, which the override would otherwise hide.
class TerminalPreview : public Preview {
 public:
  TerminalPreview(std::string path, std::istream& in, std::ostream& out, Offset offset, std::function<bool()> given_up)
      : path_(std::move(path)), in_(in), out_(out), offset_(offset), given_up_(std::move(given_up)) {}

  using Preview::show;
  bool show(const std::vector<std::string>& page_images, const report::PageSource& pages) override {
    if (pages.count() == 0) {
      out_ << "Preview: no pages to show; nothing to print.\n";
      return false;
    }
    // One copy is enough to look at. A failed write is reported, yet the question still follows.
    Status st = report::write_pdf(pages, path_, 1, offset_);
    if (st.ok)
      out_ << "Preview: " << pages.count() << " page(s) in " << path_ << "\n";
    else
      out_ << "Preview: " << st.message << " (" << page_images.size() << " page image(s) written)\n";
    // At most five questions, so input that never answers cannot loop forever; blank or unclear
    // lines use up a try.
    for (int tries = 0; tries < 5; ++tries) {
      if (given_up_ && given_up_()) return false;
      out_ << "Print them? [y/n] " << std::flush;
      std::string line;
      if (!std::getline(in_, line)) {
        out_ << "\n";
        return false;
      }
      // Only the first non-blank character counts: "  n" is no, "yes" is yes, and "maybe" asks
      // again.
      size_t i = line.find_first_not_of(" \t\r");
      char c = i == std::string::npos ? '\0' : line[i];
      if (c == 'y' || c == 'Y' || c == 's' || c == 'S') return true;
      if (c == 'n' || c == 'N') return false;
    }
    return false;
  }

 private:
  std::string path_;
  std::istream& in_;
  std::ostream& out_;
  Offset offset_;
  std::function<bool()> given_up_;
};

}  // namespace

std::unique_ptr<Preview> terminal_preview(std::string pdf_path, std::istream& in, std::ostream& out, Offset offset,
                                          std::function<bool()> given_up) {
  return std::make_unique<TerminalPreview>(std::move(pdf_path), in, out, offset, std::move(given_up));
}

}  // namespace print

namespace print {

std::vector<std::string> queues() {
  std::vector<std::string> out;
  // When lpstat is missing the shell's complaint is discarded and no line arrives, so the list
  // comes back empty.
  FILE* p = ::popen("lpstat -e 2>/dev/null", "r");
  if (!p) return out;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    std::string name(line);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r' || name.back() == ' ')) name.pop_back();
    if (!name.empty()) out.push_back(name);
  }
  ::pclose(p);
  return out;
}

}  // namespace print
