/*
 * Checks the page image writer and parser against each other, and the writer's bytes and file
 * handling by themselves. A sample page goes out and comes back field by field, header words are
 * read straight from the bytes, and damaged or foreign input must be refused. The file tests cover
 * the lock, the rewriting of an old image and the file mode, using temporary folders.
 */
#include "platform/report/wmf.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/files/modes.h"
#include "platform/report/layout.h"
#include "testing/files.h"
#include "testing/programs.h"

namespace report {
namespace {

using testing_support::TempDir;

// Each item brings a case of its own: bytes above 0x7F, right alignment, a colour with two styles,
// a struck-out single character. The two sizes are the same sheet turned.
Page sample_page(bool landscape) {
  Page p;
  p.landscape = landscape;
  p.width = landscape ? 11000 : 8500;
  p.height = landscape ? 8500 : 11000;
  p.items.push_back(place_text(906, 656, 5448, 208, {"Times New Roman", 11, true, 0, 0}, Align::Left, 4,
                               "*** JOS\xC9 MU\xD1OZ **********", true));
  p.items.push_back(
      place_text(1219, 4271, 927, 124, {"Arial", 8, false, 0, 0}, Align::Right, 60, "   1,234,567.00", false));
  p.items.push_back(place_text(219, 3979, 0, 0, {"Arial", 9, true, 0x0000FF, kItalic | kUnderline}, Align::Left, 0,
                               "Cuenta Bco. Prov:", false));
  p.items.push_back(
      place_text(2000, 5000, 0, 0, {"Courier New", 10, false, 0, kStrikeout}, Align::Left, 0, "x", false));
  // Repeats the first item's font, so the writer must go back to an object it already made, and
  // has three characters, so its text needs a padding byte.
  p.items.push_back(place_text(906, 700, 5448, 208, {"Times New Roman", 11, true, 0, 0}, Align::Left, 4, "odd", true));
  return p;
}

TEST(Wmf, ReadsBackWhatWasWritten) {
  TempDir dir;
  for (bool landscape : {false, true}) {
    const Page p = sample_page(landscape);
    // Both rounds use the same path, so the second also writes over an existing image.
    const std::string path = dir.file("p.wmf");
    ASSERT_TRUE(write_wmf(p, path).ok);
    Page q;
    Status st = read_wmf(path, q);
    ASSERT_TRUE(st.ok) << st.message;
    EXPECT_EQ(q.width, p.width);
    EXPECT_EQ(q.height, p.height);
    EXPECT_EQ(q.landscape, landscape);
    ASSERT_EQ(q.items.size(), p.items.size());
    for (size_t i = 0; i < p.items.size(); ++i) {
      const TextItem &a = p.items[i], &b = q.items[i];
      EXPECT_EQ(b.text, a.text) << i;
      // text_x is compared and x is not, since the parser sets the box to the text itself and the
      // original alignment box is lost.
      EXPECT_EQ(b.text_x, a.text_x) << i;
      EXPECT_EQ(b.y, a.y) << i;
      EXPECT_EQ(b.ascent, a.ascent) << i;
      EXPECT_EQ(b.advances, a.advances) << i;
      EXPECT_EQ(b.font, a.font) << i;
    }
  }
}

// Reads the bytes without the parser, so that a mistake shared by writer and parser cannot cancel
// out.
TEST(Wmf, HeaderIsAPlaceableMetafileInThousandthsOfAnInch) {
  const std::string b = wmf_bytes(sample_page(false));
  auto u16 = [&](size_t at) { return unsigned(uint8_t(b[at])) | unsigned(uint8_t(b[at + 1])) << 8; };
  EXPECT_EQ(u16(0) | u16(2) << 16, 0x9AC6CDD7u);
  EXPECT_EQ(u16(10), 8500u);   // right
  EXPECT_EQ(u16(12), 11000u);  // bottom
  EXPECT_EQ(u16(14), 1000u);   // units to the inch
  unsigned sum = 0;
  // The ten words before the checksum, at offsets 0 to 18.
  for (size_t k = 0; k < 20; k += 2) sum ^= u16(k);
  EXPECT_EQ(u16(20), sum);
  // Size in the metafile header counts every word after the placeable header.
  EXPECT_EQ((u16(22 + 6) | u16(22 + 8) << 16) * 2, b.size() - 22);
}

TEST(Wmf, RejectsWhatIsNotOurs) {
  Page q;
  EXPECT_FALSE(parse_wmf("", q).ok);
  // Long enough for both headers, so it is the key that fails and not the length.
  EXPECT_FALSE(parse_wmf(std::string(100, 'x'), q).ok);
  const std::string b = wmf_bytes(sample_page(false));
  // The headers are whole here; the failure comes from a record cut short or from the absent end
  // record.
  EXPECT_FALSE(parse_wmf(b.substr(0, b.size() / 2), q).ok);  // cut short
  EXPECT_FALSE(read_wmf("/nonexistent/page.wmf", q).ok);
}

TEST(Wmf, APageWithLinesIsNoPageImage) {
  TempDir dir;
  Page p;
  p.lines.push_back({0, 0, 100, 0, 5, 0});
  EXPECT_FALSE(write_wmf(p, dir.file("lines.wmf")).ok);
  // The refusal must come before the file is opened, or an empty one would be left behind.
  EXPECT_FALSE(std::filesystem::exists(dir.file("lines.wmf")));
}

// The checks run inside the writer's callback, while the lock is held. A flock lock belongs to the
// opened file and not to the process, so a second open in the same process is refused like a
// stranger's.
TEST(Wmf, PageImageIsLockedWhileItIsWritten) {
  TempDir dir;
  const std::string path = dir.file("locked.wmf");
  bool tried = false;
  Status st = write_wmf(sample_page(false), path, [&] {
    tried = true;
    // Another opener asking for the file exclusively is refused meanwhile,
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Leaves only the lambda when it fails; the write around it still finishes.
    ASSERT_GE(fd, 0);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    ::close(fd);
    // and so is a second writer of the same page image.
    EXPECT_FALSE(write_wmf(Page(), path).ok);
  });
  ASSERT_TRUE(st.ok) << st.message;
  // Without this the test would pass even if the callback had never run.
  EXPECT_TRUE(tried);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Succeeds only if the writer let go of the lock when it closed the file.
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);  // free once written
  ::close(fd);
  Page q;
  EXPECT_TRUE(read_wmf(path, q).ok);  // the refused writer did not spoil it
  EXPECT_EQ(q.items.size(), sample_page(false).items.size());
}

TEST(Wmf, RewritingAPageImageLeavesNoTailOfTheOldOne) {
  TempDir dir;
  const std::string path = dir.file("p.wmf");
  ASSERT_TRUE(write_wmf(sample_page(false), path).ok);
  // A page without items gives far fewer bytes than the sample, so leftovers of the first image
  // would show in the comparison.
  Page small;
  ASSERT_TRUE(write_wmf(small, path).ok);
  EXPECT_EQ(testing_support::read_file(path), wmf_bytes(small));
}

// A page image takes the run's file mode whatever the umask, and an old
// image rewritten takes it too.
TEST(Wmf, PageImageTakesTheFileModeWhateverTheUmask) {
  TempDir dir;
  // The modes and the umask hold for the whole process, so both are saved and put back for the
  // tests that follow.
  const files::Modes before = files::modes();
  files::Modes m;
  m.file = 0640;
  files::set_modes(m);
  // 077 would strip the group's read bit from 0640 if the mode were left to the creation of the
  // file.
  const mode_t mask = ::umask(077);
  const std::string fresh = dir.file("fresh.wmf"), old = dir.file("old.wmf");
  testing_support::write_file(old, "an older image");
  ::chmod(old.c_str(), 0666);
  // Only noted here: an assertion at this point could return before the umask and modes are
  // restored.
  const bool written = write_wmf(sample_page(false), fresh).ok && write_wmf(sample_page(false), old).ok;
  ::umask(mask);
  files::set_modes(before);
  ASSERT_TRUE(written);
  for (const std::string& path : {fresh, old}) {
    struct stat sb;
    ASSERT_EQ(::stat(path.c_str(), &sb), 0);
    // The mask 07777 leaves out the file type but keeps the special bits, so an unwanted one fails
    // too.
    EXPECT_EQ(sb.st_mode & 07777, 0640u) << path;
  }
  EXPECT_EQ(testing_support::read_file(old), wmf_bytes(sample_page(false)));
}

}  // namespace
}  // namespace report
