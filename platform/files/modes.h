// Modes of the files and folders the run writes: page images, their copies
// and index, print files, the preview, e-mail notices, summaries. They hold
// bank data, so they are the owner's only (0600, folders 0700) whatever the
// umask, unless the host sets other modes.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "platform/status.h"

namespace files {

struct Modes {
  mode_t file = 0600;
  mode_t folder = 0700;
};
// The modes of this process (the host's setting, read once before a run).
void set_modes(const Modes& modes);
const Modes& modes();
// Reads a file mode written in octal ("600", "0640"); folders get the same
// bits plus the search bit where a file may be read. False when it is none.
bool parse_file_mode(const std::string& octal, Modes* out);

// open(2) of a file the run writes, created with the file mode; the mode is
// set on the open file, so neither the umask nor an earlier file's mode
// decides it. -1 with errno on failure.
int open_private(const std::string& path, int flags);
// The same in two steps, for a writer that locks the file and reads its
// status before it writes: the file opened (created with the file mode, its
// mode not yet set), then its mode set once its status `st` is known, only
// when the status shows another.
int open_private_unset(const std::string& path, int flags);
void set_private_mode(int fd, const struct stat& st);
// Creates the folder and its missing parents with the folder mode; a folder
// that exists is left as it is. The failure names the folder it could not make.
platform::Status make_folders(const std::string& path);

}  // namespace files
