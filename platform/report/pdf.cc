/*
 * Writes pages as a PDF, to a file or into a string. Both ways go through make_pdf, which starts a
 * document, draws the pages of a PageSource with draw_page and calls a save function supplied by
 * the caller. Library errors arrive through on_error in an Errors record, which make_pdf looks at
 * between pages and before saving, so the drawing calls are not checked one by one.
 */
#include "platform/report/pdf.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/files/modes.h"

#include <hpdf.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "platform/report/font_metrics.h"
#include "platform/report/wmf.h"

namespace report {

namespace {

constexpr double kPoints = 72.0 / 1000.0;  // points per thousandth of an inch

struct Errors {
  HPDF_STATUS code = 0, detail = 0;
};

// Keeps the first error only, since a later one may just follow from it. It returns normally, so
// the drawing code runs on until make_pdf looks at the code.
void on_error(HPDF_STATUS code, HPDF_STATUS detail, void* user) {
  auto* e = static_cast<Errors*>(user);
  if (!e->code) e->code = code, e->detail = detail;
}

const char* base_font(const Font& f) {
  static const char* names[3][4] = {
      {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique"},
      {"Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic"},
      {"Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique"},
  };
  // The same family and style order as metrics_of, so that a text is drawn in the family it was
  // measured in.
  return names[int(family_of(f.face))][(f.bold ? 1 : 0) + ((f.style & kItalic) ? 2 : 0)];
}

void set_rgb(int color, HPDF_REAL rgb[3]) {
  const int c = color < 0 ? 0 : color;
  // Red is the lowest byte: 0x0000FF gives 1, 0, 0.
  for (int k = 0; k < 3; ++k) rgb[k] = HPDF_REAL(((c >> (8 * k)) & 0xFF) / 255.0);
}

void draw_page(HPDF_Doc pdf, const Page& p, Offset offset) {
  HPDF_Page page = HPDF_AddPage(pdf);
  // PDF measures y from the bottom edge, so each y is taken from the page height: on an 11000
  // page, 792 points, y 1000 lands at 720.
  const double height = p.height * kPoints;
  HPDF_Page_SetWidth(page, HPDF_REAL(p.width * kPoints));
  HPDF_Page_SetHeight(page, HPDF_REAL(height));
  // The offset moves the whole drawing at once; PDF's y grows up the page.
  if (!offset.zero()) HPDF_Page_Concat(page, 1, 0, 0, 1, HPDF_REAL(offset.x * kPoints), HPDF_REAL(-offset.y * kPoints));
  for (const Line& l : p.lines) {
    HPDF_REAL rgb[3];
    set_rgb(l.color, rgb);
    HPDF_Page_SetRGBStroke(page, rgb[0], rgb[1], rgb[2]);
    HPDF_Page_SetLineWidth(page, HPDF_REAL(l.thickness * kPoints));
    HPDF_Page_MoveTo(page, HPDF_REAL(l.x1 * kPoints), HPDF_REAL(height - l.y1 * kPoints));
    HPDF_Page_LineTo(page, HPDF_REAL(l.x2 * kPoints), HPDF_REAL(height - l.y2 * kPoints));
    HPDF_Page_Stroke(page);
  }
  for (const TextItem& t : p.items) {
    if (t.text.empty()) continue;
    HPDF_REAL rgb[3];
    set_rgb(t.font.color, rgb);
    const HPDF_REAL r = rgb[0], g = rgb[1], b = rgb[2];
    const double x = t.text_x * kPoints, baseline = height - (t.y + t.ascent) * kPoints;
    HPDF_Page_SetRGBFill(page, r, g, b);
    HPDF_Page_BeginText(page);
    HPDF_Page_SetFontAndSize(page, HPDF_GetFont(pdf, base_font(t.font), "WinAnsiEncoding"), HPDF_REAL(t.font.size));
    HPDF_Page_TextOut(page, HPDF_REAL(x), HPDF_REAL(baseline), t.text.c_str());
    HPDF_Page_EndText(page);
    if (t.font.style & (kUnderline | kStrikeout)) {
      const double w = t.text_width() * kPoints, size = t.font.size;
      HPDF_Page_SetRGBStroke(page, r, g, b);
      HPDF_Page_SetLineWidth(page, HPDF_REAL(size * 0.06));
      // Offsets from the baseline as a share of the font size, 99.0 marking a rule that is not
      // wanted. At 10 points an underline lies 1.2 below and a strikeout 2.8 above.
      for (double dy : {(t.font.style & kUnderline) ? -0.12 : 99.0, (t.font.style & kStrikeout) ? 0.28 : 99.0}) {
        if (dy == 99.0) continue;
        HPDF_Page_MoveTo(page, HPDF_REAL(x), HPDF_REAL(baseline + dy * size));
        HPDF_Page_LineTo(page, HPDF_REAL(x + w), HPDF_REAL(baseline + dy * size));
        HPDF_Page_Stroke(page);
      }
    }
  }
}

}  // namespace

Status write_pdf(const std::vector<Page>& pages, const std::string& path, int copies, Offset offset) {
  // The temporary PageList only refers to the pages, and lives until this call returns.
  return write_pdf(PageList(pages), path, copies, offset);
}

namespace {

// Draws the pages `copies` times over into a new document and hands it to
// `save`, false when it could not keep it; `what` names the result in messages.
Status make_pdf(const PageSource& pages, int copies, Offset offset, const std::string& what,
                const std::function<bool(HPDF_Doc)>& save) {
  if (pages.count() == 0) return Status::Error("no pages to write to " + what);
  if (copies < 1) copies = 1;
  Errors err;
  HPDF_Doc pdf = HPDF_New(on_error, &err);
  if (!pdf) return Status::Error("cannot start a PDF document");
  HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
  HPDF_SetInfoAttr(pdf, HPDF_INFO_CREATOR, "TRV07");
  Status st;
  Page page;
  // Copies come out as whole sets, so two copies of pages 1 and 2 run 1, 2, 1, 2; the source is
  // asked for each page again every time.
  for (int k = 0; k < copies && !err.code && st.ok; ++k) {
    for (size_t i = 0; i < pages.count() && !err.code; ++i) {
      st = pages.page(i, &page);
      if (!st.ok) break;
      draw_page(pdf, page, offset);
    }
  }
  // Saving needs the document, so it comes before HPDF_Free, and it is skipped after an error in
  // reading or drawing.
  bool saved = !err.code && st.ok && save(pdf);
  HPDF_Free(pdf);
  if (!st.ok) return Status::Error("cannot write " + what + ": " + st.message);
  if (err.code) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "PDF error 0x%04X (detail %u)", unsigned(err.code), unsigned(err.detail));
    return Status::Error("cannot write " + what + ": " + msg);
  }
  if (!saved) return Status::Error("cannot write " + what);
  return Status::OK();
}

}  // namespace

