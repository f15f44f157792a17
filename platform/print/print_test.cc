#include "platform/print/print.h"
#include "platform/print/destinations.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/report/layout.h"
#include "testing/files.h"
#include "testing/programs.h"

namespace print {
namespace {

using testing_support::read_file;
using testing_support::run_program;
using testing_support::TempDir;

std::vector<Page> two_pages() {
  std::vector<Page> pages(2);
  pages[0].items.push_back(report::place_text(500, 500, 0, 0, {"Arial", 8, false, 0, 0}, report::Align::Left, 0,
                                              "PRIMERA P\xC1GINA", false));
  pages[1].items.push_back(report::place_text(500, 500, 0, 0, {"Arial", 8, false, 0, 0}, report::Align::Left, 0,
                                              "SEGUNDA P\xC1GINA", false));
  return pages;
}

int pdf_pages(const std::string& pdf) {
  auto r = run_program({"pdfinfo", pdf});
  size_t at = r.output.find("Pages:");
  return r.exit_code == 0 && at != std::string::npos ? std::atoi(r.output.c_str() + at + 6) : -1;
}

TEST(Printer, PrintToFileWritesThePagesAsOftenAsTheCopies) {
  TempDir dir;
  Printer p("Oficina");
  p.set_print_to_file(true);
  p.set_print_file(dir.file("cheques.pdf"));
  p.set_copies(2);
  p.set_spool_dir(dir.file("never-used"));  // the print file wins
  Status st = p.print(two_pages());
  ASSERT_TRUE(st.ok) << st.message;
  EXPECT_EQ(p.last_job(), dir.file("cheques.pdf"));
  EXPECT_EQ(pdf_pages(dir.file("cheques.pdf")), 4);
  auto text = run_program({"pdftotext", "-enc", "UTF-8", dir.file("cheques.pdf"), "-"}).output;
  EXPECT_NE(text.find("SEGUNDA P\xC3\x81GINA"), std::string::npos) << text;

  p.set_print_file("");
  EXPECT_FALSE(p.print(two_pages()).ok);
}

TEST(Printer, SpoolFolderReceivesOneCompleteJob) {
  TempDir dir;
  Printer p("Oficina");
  p.set_spool_dir(dir.path());
  p.set_copies(3);
  Status st = p.print(two_pages());
  ASSERT_TRUE(st.ok) << st.message;
  std::vector<std::string> files;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) files.push_back(e.path().string());
  ASSERT_EQ(files.size(), 1u);  // no half-written file left beside it
  EXPECT_EQ(files[0], p.last_job());
  EXPECT_EQ(std::filesystem::path(files[0]).extension(), ".pdf");
  EXPECT_EQ(pdf_pages(files[0]), 6);

  ASSERT_TRUE(p.print(two_pages()).ok);  // a second job never takes the first one's name
  EXPECT_NE(p.last_job(), files[0]);

