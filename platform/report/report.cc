#include "platform/report/report.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/report/wmf.h"
#include "platform/text/cp1252.h"

namespace report {

namespace {
constexpr char kFolder[] = "/trv07-pages-XXXXXX";
constexpr char kPageName[] = "/page%05zu.wmf";
constexpr size_t kPageNameLength = 14;  // "/page00001.wmf"
}  // namespace

std::string page_image_base() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

size_t page_image_path_length(const std::string& base) { return base.size() + sizeof kFolder - 1 + kPageNameLength; }

Report::Report(Layout layout) : layout_(std::move(layout)) {}

Report::~Report() { close(); }

Status Report::open() {
  if (is_open()) return Status::OK();
  std::string tmpl = page_image_base() + kFolder;
  if (!::mkdtemp(tmpl.data())) return Status::Error("cannot create a folder for page images in " + tmpl + ": " + std::strerror(errno));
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
  last_ = build_page(layout_, landscape_, values);
  ++count_;
  pending_ = true;
  Status st = write_wmf(last_, page_file(count_ - 1));
  if (!st.ok) unwritten_[count_ - 1] = last_;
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
  auto it = unwritten_.find(i);
  if (it != unwritten_.end()) {
    *out = it->second;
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
  for (size_t i = 0; i < count_; ++i) ::unlink(page_file(i).c_str());
  if (!dir_.empty()) ::rmdir(dir_.c_str());
  dir_.clear();
  count_ = 0;
  last_ = Page{};
  unwritten_.clear();
}

}  // namespace report
