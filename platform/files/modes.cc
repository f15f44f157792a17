#include "platform/files/modes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace files {
namespace {

Modes& current() {
  static Modes m;
  return m;
}

}  // namespace

void set_modes(const Modes& modes) { current() = modes; }

const Modes& modes() { return current(); }

bool parse_file_mode(const std::string& octal, Modes* out) {
  if (octal.empty() || octal.size() > 4) return false;
  mode_t m = 0;
  for (char c : octal) {
    if (c < '0' || c > '7') return false;
    m = m * 8 + static_cast<mode_t>(c - '0');
  }
  if ((m & 0600) != 0600 || m > 0777) return false;  // the owner must read and write what the run writes
  out->file = m;
  out->folder = m | ((m & 0444) >> 2);  // search where reading is allowed
  return true;
}

int open_private_unset(const std::string& path, int flags) {
  return ::open(path.c_str(), flags | O_CREAT | O_CLOEXEC, modes().file);
}

int open_private(const std::string& path, int flags) {
  int fd = open_private_unset(path, flags);
  if (fd >= 0 && ::fchmod(fd, modes().file) != 0) {
    // A file of someone else's that we may write but not change: keep its mode.
  }
  return fd;
}

void set_private_mode(int fd, const struct stat& st) {
  if ((st.st_mode & 07777) != modes().file && ::fchmod(fd, modes().file) != 0) {
    // As open_private(): a file we may write but not change keeps its mode.
  }
}

platform::Status make_folders(const std::string& path) {
  if (path.empty()) return platform::Status::OK();
  std::error_code ec;
  std::filesystem::path p(path), built;
  for (const auto& part : p) {
    built /= part;
    if (std::filesystem::is_directory(built, ec)) continue;
    if (::mkdir(built.c_str(), modes().folder) != 0 && errno != EEXIST) {
      const int e = errno;
      return platform::Status::Error(e, "cannot create the folder " + built.string() + ": " + std::strerror(e));
    }
    ::chmod(built.c_str(), modes().folder);  // the umask does not decide it
  }
  return platform::Status::OK();
}

}  // namespace files
