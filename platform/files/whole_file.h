// Files written whole or not at all (the run's summary, a selection file, a
// kept notice given its new reason, a page copy): the content is written
// under a name of its own beside the file, "FILE.part", made with the run's
// file mode, forced to disk (Sync::File; page copies, put in place again
// when all are written, are not: Sync::None), and only then renamed over the
// file. A reader thus finds the old file or the new one, never half of one,
// and a failure leaves the old file as it was and no part behind.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace files {

using Status = platform::Status;

enum class Sync {
  File,  // the content reaches the disk before it takes the file's name
  None,  // left to the system: for files that are put in place again later
};

// Writes `content` as the file `path` (in UTF-8, the file system's own).
// The failure carries the errno value as its code and names the file:
// "cannot write PATH: REASON".
Status write_whole(const std::string& path, std::string_view content, Sync sync = Sync::File);
// The same, the content written by `fill` into the open part file; a
// failure of `fill` is the failure, with its code (an errno value).
Status write_whole(const std::string& path, const std::function<Status(int fd)>& fill, Sync sync = Sync::File);

}  // namespace files
