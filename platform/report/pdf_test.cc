/*
 * Writes small pages to real PDF files in a temporary folder and reads them back with pdftotext
 * and pdfinfo, so both programs must be installed. Items are placed in thousandths of an inch
 * while the tools answer in points, which is why expected positions are multiplied by 0.072. The
 * checks cover the text, the word boxes, the paper sizes and the refusals. One test starts from a
 * page image and compares PDF bytes instead.
 */
#include "platform/report/pdf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "platform/report/layout.h"
#include "platform/report/wmf.h"
#include "testing/files.h"
#include "testing/programs.h"

namespace report {
namespace {

using testing_support::run_program;
using testing_support::TempDir;

// Letter paper in thousandths of an inch: 8500 by 11000 is 612 by 792 points. Turning the page
// swaps the two sizes and leaves the items where they were placed.
Page page_with(std::vector<TextItem> items, bool landscape = false) {
  Page p;
  p.landscape = landscape;
  p.width = landscape ? 11000 : 8500;
  p.height = landscape ? 8500 : 11000;
  p.items = std::move(items);
  return p;
}

// The input is Windows-1252 and the expected text is UTF-8: byte F3 must come back as C3 B3, and
// 80, the euro sign, as E2 82 AC. A hex escape runs on through every hex digit after it, so new
// sample text must not put a letter from A to F right after an accent.
TEST(Pdf, TextReadsBackWithItsAccents) {
  TempDir dir;
  const Page p = page_with({
      place_text(2719, 4115, 0, 0, {"Arial", 8, false, 0, 0}, Align::Left, 0, "Descripci\xF3n", false),
      place_text(906, 656, 5448, 208, {"Times New Roman", 11, true, 0, 0}, Align::Left, 4,
                 "*** JOS\xC9 MU\xD1OZ G\xD3MEZ **********", true),
      place_text(1417, 3802, 0, 0, {"Arial", 8, true, 0, kItalic}, Align::Left, 0, "BANCO DE BOGOT\xC1 \x80 5", false),
  });
  const std::string path = dir.file("p.pdf");
  Status st = write_pdf({p}, path, 1);
  ASSERT_TRUE(st.ok) << st.message;
  auto r = run_program({"pdftotext", "-layout", "-enc", "UTF-8", path, "-"});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_NE(r.output.find("Descripci\xC3\xB3n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("JOS\xC3\x89 MU\xC3\x91OZ G\xC3\x93MEZ"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("BOGOT\xC3\x81 \xE2\x82\xAC 5"), std::string::npos) << r.output;  // the euro sign too
}

// Word boxes from pdftotext -bbox, in points from the top-left corner.
struct Word {
  double x0, y0, x1, y1;
  std::string text;
};
// The exit code is not looked at, so a failed run gives an empty list, and callers check the count
// first. The pattern takes no minus sign: a word pushed past the left or top edge would be missing
// from the list.
std::vector<Word> words(const std::string& pdf) {
  auto r = run_program({"pdftotext", "-bbox", pdf, "-"});
  std::vector<Word> out;
  std::regex re(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  for (std::sregex_iterator it(r.output.begin(), r.output.end(), re), end; it != end; ++it)
    out.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]), (*it)[5]});
  return out;
}

TEST(Pdf, TextStandsWhereThePageModelPutsIt) {
  TempDir dir;
  const TextItem amount =
      place_text(1219, 4271, 927, 124, {"Arial", 8, false, 0, 0}, Align::Right, 60, "1,234,567.00", false);
  const TextItem payee =
      place_text(906, 656, 5448, 208, {"Times New Roman", 11, true, 0, 0}, Align::Left, 4, "PAGUESE", true);
  const std::string path = dir.file("p.pdf");
  ASSERT_TRUE(write_pdf({page_with({amount, payee})}, path, 1).ok);
  auto w = words(path);
  ASSERT_EQ(w.size(), 2u);
  // ASSERT cannot be used in a lambda that returns a value, so a missing word is recorded as a
  // failure and an all-zero box is returned.
  auto find = [&](const std::string& text) {
    for (const Word& x : w)
      if (x.text == text) return x;
    ADD_FAILURE() << text << " not in the PDF";
    return Word{};
  };
  // Within a point (14 thousandths): Helvetica and Times carry the same widths
  // as the faces the page model measured with.
  const Word a = find("1,234,567.00"), b = find("PAGUESE");
  EXPECT_NEAR(a.x0, amount.text_x * 0.072, 1.0);
  // Right-aligned text ends at the right side of its box less the indent: 1219 + 927 - 60 = 2086
  // thousandths, or 150.2 points.
  EXPECT_NEAR(a.x1, (1219 + 927 - 60) * 0.072, 1.0);
  EXPECT_NEAR(b.x0, (906 + 4) * 0.072, 1.0);
  EXPECT_NEAR(b.x1, (payee.text_x + payee.text_width()) * 0.072, 1.0);
  // pdftotext's word box ends at the descent below the baseline, and the
  // baseline stands one ascent below the item's top.
  EXPECT_NEAR(b.y1, (656 + payee.ascent) * 0.072 + 0.217 * 11, 1.0);
  EXPECT_NEAR(a.y1, (4271 + amount.ascent) * 0.072 + 0.212 * 8, 1.0);
}

TEST(Pdf, AnOffsetMovesEveryWordByItAndNothingElse) {
  TempDir dir;
  const Font base{"Arial", 8, false, 0, 0};
  const std::vector<TextItem> items = {
      place_text(1219, 4271, 927, 124, base, Align::Right, 60, "1,234,567.00", false),
      place_text(906, 656, 5448, 208, {"Times New Roman", 11, true, 0, 0}, Align::Left, 4, "PAGUESE A", true),
      place_text(3000, 7000, 0, 0, {"Courier New", 9, false, 0x0000FF, kUnderline}, Align::Left, 0, "ROJO", false),
  };
  // Positive values move right and down: 196.85 is 14.17 points to the right, -118.11 is 8.50
  // points up. The negative offsets are small enough to keep every word on the paper, which
  // words() needs to find it.
  const struct {
    Offset offset;
    bool landscape;
  } cases[] = {{{196.8503937, -118.1102362}, false}, {{-100, 250}, false}, {{0.5, 0.5}, true}};
  for (const auto& c : cases) {
    const std::string plain = dir.file("plain.pdf"), moved = dir.file("moved.pdf");
    ASSERT_TRUE(write_pdf({page_with(items, c.landscape)}, plain, 1).ok);
    ASSERT_TRUE(write_pdf({page_with(items, c.landscape)}, moved, 1, c.offset).ok);
    const auto a = words(plain), b = words(moved);
    // PAGUESE A counts as two words, so three items give four.
    ASSERT_EQ(a.size(), 4u);
    ASSERT_EQ(b.size(), a.size());
    for (size_t i = 0; i < a.size(); ++i) {
      SCOPED_TRACE(a[i].text + " moved by " + std::to_string(c.offset.x) + "," + std::to_string(c.offset.y));
      EXPECT_EQ(b[i].text, a[i].text);
      // To a thousandth of an inch (0.072 points) on every edge of the word.
      EXPECT_NEAR(b[i].x0 - a[i].x0, c.offset.x * 0.072, 0.072);
      EXPECT_NEAR(b[i].x1 - a[i].x1, c.offset.x * 0.072, 0.072);
      EXPECT_NEAR(b[i].y0 - a[i].y0, c.offset.y * 0.072, 0.072);
      EXPECT_NEAR(b[i].y1 - a[i].y1, c.offset.y * 0.072, 0.072);
    }
    // The paper stays the paper.
    auto size = [](const std::string& pdf) {
      auto info = run_program({"pdfinfo", pdf});
      size_t at = info.output.find("Page size:");
      return at == std::string::npos ? std::string() : info.output.substr(at, info.output.find('\n', at) - at);
    };
    EXPECT_EQ(size(moved), size(plain));
    // Two empty strings would also be equal, so one of the sizes is checked for its value.
    EXPECT_NE(size(plain).find(c.landscape ? "792 x 612" : "612 x 792"), std::string::npos) << size(plain);
  }
}

TEST(Pdf, LetterPagesTurnedForLandscapeAndCopiesRepeatTheSet) {
  TempDir dir;
  const TextItem t = place_text(500, 500, 0, 0, {"Arial", 8, false, 0, 0}, Align::Left, 0, "PAGINA", false);
  const std::string path = dir.file("p.pdf");
  ASSERT_TRUE(write_pdf({page_with({t}), page_with({t}, true)}, path, 3).ok);
  // With a page range pdfinfo prints a size for each page, which is what the pattern below reads.
  auto info = run_program({"pdfinfo", "-f", "1", "-l", "6", path});
  ASSERT_EQ(info.exit_code, 0);
  EXPECT_NE(info.output.find("Pages:           6"), std::string::npos) << info.output;
  std::regex re(R"re(Page\s+(\d+) size:\s+([\d.]+) x ([\d.]+) pts)re");
  std::vector<std::string> sizes;
  for (std::sregex_iterator it(info.output.begin(), info.output.end(), re), end; it != end; ++it)
    sizes.push_back((*it)[2].str() + "x" + (*it)[3].str());
  // Collated copies alternate portrait and landscape; three copies of the first page followed by
  // three of the second would give the same count in another order.
  const std::vector<std::string> want = {"612x792", "792x612", "612x792", "792x612", "612x792", "792x612"};
  EXPECT_EQ(sizes, want) << info.output;
}

TEST(Pdf, RefusesNothingToWriteAndAnUnwritablePath) {
  TempDir dir;
  // A set without pages is refused, but a page without items is valid and comes out blank.
  EXPECT_FALSE(write_pdf({}, dir.file("none.pdf"), 1).ok);
  EXPECT_FALSE(write_pdf({page_with({})}, dir.file("missing/dir/p.pdf"), 1).ok);
  EXPECT_TRUE(write_pdf({page_with({})}, dir.file("blank.pdf"), 0).ok);  // a blank page, copies below 1 count as 1
}

TEST(Pdf, PageImageBecomesThePdfOfItsPage) {
  TempDir dir;
  const Page p = page_with({
      place_text(906, 656, 5448, 208, {"Times New Roman", 11, true, 0, 0}, Align::Left, 4,
                 "*** JOS\xC9 MU\xD1OZ G\xD3MEZ **********", true),
      place_text(1417, 3802, 0, 0, {"Arial", 8, false, 0, 0}, Align::Left, 0, "BANCO DE BOGOT\xC1", false),
  });
  const std::string wmf = dir.file("p.wmf");
  ASSERT_TRUE(write_wmf(p, wmf).ok);
  std::string pdf;
  Status st = page_image_pdf(wmf, &pdf);
  ASSERT_TRUE(st.ok) << st.message;
  // The same bytes as the page read back and written to a file.
  Page back;
  ASSERT_TRUE(read_wmf(wmf, back).ok);
  ASSERT_TRUE(write_pdf({back}, dir.file("p.pdf"), 1).ok);
  // This holds only while write_pdf gives the same bytes for the same page; a creation time or
  // random identifier in the output would break it.
  EXPECT_EQ(pdf, testing_support::read_file(dir.file("p.pdf")));
  auto r = run_program({"pdftotext", "-layout", "-enc", "UTF-8", dir.file("p.pdf"), "-"});
  EXPECT_NE(r.output.find("BANCO DE BOGOT\xC3\x81"), std::string::npos) << r.output;

  // Not a page image of ours: refused, nothing made.
  testing_support::write_file(dir.file("x.wmf"), "not a metafile");
  EXPECT_FALSE(page_image_pdf(dir.file("x.wmf"), &pdf).ok);
  EXPECT_FALSE(page_image_pdf(dir.file("missing.wmf"), &pdf).ok);
}

}  // namespace
}  // namespace report
