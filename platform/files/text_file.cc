/*
 * Works on one named file either through an open descriptor, for locked line reading and
 * appending, or by path, for whole-file steps. The descriptor that open() takes holds an advisory
 * lock until close(), and next() wraps it in a buffered stream that then owns it. Opening,
 * creating, removing and renaming close what is open first, while copying, size and kind leave it
 * alone.
 */
#include "platform/files/text_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include "platform/files/modes.h"
#include "platform/files/whole_file.h"
#include "platform/files/write_all.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace files {

Status failure(int errno_value) { return Status::Error(errno_value, std::strerror(errno_value)); }

TextFile::~TextFile() { close(); }

void TextFile::set_name(std::string_view name) {
  // The cut is made on Windows-1252 bytes, before conversion, so it cannot split a UTF-8 sequence;
  // the UTF-8 path may be longer than 254 bytes.
  name_ = std::string(name.substr(0, 254));
  path_ = text::to_utf8(name_);
}

Status TextFile::open(Mode mode) {
  close();
  // Neither mode creates the file, so a new one needs create() first. Only shared-read opens for
  // writing, which append() needs.
  int fd = ::open(path_.c_str(), (mode == Mode::SharedRead ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return failure(errno);
  // Shared-read admits other shared readers; exclusive-read admits nobody.
  if (::flock(fd, (mode == Mode::SharedRead ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
    // Kept before the descriptor is closed, since close may change errno. With LOCK_NB a
    // conflicting lock fails at once instead of waiting.
    int e = errno;
    ::close(fd);
    return failure(e);
  }
  fd_ = fd;
  return Status::OK();
}

Status TextFile::create() {
  close();
  int fd = open_private(path_, O_WRONLY | O_TRUNC);
  if (fd < 0) return failure(errno);
  ::close(fd);
  return Status::OK();
}

Status TextFile::close() {
  int e = 0;
  if (in_) {
    std::fclose(in_);  // closes fd_ too
    in_ = nullptr;
    // Cleared so that the test below does not close the same number twice.
    fd_ = -1;
  }
  if (fd_ >= 0 && ::close(fd_) != 0) e = errno;
  fd_ = -1;
  return e == 0 ? Status::OK() : failure(e);
}

Status TextFile::remove() {
  close();
  return ::unlink(path_.c_str()) == 0 ? Status::OK() : failure(errno);
}

Status TextFile::copy_to(const std::string& target) {
  int in = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return failure(errno);
  // The copy replaces an existing file of the target name only when complete.
  const Status st = write_whole(
      text::to_utf8(target),
      [in](int out) {
        char buf[65536];
        ssize_t n;
        while ((n = ::read(in, buf, sizeof buf)) != 0) {
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) return failure(errno);
          if (const int e = write_all(out, std::string_view(buf, static_cast<size_t>(n))); e != 0) return failure(e);
        }
        return Status::OK();
      },
      Sync::None);
  ::close(in);
  // write_whole's message names the target; rebuilding it from the code leaves the system's reason
  // alone.
  return st.ok ? st : failure(st.code);
}

Status TextFile::rename_to(const std::string& target) {
  close();
  const std::string to = text::to_utf8(target);
  if (::rename(path_.c_str(), to.c_str()) != 0) return failure(errno);
  // Reached only after the rename worked, so a failure keeps the old name.
  set_name(target);
  return Status::OK();
}

long long TextFile::size() {
  struct stat st;
  if (fd_ >= 0 ? ::fstat(fd_, &st) != 0 : ::stat(path_.c_str(), &st) != 0) return -1;
  return st.st_size;
}

TextFile::Kind TextFile::kind() {
  struct stat st;
  if (::lstat(path_.c_str(), &st) != 0) return errno == ENOENT ? Kind::Missing : Kind::Other;
  return S_ISREG(st.st_mode) ? Kind::Plain : Kind::Other;
}

Status TextFile::append() {
  if (fd_ < 0) return failure(EBADF);
  // In UTF-8, the file system's own encoding: a line that is a path names
  // the file as it exists on disk.
  std::string line = text::to_utf8(STRING.clip());
  line += "\r\n";
  // Moves to the end first, so a file opened again grows instead of being overwritten from its
  // start.
  if (::lseek(fd_, 0, SEEK_END) < 0) return failure(errno);
  const int e = write_all(fd_, line);
  return e == 0 ? Status::OK() : failure(e);
}

Status TextFile::next() {
  if (fd_ < 0) return failure(EBADF);
  if (!in_) {
    // Made once and kept across calls: the stream reads ahead, and a new one each time would lose
    // the buffered lines.
    in_ = ::fdopen(fd_, "r");
    if (!in_) return failure(errno);
  }
  std::string line;
  int c;
  while ((c = std::fgetc(in_)) != EOF && c != '\n') line += static_cast<char>(c);
  // A last line without a line feed still counts: "a\r\nb" gives "a", then "b", then ENODATA. An
  // empty line ends in a line feed and is an empty record, not the end.
  if (c == EOF && line.empty()) return failure(ENODATA);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  STRING = text::from_utf8(line);
  return Status::OK();
}

TextFile& thread_text_file() {
  thread_local TextFile file;
  return file;
}

}  // namespace files
