// The text work file: its access modes between openers, lines, copies.
#include "platform/files/text_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "testing/fixture.h"

TEST(TextFile, ExclusiveReadExcludesEveryOtherOpener) {
  testing_support::TempDir dir;
  std::string path = dir.file("page.wmf");
  std::ofstream(path) << "x";
  files::TextFile a, b;
  a.set_name(path);
  b.set_name(path);
  ASSERT_EQ(a.open(files::Mode::ExclusiveRead), 0);
  EXPECT_NE(b.open(files::Mode::ExclusiveRead), 0);
  EXPECT_NE(b.open(files::Mode::SharedRead), 0);
  a.close();
  ASSERT_EQ(a.open(files::Mode::SharedRead), 0);
  EXPECT_EQ(b.open(files::Mode::SharedRead), 0) << "shared readers admit each other";
  files::TextFile c;
  c.set_name(path);
  EXPECT_NE(c.open(files::Mode::ExclusiveRead), 0) << "but not an exclusive one";
}

TEST(TextFile, LinesEndInCarriageReturnAndLineFeedWithoutTrailingBlanks) {
  testing_support::TempDir dir;
  files::TextFile f;
  f.set_name(dir.file("index.wsy"));
  ASSERT_EQ(f.create(), 0);
  ASSERT_EQ(f.open(files::Mode::SharedRead), 0);
  f.STRING = "first";
  ASSERT_EQ(f.append(), 0);
  f.STRING = "C:\\TMP\\CH001.wmf";
  ASSERT_EQ(f.append(), 0);
  f.close();
  std::ifstream in(dir.file("index.wsy"), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "first\r\nC:\\TMP\\CH001.wmf\r\n");
  ASSERT_EQ(f.open(files::Mode::SharedRead), 0);
  ASSERT_EQ(f.next(), 0);
  EXPECT_EQ(f.STRING.clip(), "first");
  ASSERT_EQ(f.next(), 0);
  EXPECT_NE(f.next(), 0);
}

TEST(TextFile, EachThreadHasItsOwnInstanceAndNamesGoOutInUtf8) {
  files::TextFile* mine = &files::thread_text_file();
  files::TextFile* other = nullptr;
  std::thread([&] { other = &files::thread_text_file(); }).join();
  EXPECT_NE(mine, other);
  EXPECT_EQ(mine, &files::thread_text_file());

  testing_support::TempDir dir;
  files::TextFile f;
  f.set_name(
      dir.file("Pe\xF1"
               "a.syt"));  // Windows-1252 inside the run
  ASSERT_EQ(f.create(), 0);
  EXPECT_TRUE(std::ifstream(dir.file("Pe\xC3\xB1"
                                     "a.syt"))
                  .good())
      << "the file system sees UTF-8";
  ASSERT_EQ(f.copy_to(dir.file("Copia \xF1.wmf")), 0);
  EXPECT_TRUE(std::ifstream(dir.file("Copia \xC3\xB1.wmf")).good());
}
