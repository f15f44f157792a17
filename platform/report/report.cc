#include "platform/report/report.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/report/wmf.h"
#include "platform/text/cp1252.h"

namespace report {

Report::Report(Layout layout) : layout_(std::move(layout)) {}

Report::~Report() { close(); }

Status Report::open() {
  if (is_open()) return Status::OK();
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/trv07-pages-XXXXXX";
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
  pages_.push_back(build_page(layout_, landscape_, values));
  char name[32];
  std::snprintf(name, sizeof name, "/page%05zu.wmf", pages_.size());
  files_.push_back(dir_ + name);
  pending_ = true;
  return write_wmf(pages_.back(), files_.back());
}

void Report::end_page() {
  if (!pending_) return;
  pending_ = false;
  if (sink_) sink_(files_.back());
}

void Report::close() {
  pending_ = false;
  for (const std::string& f : files_) ::unlink(f.c_str());
  if (!dir_.empty()) ::rmdir(dir_.c_str());
  dir_.clear();
  files_.clear();
  pages_.clear();
}

}  // namespace report