Status write_pdf(const PageSource& pages, const std::string& path, int copies, Offset offset) {
  int failure = 0;  // why the file could not be made or written, as the system says it
  Status st = make_pdf(pages, copies, offset, path, [&path, &failure](HPDF_Doc pdf) {
    // Created first with the run's file mode: the writer then only fills it.
    int fd = files::open_private(path, O_WRONLY | O_TRUNC);
    if (fd < 0) {
      failure = errno;
      return false;
    }
    ::close(fd);
    // Cleared so that a failure without a system reason leaves failure at 0, and the message from
    // make_pdf stands.
    errno = 0;
    if (HPDF_SaveToFile(pdf, path.c_str()) == HPDF_OK) return true;
    failure = errno;
    return false;
  });
  // The writer's own code for a failed write says nothing a clerk can act on
  // (a full disk, a folder gone): the system's reason is said instead.
  if (!st.ok && failure != 0) return Status::Error("cannot write " + path + ": " + std::strerror(failure));
  return st;
}

Status page_image_pdf(const std::string& wmf_path, std::string* out) {
  std::vector<Page> page(1);
  Status st = read_wmf(wmf_path, page[0]);
  if (!st.ok) return st;
  // A failed read leaves out untouched; from here on it is empty unless the whole document
  // arrives.
  out->clear();
  return make_pdf(PageList(page), 1, {}, "the PDF of " + wmf_path, [out](HPDF_Doc pdf) {
    if (HPDF_SaveToStream(pdf) != HPDF_OK) return false;
    std::string bytes(HPDF_GetStreamSize(pdf), '\0');
    // Room in the buffer on the way in, bytes read on the way out.
    HPDF_UINT32 size = static_cast<HPDF_UINT32>(bytes.size());
    HPDF_STATUS rs = HPDF_ReadFromStream(pdf, reinterpret_cast<HPDF_BYTE*>(bytes.data()), &size);
    // Reading up to the end may be reported as end of stream, which is accepted as long as the
    // full size came.
    if ((rs != HPDF_OK && rs != HPDF_STREAM_EOF) || size != bytes.size()) return false;
    *out = std::move(bytes);
    return true;
  });
}

}  // namespace report
