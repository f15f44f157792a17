// Writing every byte of a buffer to an open file: write(2) and pwrite(2) may
// write less than asked, or be interrupted before writing anything; these go
// on until all is written or the system refuses. Header-only and without
// dependencies, so that the lowest layers (the packed lists) use it too.
#pragma once
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace files {

// 0 when every byte was written, else the errno value of the refusal.
inline int write_all(int fd, std::string_view bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;  // nothing written and no reason given: no room
    done += static_cast<size_t>(n);
  }
  return 0;
}

// The same at the file offset `at`, which the file's own offset does not follow.
inline int pwrite_all(int fd, std::string_view bytes, off_t at) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    done += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace files
