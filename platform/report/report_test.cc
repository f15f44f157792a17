/*
 * Takes a Report through open, print, end and close, and checks its pages both through the report
 * and as image files on disk. The sink collects or counts finished pages, which shows when a page
 * is handed on and that none is handed on twice. TMPDIR points at the test's own folder
 * throughout, since open() reads it and removes abandoned folders there.
 */
#include "platform/report/report.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/report/font_metrics.h"
#include "platform/report/wmf.h"
#include "testing/files.h"
#include "testing/programs.h"

namespace report {
namespace {

using testing_support::TempDir;

// The name and the amount take values 0 and 1 by their binding; the label takes none, hence -1.
// Amount and label start as copies of name, so they share its font and y position, and only what
// differs is set afterwards.
Layout two_field_layout() {
  Layout l;
  Control name;
  name.item = 2;
  parse_format("s20", name.fmt, name.fmt_len);
  name.x = 100, name.y = 100;
  name.font = {"Arial", 8, false, 0, 0};
  name.binding = 0;
  Control amount = name;
  amount.item = 3;
  parse_format("N15.2B", amount.fmt, amount.fmt_len);
  amount.x = 1000, amount.align = Align::Right, amount.indent = 60, amount.binding = 1;
  Control label = name;
  label.item = 4, label.is_label = true, label.label = "Valor", label.fmt = Format::None, label.binding = -1;
  l.controls = {name, amount, label};
  return l;
}

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    old_tmp_ = old ? old : "";
    ::setenv("TMPDIR", tmp_.path().c_str(), 1);
  }
  void TearDown() override {
    // page_image_base() treats an empty TMPDIR like an unset one, so both are restored as unset.
    if (old_tmp_.empty())
      ::unsetenv("TMPDIR");
    else
      ::setenv("TMPDIR", old_tmp_.c_str(), 1);
  }
  TempDir tmp_;
  std::string old_tmp_;
};

TEST_F(ReportTest, EachBandIsOnePageAndEveryPageReachesTheSinkOnce) {
  Report r(two_field_layout());
  std::vector<std::string> sunk;
  r.set_page_sink([&](const std::string& p) { sunk.push_back(p); });
  EXPECT_FALSE(r.print_band({std::string("A"), 1.0}).ok);  // not open yet
  ASSERT_TRUE(r.open().ok);
  EXPECT_EQ(std::filesystem::path(r.temp_dir()).parent_path(), std::filesystem::path(tmp_.path()));
  EXPECT_TRUE(r.all_pages().empty());

  std::vector<Value> values = {std::string("PRIMERO"), 100.0};
  ASSERT_TRUE(r.print_band(values).ok);
  EXPECT_TRUE(sunk.empty());  // the page is not finished yet
  values = {std::string("SEGUNDO"), 200.0};
  ASSERT_TRUE(r.print_band(values).ok);
  ASSERT_EQ(sunk.size(), 1u);               // printing the next band finished the first page
  values = {std::string("CAMBIADO"), 0.0};  // later changes do not alter a printed page
  r.end_page();
  r.end_page();  // nothing more to finish
  ASSERT_EQ(sunk.size(), 2u);
  EXPECT_EQ(sunk, r.page_files());
  ASSERT_EQ(r.all_pages().size(), 2u);
  // The first page is read back from its image, while the last comes from the model the report
  // still holds, so these checks cover both ways through page().
  EXPECT_EQ(r.all_pages()[0].items[0].text, "PRIMERO");
  EXPECT_EQ(r.all_pages()[1].items[0].text, "SEGUNDO");
  // The amount fills fifteen characters: 200.00 takes six, so nine blanks stand before it.
  EXPECT_EQ(r.all_pages()[1].items[1].text, "         200.00");

  // Each page image holds its page.
  for (size_t i = 0; i < sunk.size(); ++i) {
    Page q;
    ASSERT_TRUE(read_wmf(sunk[i], q).ok) << sunk[i];
    ASSERT_EQ(q.items.size(), r.all_pages()[i].items.size());
    EXPECT_EQ(q.items[0].text, r.all_pages()[i].items[0].text);
  }

  // A third page printed after end_page reaches the sink at the next end_page.
  ASSERT_TRUE(r.print_band(values).ok);
  EXPECT_EQ(sunk.size(), 2u);
  r.end_page();
  EXPECT_EQ(sunk.size(), 3u);
  ASSERT_EQ(r.all_pages()[2].items.size(), 2u);  // the blank amount leaves no item
  EXPECT_EQ(r.all_pages()[2].items[0].text, "CAMBIADO");
  EXPECT_EQ(r.all_pages()[2].items[1].text, "Valor");

  // A copy, because temp_dir() returns a reference to the member that close() empties.
  const std::string dir = r.temp_dir();
  r.close();
  EXPECT_FALSE(std::filesystem::exists(dir));
  for (const std::string& f : sunk) EXPECT_FALSE(std::filesystem::exists(f));
  EXPECT_TRUE(r.all_pages().empty());
}

TEST_F(ReportTest, CloseDropsAnUnfinishedPageAndTheDestructorCleansUp) {
  std::string dir;
  int sunk = 0;
  {
    Report r(two_field_layout());
    r.set_page_sink([&](const std::string&) { ++sunk; });
    ASSERT_TRUE(r.open().ok);
    ASSERT_TRUE(r.print_band({std::string("X"), 1.0}).ok);
    dir = r.temp_dir();
  }
  // The destructor's close() clears the pending mark without calling the sink.
  EXPECT_EQ(sunk, 0);
  EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST_F(ReportTest, FontOverrideReachesEveryItemAndLandscapeTurnsThePage) {
  Report r(two_field_layout());
  // The blanks after the face are trimmed before it is used. The weight of 700 reaches the limit
  // of 600 and gives bold; the italic flag is taken from the same number.
  r.override_font("Times New Roman     ", 10, 0x0000FF, 700 | kItalic);
  r.set_landscape(true);
  ASSERT_TRUE(r.open().ok);
  ASSERT_TRUE(r.print_band({std::string("X"), 1234.0}).ok);
  r.end_page();
  const Page p = r.all_pages().at(0);
  EXPECT_TRUE(p.landscape);
  EXPECT_EQ(p.width, 11000);
  EXPECT_EQ(p.height, 8500);
  ASSERT_EQ(p.items.size(), 3u);
  const Font want{"Times New Roman", 10, true, 0x0000FF, kItalic};
  for (const TextItem& t : p.items) EXPECT_EQ(t.font, want) << t.text;
  EXPECT_EQ(p.items[0].text_x, 104 + 100);  // positions do not change
  // The fit box of the amount is measured in the new font.
  Control amount = r.layout().controls[1];
  // The override was written into the layout itself, so this control already carries the new font
  // and gives the width the page was built with.
  EXPECT_EQ(p.items[1].w, fit_width(amount));
  EXPECT_EQ(p.items[1].text_x + p.items[1].text_width(), 104 + 1000 + fit_width(amount) - 60);

  // A blank face and no size keep each item's own; the style still applies.
  Report keep(two_field_layout());
  // 400 is below 600 and carries no flags, so a bold or italic item would turn regular here.
  keep.override_font("", 0, -1, 400);
  ASSERT_TRUE(keep.open().ok);
  ASSERT_TRUE(keep.print_band({std::string("X"), 1.0}).ok);
  EXPECT_EQ(keep.all_pages()[0].items[0].font, (Font{"Arial", 8, false, 0, 0}));
}

}  // namespace
}  // namespace report
