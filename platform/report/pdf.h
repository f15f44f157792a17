// Print files and previews as PDF: the same page model drawn with the base-14
// fonts whose metrics match ours (Helvetica for Arial, Times for Times New
// Roman, Courier for Courier New), in WinAnsiEncoding, which takes our
// Windows-1252 bytes as they are. Letter paper; a landscape page is turned.
#pragma once
#include <string>
#include <vector>

#include "platform/report/page.h"

namespace report {

// Writes the pages to one PDF, the whole set `copies` times over (collated).
// At least one page is needed. `offset` moves everything drawn on every page
// (the paper size stays): print jobs, print files and previews take the
// printer's offset; a page image turned into a PDF takes none.
Status write_pdf(const std::vector<Page>& pages, const std::string& path, int copies = 1, Offset offset = {});
// The same, taking the pages one at a time from `pages`.
Status write_pdf(const PageSource& pages, const std::string& path, int copies = 1, Offset offset = {});
// The PDF of one page image of ours (the page read back from its metafile),
// without offset, into `pdf`: what a notice attaches beside the page image.
Status page_image_pdf(const std::string& wmf_path, std::string* pdf);

}  // namespace report
