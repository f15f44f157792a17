// Files of a test: a temporary folder of its own, and whole-file reads and
// writes.
#pragma once
#include <string>
#include <vector>

namespace testing_support {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // The path of `name` inside the folder.
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The file's bytes; empty when it cannot be read.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data);
// Regular files in `dir` whose names end in `suffix`, sorted by name.
std::vector<std::string> files_in(const std::string& dir, const std::string& suffix = "");

}  // namespace testing_support
