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
  ASSERT_TRUE(a.open(files::Mode::ExclusiveRead).ok);
  // Both openers live in one process and still conflict, because flock ties the lock to each
  // separate open, not to the process.
  EXPECT_FALSE(b.open(files::Mode::ExclusiveRead).ok);
  EXPECT_FALSE(b.open(files::Mode::SharedRead).ok);
  a.close();
  // Closing gave up the exclusive lock, so the same object can come back as a shared reader.
  ASSERT_TRUE(a.open(files::Mode::SharedRead).ok);
  EXPECT_TRUE(b.open(files::Mode::SharedRead).ok) << "shared readers admit each other";
  files::TextFile c;
  c.set_name(path);
  EXPECT_FALSE(c.open(files::Mode::ExclusiveRead).ok) << "but not an exclusive one";
}

TEST(TextFile, LinesEndInCarriageReturnAndLineFeedWithoutTrailingBlanks) {
  testing_support::TempDir dir;
  files::TextFile f;
  f.set_name(dir.file("index.wsy"));
  ASSERT_TRUE(f.create().ok);
  ASSERT_TRUE(f.open(files::Mode::SharedRead).ok);
  f.STRING = "first";
  ASSERT_TRUE(f.append().ok);
  f.STRING = "C:\\TMP\\CH001.wmf";
  ASSERT_TRUE(f.append().ok);
  f.close();
  std::ifstream in(dir.file("index.wsy"), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "first\r\nC:\\TMP\\CH001.wmf\r\n");
  // Opening again starts at offset 0, so the reads below begin with the first line.
  ASSERT_TRUE(f.open(files::Mode::SharedRead).ok);
  ASSERT_TRUE(f.next().ok);
  EXPECT_EQ(f.STRING.clip(), "first");
  ASSERT_TRUE(f.next().ok);
  // Two lines were written, so the third read meets the end of the file and must fail.
  EXPECT_FALSE(f.next().ok);
}

TEST(TextFile, EachThreadHasItsOwnInstanceAndNamesGoOutInUtf8) {
  files::TextFile* mine = &files::thread_text_file();
  files::TextFile* other = nullptr;
  // Joined within the statement, so the pointer is set before it is compared. That thread's
  // instance is gone by then, and only its address is used.
  std::thread([&] { other = &files::thread_text_file(); }).join();
  EXPECT_NE(mine, other);
  EXPECT_EQ(mine, &files::thread_text_file());

  testing_support::TempDir dir;
  files::TextFile f;
  // The literal is split after \xF1 because a hex escape takes every hex digit that follows, and
  // the "a" is one.
  f.set_name(
      dir.file("Pe\xF1"
               "a.syt"));  // Windows-1252 inside the run
  ASSERT_TRUE(f.create().ok);
  EXPECT_TRUE(std::ifstream(dir.file("Pe\xC3\xB1"
                                     "a.syt"))
                  .good())
      << "the file system sees UTF-8";
  // The target name is converted too: the byte F1 must reach the disk as C3 B1.
  ASSERT_TRUE(f.copy_to(dir.file("Copia \xF1.wmf")).ok);
  EXPECT_TRUE(std::ifstream(dir.file("Copia \xC3\xB1.wmf")).good());
}
