// The report engine: a layout, its font and orientation overrides, and the
// pages printed from it. Each print of the detail band is one page: the page
// model is built from the values at that moment and written at once as a page
// image into the report's own temporary folder; the page is finished (and its
// image handed to the page sink) when the next band is printed or when
// end_page() is called.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/report/layout.h"
#include "platform/report/page.h"

namespace report {

// The folder under which a report's page images are written: $TMPDIR, or
// /tmp when it is not set.
std::string page_image_base();
// The length of the longest page image path under that folder.
size_t page_image_path_length(const std::string& base);

class Report {
 public:
  explicit Report(Layout layout);
  ~Report();  // closes
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // Creates the temporary folder for the page images (under $TMPDIR, else
  // /tmp) and makes sure it takes a file, so that a run learns before its
  // first page that it could make none. No page exists yet. Folders left in
  // the same place by a process that is gone (killed, or the machine lost
  // power) are removed first.
  Status open();
  bool is_open() const { return !dir_.empty(); }

  // Gives every item (band and controls) the typeface, size, colour and
  // style. A blank face, a size of 0 or less and a negative colour leave
  // each item's own. `style` is a weight (600 or more is bold, anything less
  // regular) plus kItalic, kUnderline, kStrikeout.
  void override_font(const std::string& face, int size, int color, int style);

  // Turns the page; positions do not change.
  void set_landscape(bool on) { landscape_ = on; }
  bool landscape() const { return landscape_; }

  // Receives the path of each finished page image, in page order.
  void set_page_sink(std::function<void(const std::string& path)> sink) { sink_ = std::move(sink); }

  // Prints the detail band: finishes the current page, if any, and renders a
  // new one from `values` (in binding order). When its page image cannot be
  // written (a full disk) the page is not made at all: no half image stays
  // behind, nothing reaches the sink or the pages, and the status says why.
  Status print_band(const std::vector<Value>& values);

  // Finishes the current page: its image reaches the sink. Without a current
  // page it does nothing, so no page is ever handed on twice.
  void end_page();

  // The pages printed so far, in page order, as a source for the printer
  // and the preview: each is read back from its page image when asked for,
  // so the report holds only the model of its last page.
  const PageSource& pages() const { return source_; }
  size_t page_count() const { return count_; }
  Status page(size_t i, Page* out) const;  // i from 0
  // Every page at once: for small reports and checks.
  std::vector<Page> all_pages() const;
  // The image files of the pages, in page order.
  std::string page_file(size_t i) const;  // i from 0
  std::vector<std::string> page_files() const;
  const std::string& temp_dir() const { return dir_; }
  const Layout& layout() const { return layout_; }

  // Removes the page images and the folder, and forgets the pages. A page
  // not yet finished is dropped without reaching the sink.
  void close();

  // Removes the page-image folders under `parent` whose run has ended
  // without removing them: their owner's lock is free.
  static void remove_abandoned_folders(const std::string& parent);

 private:
  Layout layout_;
  bool landscape_ = false;
  std::function<void(const std::string&)> sink_;
  class Source : public PageSource {
   public:
    explicit Source(const Report& r) : r_(r) {}
    size_t count() const override { return r_.page_count(); }
    Status page(size_t i, Page* out) const override { return r_.page(i, out); }

   private:
    const Report& r_;
  };

  std::string dir_;
  size_t count_ = 0;  // pages printed
  Page last_;         // the model of the last page
  Source source_{*this};
  bool pending_ = false;  // the last page is not finished yet
  int owner_fd_ = -1;     // the folder's owner lock, held while the folder lives
};

}  // namespace report
