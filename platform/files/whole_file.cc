/*
 * Fills a part file, then renames it onto the target as the last step; a failure after the part is
 * opened removes it. The buffer form only supplies the writing function to the other form.
 */
#include "platform/files/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/modes.h"
#include "platform/files/write_all.h"

namespace files {

Status write_whole(const std::string& path, std::string_view content, Sync sync) {
  return write_whole(
      path,
      [content](int fd) {
        const int e = write_all(fd, content);
        return e == 0 ? Status::OK() : Status::Error(e, std::strerror(e));
      },
      sync);
}

Status write_whole(const std::string& path, const std::function<Status(int fd)>& fill, Sync sync) {
  const std::string part = path + ".part";
  auto refused = [&path](int e, const std::string& reason) {
    return Status::Error(e, "cannot write " + path + ": " + reason);
  };
  auto refused_now = [&refused] {
    // Copied before any string is built, since that may change errno.
    const int e = errno;
    return refused(e, std::strerror(e));
  };
  const int fd = open_private(part, O_WRONLY | O_TRUNC);
  if (fd < 0) return refused_now();
  Status st = fill(fd);
  if (!st.ok) st = refused(st.code, st.message);
  if (st.ok && sync == Sync::File && ::fsync(fd) != 0) st = refused_now();
  // Closes whatever happened before, but its error counts only when nothing failed earlier, so the
  // first reason is the one reported.
  if (::close(fd) != 0 && st.ok) st = refused_now();
  if (st.ok && ::rename(part.c_str(), path.c_str()) != 0) st = refused_now();
  if (!st.ok) ::unlink(part.c_str());
  return st;
}

}  // namespace files
