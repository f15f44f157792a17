// Files written whole or not at all.
#include "platform/files/whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/files/text_file.h"
#include "platform/files/write_all.h"
#include "testing/files.h"

using testing_support::read_file;

// The new content replaces the file only when all of it is written; a
// failure part-way leaves the old file as it was and no part behind, and
// says which file and why, with the errno value as its code.
TEST(WholeFile, ReplacesTheFileOnlyWhenWholeAndNamesItOnFailure) {
  testing_support::TempDir dir;
  const std::string path = dir.file("resumen.json");
  testing_support::write_file(path, "old");
  const mode_t kept = ::umask(0);
  ASSERT_TRUE(files::write_whole(path, "new content").ok);
  ::umask(kept);
  EXPECT_EQ(read_file(path), "new content");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the run's file mode, whatever the umask";

  files::Status failed = files::write_whole(path, [](int fd) {
    EXPECT_EQ(files::write_all(fd, "half of the new"), 0);
    return files::failure(ENOSPC);
  });
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.code, ENOSPC);
  EXPECT_EQ(failed.message, "cannot write " + path + ": No space left on device");
  EXPECT_EQ(read_file(path), "new content");
  EXPECT_EQ(testing_support::files_in(dir.path()).size(), 1u) << "no part left behind";

  const std::string nowhere = dir.file("missing/resumen.json");
  failed = files::write_whole(nowhere, "x", files::Sync::None);
  EXPECT_EQ(failed.code, ENOENT);
  EXPECT_EQ(failed.message, "cannot write " + nowhere + ": No such file or directory");

  // A page copy keeps the text file's own form of a failure: the reason alone.
  files::TextFile page;
  page.set_name(path);
  const files::Status copied = page.copy_to(nowhere);
  EXPECT_EQ(copied.code, ENOENT);
  EXPECT_EQ(copied.message, "No such file or directory");
  ASSERT_TRUE(page.copy_to(dir.file("CH001.wmf")).ok);
  EXPECT_EQ(read_file(dir.file("CH001.wmf")), "new content");
}