  p.set_spool_dir(dir.file("missing"));
  EXPECT_FALSE(p.print(two_pages()).ok);
  // A job that did not go is told by where it was to go.
  EXPECT_EQ(p.destination(), dir.file("missing"));
  EXPECT_EQ(Printer().destination(), "the default printer");
}

TEST(Printer, AJobWithheldAtTheLastMomentLeavesNothingWhereItWouldGo) {
  // The check says no before the pages are drawn, or only once they are:
  // either way no print file, no job file, no half-written file.
  for (int yes_before_no : {0, 1}) {
    SCOPED_TRACE(yes_before_no);
    TempDir dir;
    std::filesystem::create_directory(dir.file("spool"));
    int asked = 0;
    Printer to_file, to_spool;
    to_file.set_print_to_file(true);
    to_file.set_print_file(dir.file("cheques.pdf"));
    to_spool.set_spool_dir(dir.file("spool"));
    for (Printer* p : {&to_file, &to_spool}) {
      p->set_hand_over([&](bool) { return asked++ % 2 < yes_before_no; });
      Status st = p->print(two_pages());
      EXPECT_FALSE(st.ok);
      EXPECT_EQ(st.code, kWithheld) << st.message;
      EXPECT_EQ(p->last_job(), "");
      asked = 0;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() + "/spool"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "only the spool folder";
  }
}

TEST(Printer, NoPagesPrintNothing) {
  TempDir dir;
  Printer p;
  p.set_print_to_file(true);
  p.set_print_file(dir.file("x.pdf"));
  EXPECT_TRUE(p.print({}).ok);
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.pdf")));
}

// A stand-in for lp on PATH: records its arguments one per line and keeps a
// copy of the file it was given; exits with $FAKE_LP_EXIT.
class FakeLp : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string script = dir_.file("lp");
    std::ofstream(script)
        << "#!/bin/sh\n"
           "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$FAKE_LP_DIR/argv\"\n"
           "for a in \"$@\"; do last=\"$a\"; done\n"
           "cp \"$last\" \"$FAKE_LP_DIR/job.pdf\"\n"
           "if [ \"${FAKE_LP_EXIT:-0}\" != 0 ]; then echo 'lp: The printer or class does not exist.' >&2; "
           "exit \"$FAKE_LP_EXIT\"; fi\n"
           "echo 'request id is Oficina-7 (1 file(s))'\n";
    ::chmod(script.c_str(), 0755);
    old_path_ = std::getenv("PATH");
    const char* tmp = std::getenv("TMPDIR");
    old_tmp_ = tmp ? tmp : "";
    ::setenv("PATH", (dir_.path() + ":" + old_path_).c_str(), 1);
    ::setenv("FAKE_LP_DIR", dir_.path().c_str(), 1);
    ::setenv("TMPDIR", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    ::unsetenv("FAKE_LP_DIR");
    ::unsetenv("FAKE_LP_EXIT");
    if (old_tmp_.empty())
      ::unsetenv("TMPDIR");
    else
      ::setenv("TMPDIR", old_tmp_.c_str(), 1);
  }
  std::vector<std::string> argv() {
    std::vector<std::string> out;
    std::istringstream in(read_file(dir_.file("argv")));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  TempDir dir_;
  std::string old_path_, old_tmp_;
};

TEST_F(FakeLp, SubmitsThePdfToCupsWithDeviceCopiesAndLetterPaper) {
  // A device name with blanks and shell characters stays one argument.
  Printer p("Caja 2; rm -rf $HOME");
  p.set_copies(3);
  Status st = p.print(two_pages());
  ASSERT_TRUE(st.ok) << st.message;
  const auto args = argv();
  ASSERT_EQ(args.size(), 7u);
  EXPECT_EQ(args[0], "-d");
  EXPECT_EQ(args[1], "Caja 2; rm -rf $HOME");
  EXPECT_EQ(args[2], "-n");
  EXPECT_EQ(args[3], "3");
  EXPECT_EQ(args[4], "-o");
  EXPECT_EQ(args[5], "media=Letter");
  EXPECT_EQ(pdf_pages(dir_.file("job.pdf")), 2);   // lp makes the copies, the job holds the pages once
  EXPECT_FALSE(std::filesystem::exists(args[6]));  // the temporary job file is gone
  EXPECT_EQ(p.last_job(), "request id is Oficina-7 (1 file(s))");

  Printer dflt;  // no device: lp's default destination
  ASSERT_TRUE(dflt.print(two_pages()).ok);
  EXPECT_EQ(argv().front(), "-n");
}

// The pages of a job that count how often they were drawn, and fail at page
// `fail_at` (from 0) when it is given.
class DrawnPages : public report::PageSource {
 public:
  explicit DrawnPages(int fail_at = -1) : fail_at_(fail_at) {}
  size_t count() const override { return pages_.size(); }
  Status page(size_t i, Page* out) const override {
    ++drawn;
    if (static_cast<int>(i) == fail_at_) return Status::Error("the page cannot be read");
    *out = pages_[i];
    return Status::OK();
  }
  mutable int drawn = 0;

 private:
  std::vector<Page> pages_ = two_pages();
  int fail_at_;
};

// One call of the hand-over check.
struct Call {
  bool leaving;
  int drawn;  // pages drawn by then
  bool left;  // the job had left by then
  bool operator==(const Call&) const = default;
};
void PrintTo(const Call& c, std::ostream* os) {
  *os << "{leaving " << c.leaving << ", drawn " << c.drawn << ", left " << c.left << "}";
}

TEST_F(FakeLp, TheHandOverIsAskedBeforeTheJobIsDrawnAndLastWhenItIsWholeBeforeItLeaves) {
  // Each way a job leaves, with what shows that it left.
  std::filesystem::create_directory(dir_.file("spool"));
  Printer to_file, to_spool, to_lp("Oficina");
  to_file.set_print_to_file(true);
  to_file.set_print_file(dir_.file("cheques.pdf"));
  to_spool.set_spool_dir(dir_.file("spool"));
  const struct {
    const char* way;
    Printer* printer;
    std::function<bool()> left;
  } ways[] = {
      {"print file", &to_file, [&] { return std::filesystem::exists(dir_.file("cheques.pdf")); }},
      {"spool folder", &to_spool,
       [&] {
         // The job, not the file it is written into beside it.
         for (const auto& e : std::filesystem::directory_iterator(dir_.file("spool")))
           if (e.path().filename().string()[0] != '.') return true;
         return false;
       }},
      {"lp", &to_lp, [&] { return std::filesystem::exists(dir_.file("argv")); }},
  };
  for (const auto& w : ways) {
    SCOPED_TRACE(w.way);
    DrawnPages pages;
    const DrawnPages* job = &pages;
    std::vector<Call> calls;
    w.printer->set_hand_over([&](bool leaving) {
      calls.push_back({leaving, job->drawn, w.left()});
      return true;
    });
    Status st = w.printer->print(pages);
    ASSERT_TRUE(st.ok) << st.message;
    EXPECT_TRUE(w.left());
    ASSERT_GE(pages.drawn, 2);
    EXPECT_EQ(calls, (std::vector<Call>{{false, 0, false}, {true, pages.drawn, false}}));

    // A job whose drawing fails gets no last call, and nothing of it leaves.
    std::filesystem::remove(dir_.file("cheques.pdf"));
    std::filesystem::remove(dir_.file("argv"));
    for (const auto& e : std::filesystem::directory_iterator(dir_.file("spool"))) std::filesystem::remove(e.path());
    DrawnPages failing(1);
    job = &failing;
    calls.clear();
    EXPECT_FALSE(w.printer->print(failing).ok);
    EXPECT_EQ(calls, (std::vector<Call>{{false, 0, false}}));
    EXPECT_FALSE(w.left());
  }
}

TEST_F(FakeLp, RefusalOfLpIsReportedWithWhatItSaid) {
  ::setenv("FAKE_LP_EXIT", "1", 1);
  Printer p("NoExiste");
  Status st = p.print(two_pages());
  EXPECT_FALSE(st.ok);
  EXPECT_NE(st.message.find("exit 1"), std::string::npos) << st.message;
  EXPECT_NE(st.message.find("does not exist"), std::string::npos) << st.message;

  p.set_lp_command("trv07-no-such-lp");
  st = p.print(two_pages());
  EXPECT_FALSE(st.ok);
  EXPECT_NE(st.message.find("trv07-no-such-lp"), std::string::npos) << st.message;
}

// A cupsd of the test's own on 127.0.0.1 (scripts/cups-start.sh), with the
// queues "PDF" (the default) and "Oficina" (the cups-pdf driver), whose
// devices are files in the test's folder: a job arrives there as CUPS
// rendered it, so its paper and copies can be read.
class RealCups : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* source = std::getenv("TRV07_SOURCE_DIR");
    if (::geteuid() != 0 || !std::filesystem::exists("/usr/sbin/cupsd") || !source)
      GTEST_SKIP() << "needs root, cupsd and the source tree's scripts";
    ::chmod(dir_.path().c_str(), 0711);  // the filters run as lp and must reach the queue's files
    scripts_ = std::string(source) + "/scripts/";
    auto r = run_program({"bash", scripts_ + "cups-start.sh", dir_.file("cups"), "PDF", "Oficina"});
    ASSERT_EQ(r.exit_code, 0) << r.output << read_file(dir_.file("cups/log/error_log"));
    server_ = r.output.substr(0, r.output.find('\n'));
    ::setenv("CUPS_SERVER", server_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("CUPS_SERVER");
    if (!server_.empty()) run_program({"bash", scripts_ + "cups-stop.sh", dir_.file("cups")});
  }

  // Polls for a condition for at most a minute.
  template <class F>
  static bool wait_for(F done) {
    for (int i = 0; i < 600; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // The job of `queue` as CUPS rendered it, once the file ends with its
  // trailer (a "%%EOF" also stands inside its fonts); "" when it never does.
  std::string job(const std::string& queue) {
    const std::string path = dir_.file("cups/out/" + queue + ".ps");
    std::string ps;
    const bool whole = wait_for([&] {
      ps = read_file(path);
      while (!ps.empty() && (ps.back() == '\n' || ps.back() == '\r' || ps.back() == '\x04')) ps.pop_back();
      return ps.ends_with("%%EOF");
    });
    return whole ? ps : std::string();
  }

  TempDir dir_;
  std::string scripts_, server_;
};

TEST_F(RealCups, JobReachesTheQueueOnLetterPaperWithItsCopies) {
  Printer p("PDF");
  p.set_copies(2);
  Status st = p.print(two_pages());
  ASSERT_TRUE(st.ok) << st.message;
  EXPECT_NE(p.last_job().find("PDF-"), std::string::npos) << p.last_job();
  const std::string ps = job("PDF");
  ASSERT_FALSE(ps.empty()) << read_file(dir_.file("cups/log/error_log"));
  EXPECT_NE(ps.find("%%HiResBoundingBox: 0 0 612.00 792.00"), std::string::npos) << ps.substr(0, 600);
  EXPECT_NE(ps.find("numcopies(2)"), std::string::npos) << ps.substr(0, 600);
  EXPECT_NE(ps.find("%%Pages: 2"), std::string::npos);
}

TEST_F(RealCups, DestinationsAreFoundAsThePrintSystemNamesThem) {
  std::string name;
  ASSERT_TRUE(default_destination(&name).ok);
  EXPECT_EQ(name, "PDF");
  ASSERT_TRUE(find_destination("oficina", &name).ok);
  EXPECT_EQ(name, "Oficina");
  ASSERT_TRUE(resolve_destination("", &name).ok);
  EXPECT_EQ(name, "PDF");
  Status st = find_destination("Caja 2", &name);
  EXPECT_FALSE(st.ok);
  EXPECT_EQ(st.message, "printer \"Caja 2\" is not a destination of the print system");

  // A scheduler that does not answer knows no printer and has no default.
  ::setenv("CUPS_SERVER", ("127.0.0.1:" + std::to_string(testing_support::unused_port())).c_str(), 1);
  EXPECT_FALSE(find_destination("PDF", &name).ok);
  EXPECT_FALSE(default_destination(&name).ok);
}

// The top-left corner of the first word of a PDF's first page, in points.
std::pair<double, double> first_word(const std::string& pdf) {
  const std::string out = run_program({"pdftotext", "-bbox", "-l", "1", pdf, "-"}).output;
  double x = -1, y = -1;
  const size_t at = out.find("<word xMin=\"");
  if (at != std::string::npos) std::sscanf(out.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\"", &x, &y);
  return {x, y};
}

TEST(Preview, TerminalPreviewShowsThePagesAsThePrinterPutsThemOnPaper) {
  TempDir dir;
  std::istringstream in("n\nn\n");
  std::ostringstream out;
  terminal_preview(dir.file("plain.pdf"), in, out)->show({"p1.wmf", "p2.wmf"}, two_pages());
  terminal_preview(dir.file("moved.pdf"), in, out, {196.8503937, -118.1102362})
      ->show({"p1.wmf", "p2.wmf"}, two_pages());
  const auto plain = first_word(dir.file("plain.pdf")), moved = first_word(dir.file("moved.pdf"));
  ASSERT_GT(plain.first, 0);
  EXPECT_NEAR(moved.first - plain.first, 14.1732, 0.072);  // 5 mm; a thousandth of an inch is 0.072 points
  EXPECT_NEAR(moved.second - plain.second, -8.5039, 0.072);
}

TEST(Preview, FixedAnswerCountsWhatItWasShown) {
  FixedPreview yes(true), no(false);
  EXPECT_TRUE(yes.show({"a.wmf", "b.wmf"}, two_pages()));
  EXPECT_EQ(yes.last_page_count(), 2u);
  EXPECT_FALSE(no.show({}, {}));  // no pages: it still answers
  EXPECT_EQ(no.shown(), 1);
  EXPECT_EQ(no.last_page_count(), 0u);
}

TEST(Preview, TerminalWritesThePreviewAndAsks) {
  TempDir dir;
  const std::string pdf = dir.file("preview.pdf");
  struct Case {
    const char* typed;
    bool answer;
  } cases[] = {{"y\n", true},          {"S\n", true}, {"  n\n", false},
               {"maybe\nyes\n", true}, {"", false},   {"x\nx\nx\nx\nx\ny\n", false}};
  for (const Case& c : cases) {
    std::istringstream in(c.typed);
    std::ostringstream out;
    auto preview = terminal_preview(pdf, in, out);
    EXPECT_EQ(preview->show({"p1.wmf", "p2.wmf"}, two_pages()), c.answer) << c.typed;
    EXPECT_NE(out.str().find(pdf), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("[y/n]"), std::string::npos);
  }
  EXPECT_EQ(pdf_pages(pdf), 2);

  std::istringstream in("y\n");
  std::ostringstream out;
  auto empty = terminal_preview(dir.file("none.pdf"), in, out);
  EXPECT_FALSE(empty->show({}, {}));
  EXPECT_NE(out.str().find("no pages"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.file("none.pdf")));
}

}  // namespace
}  // namespace print
