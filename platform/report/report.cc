#include "platform/report/report.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/report/wmf.h"
#include "platform/text/cp1252.h"

namespace report {

namespace {
constexpr char kFolderPrefix[] = "trv07-pages-";                    // then the six characters of mkdtemp
constexpr size_t kFolderLength = 1 + sizeof kFolderPrefix - 1 + 6;  // "/trv07-pages-XXXXXX"
constexpr char kPageName[] = "/page%05zu.wmf";
constexpr size_t kPageNameLength = 14;  // "/page00001.wmf"
}  // namespace

std::string page_image_base() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

size_t page_image_path_length(const std::string& base) { return base.size() + kFolderLength + kPageNameLength; }

Report::Report(Layout layout) : layout_(std::move(layout)) {}

Report::~Report() { close(); }

namespace {

// The lock file in each page-image folder, held by the run that owns it.
const char* const kOwnerFile = ".owner";
// A folder without its lock file is left alone this long: it may be one that
// a run has just created and not locked yet.
constexpr time_t kUnlockedFolderAge = 3600;

Status errno_status(const std::string& what) { return Status::Error(what + ": " + std::strerror(errno)); }

// Removes the files of a folder (page images, the lock), then the folder.
void remove_folder(const std::string& dir) {
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ::unlinkat(::dirfd(d), e->d_name, 0);
    ::closedir(d);
  }
  ::rmdir(dir.c_str());
}

}  // namespace

void Report::remove_abandoned_folders(const std::string& parent) {
  DIR* d = ::opendir(parent.c_str());
  if (!d) return;
  const size_t prefix = std::strlen(kFolderPrefix);
  while (dirent* e = ::readdir(d)) {
    if (std::strncmp(e->d_name, kFolderPrefix, prefix) != 0) continue;
    const std::string dir = parent + "/" + e->d_name;
    struct stat st;
    // Only real folders of this user: never a link, never someone else's.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    int fd = ::open((dir + "/" + kOwnerFile).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      if (errno == ENOENT && st.st_mtime + kUnlockedFolderAge < std::time(nullptr)) remove_folder(dir);
      continue;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) remove_folder(dir);  // its owner is gone
    ::close(fd);
  }
  ::closedir(d);
}

Status Report::open() {
  if (is_open()) return Status::OK();
  const std::string root = page_image_base();
  remove_abandoned_folders(root);
  std::string tmpl = root + "/" + kFolderPrefix + "XXXXXX";
  if (!::mkdtemp(tmpl.data())) return errno_status("cannot create a folder for page images in " + root);
  // The lock lives as long as this process holds the folder: a run that
  // ends in any way frees it, and the next run then removes what is left.
  // The lock is taken before the file has its name, so that another run
  // never finds it free while this one lives.
  const std::string owner = tmpl + "/" + kOwnerFile, unnamed = owner + ".new";
  int fd = ::open(unnamed.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(unnamed.c_str(), owner.c_str()) != 0) {
    Status st = errno_status("cannot lock the folder for page images " + tmpl);
    if (fd >= 0) ::close(fd);
    remove_folder(tmpl);
    return st;
  }
  // The folder must take a page image, or the run could make no page.
  const std::string probe = tmpl + "/probe.wmf";
  int pfd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Status st;
  if (pfd < 0) {
    st = errno_status("cannot write page images in " + tmpl);
  } else {
    const std::string block(4096, '\0');
    if (::write(pfd, block.data(), block.size()) != static_cast<ssize_t>(block.size()) || ::fsync(pfd) != 0)
      st = errno_status("cannot write page images in " + tmpl);
    ::close(pfd);
    ::unlink(probe.c_str());
  }
  if (!st.ok) {
    ::close(fd);
    remove_folder(tmpl);
    return st;
  }
  owner_fd_ = fd;
  dir_ = tmpl;
  return Status::OK();
}

void Report::override_font(const std::string& face, int size, int color, int style) {
  const std::string f(text::rtrim(face));
  const int flags = style & (kItalic | kUnderline | kStrikeout);
  const bool bold = (style & 0x0FFF) >= 600;
  auto apply = [&](Font& font) {
    if (!f.empty()) font.face = f;
    if (size > 0) font.size = size;
    if (color >= 0) font.color = color;
    font.bold = bold;
    font.style = flags;
  };
  apply(layout_.band_font);
  for (Control& c : layout_.controls) apply(c.font);
}

Status Report::print_band(const std::vector<Value>& values) {
  if (!is_open()) return Status::Error("the report is not open");
  end_page();
  // The page before stays the last one if this one cannot be made.
  Page before = std::move(last_);
  last_ = build_page(layout_, landscape_, values);
  Status st = write_wmf(last_, page_file(count_));
  if (!st.ok) {
    // No half page image stays behind for a reader to take.
    ::unlink(page_file(count_).c_str());
    last_ = std::move(before);
    return st;
  }
  ++count_;
  pending_ = true;
  return st;
}

std::string Report::page_file(size_t i) const {
  char name[32];
  std::snprintf(name, sizeof name, kPageName, i + 1);
  return dir_ + name;
}

std::vector<std::string> Report::page_files() const {
  std::vector<std::string> v;
  for (size_t i = 0; i < count_; ++i) v.push_back(page_file(i));
  return v;
}

Status Report::page(size_t i, Page* out) const {
  if (i >= count_) return Status::Error("no page " + std::to_string(i + 1));
  if (i + 1 == count_) {
    *out = last_;
    return Status::OK();
  }
  *out = Page{};
  return read_wmf(page_file(i), *out);
}

std::vector<Page> Report::all_pages() const {
  std::vector<Page> v(count_);
  for (size_t i = 0; i < count_; ++i) page(i, &v[i]);
  return v;
}

void Report::end_page() {
  if (!pending_) return;
  pending_ = false;
  if (sink_) sink_(page_file(count_ - 1));
}

void Report::close() {
  pending_ = false;
  if (!dir_.empty()) remove_folder(dir_);
  if (owner_fd_ >= 0) ::close(owner_fd_);
  owner_fd_ = -1;
  dir_.clear();
  count_ = 0;
  last_ = Page{};
}

}  // namespace report
