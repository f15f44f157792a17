/*
 * Checks how a selection is read, from single command-line entries and from files: the defaults
 * for omitted parts, the accepted separators, and the refusals. The file tests write a file into a
 * temporary folder, read it back and compare the entries or the exact error text, so rewording
 * those messages breaks them.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "cli/selection.h"
#include "testing/fixture.h"

TEST(Selection, EntriesOnTheCommandLine) {
  // Omitted parts take their defaults: "OP-1" alone becomes source CIG and kind N.
  const struct {
    const char* entry;
    const char *cns, *source, *kind;
  } ok[] = {{"OP-1", "OP-1", "CIG", "N"}, {"MB-9:MBC", "MB-9", "MBC", "N"}, {"OG-1:CIG:G", "OG-1", "CIG", "G"}};
  for (const auto& c : ok) {
    host::QGCIG_t e;
    std::string err;
    ASSERT_TRUE(cli::parse_entry(c.entry, &e, &err)) << c.entry << ": " << err;
    EXPECT_EQ(e.CNS.view(), c.cns) << c.entry;
    EXPECT_EQ(e.FUENTE.view(), c.source) << c.entry;
    EXPECT_EQ(e.TIPO.view(), c.kind) << c.entry;
  }
  // A source is CIG or MBC as written: any other would be taken for a payment order.
  const std::string bads[] = {"", ":MBC", "A:B:CD", std::string(41, 'x'), "OP-1:mbc", "OP-1:XYZ"};
  // The first two have an empty consecutive, "A:B:CD" fails on its two-character kind before its
  // source is looked at, and 41 characters are one over the limit.
  for (const std::string& bad : bads) {
    host::QGCIG_t e;
    std::string err;
    EXPECT_FALSE(cli::parse_entry(bad, &e, &err)) << bad;
    EXPECT_FALSE(err.empty());
  }
}

TEST(Selection, FileNamesTheBadLine) {
  testing_support::TempDir dir;
  std::string path = dir.file("sel.tsv");
  // Comment and blank lines count too, so the line with four fields is number 5. The temporary
  // stream closes at the end of the statement, which puts the text on disk before it is read.
  std::ofstream(path) << "# orders of today\nOP-1\tCIG\tN\n\nMB-9\tMBC # reprint\nOG-1\tCIG\tG\textra\n";
  std::vector<host::QGCIG_t> sel;
  std::string err;
  EXPECT_FALSE(cli::read_selection(path, &sel, &err));
  EXPECT_EQ(err, path + ":5: more than three fields (consecutive, source, kind)");
  std::ofstream(path) << "OP-1\tCIG\tN\nMB-9\tMBC\n";
  // read_selection appends, and the failed read has already left OP-1 and MB-9 in the list.
  sel.clear();
  ASSERT_TRUE(cli::read_selection(path, &sel, &err)) << err;
  ASSERT_EQ(sel.size(), 2u);
  EXPECT_EQ(sel[1].FUENTE.view(), "MBC");
  EXPECT_FALSE(cli::read_selection(dir.file("none"), &sel, &err));
}

TEST(Selection, FieldsAreSeparatedByTabsOrRunsOfBlanks) {
  testing_support::TempDir dir;
  std::string path = dir.file("sel.txt");
  // Covers leading blanks, a CRLF line end, mixed tabs and blanks, and a comment after the fields.
  std::ofstream(path) << "OP-1 CIG N\n  MB-9   MBC\r\nOG-1\t \tCIG \tG  # global\nOP-2\n";
  std::vector<host::QGCIG_t> sel;
  std::string err;
  ASSERT_TRUE(cli::read_selection(path, &sel, &err)) << err;
  ASSERT_EQ(sel.size(), 4u);
  const char* want[][3] = {{"OP-1", "CIG", "N"}, {"MB-9", "MBC", "N"}, {"OG-1", "CIG", "G"}, {"OP-2", "CIG", "N"}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(sel[i].CNS.view(), want[i][0]) << i;
    EXPECT_EQ(sel[i].FUENTE.view(), want[i][1]) << i;
    EXPECT_EQ(sel[i].TIPO.view(), want[i][2]) << i;
  }
  std::ofstream(path) << "OP-1 CIG N\nOP 2 CIG N\n";
  EXPECT_FALSE(cli::read_selection(path, &sel, &err));
  EXPECT_EQ(err, path + ":2: more than three fields (consecutive, source, kind)");
  // A consecutive with a blank in it is not read as a consecutive and a source.
  std::ofstream(path) << "OP-1 CIG N\nOP 2\n";
  EXPECT_FALSE(cli::read_selection(path, &sel, &err));
  EXPECT_EQ(err, path + ":2: the source \"2\" is neither CIG (a payment order) nor MBC (an issued cheque to reprint)");
}
