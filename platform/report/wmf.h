// Page images as placeable Windows metafiles: logical units of a thousandth
// of an inch (1000 to the inch), one font record per face, height and weight
// with the ANSI character set, and every text drawn left-aligned at the x the
// page model computed, with the advance of each character. An invisible page
// frame (null pen, null brush) makes the drawing's extent the whole page, as
// readers that scale to the drawn extent expect.
#pragma once
#include <functional>
#include <string>

#include "platform/report/page.h"

namespace report {

// The metafile bytes of a page.
std::string wmf_bytes(const Page& page);

// Writes the page image to `path` (a page with lines is refused: page images
// hold the cheque page's texts only), holding an exclusive lock (flock) on the
// file while it is written, so that an exclusive opener fails meanwhile.
// `while_locked`, when given, runs after the bytes are written and before the
// lock is released.
Status write_wmf(const Page& page, const std::string& path, const std::function<void()>& while_locked = {});

// Reads back a page image written by write_wmf: page size and orientation,
// and every text with its font, left x, top y and advances (each item comes
// back left-aligned in a box as wide as its text and one line high).
Status read_wmf(const std::string& path, Page& page);
Status parse_wmf(const std::string& bytes, Page& page);

}  // namespace report
