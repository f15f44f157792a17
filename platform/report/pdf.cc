#include "platform/report/pdf.h"

#include <hpdf.h>

#include <cstdio>

#include "platform/report/font_metrics.h"

namespace report {

namespace {

constexpr double kPoints = 72.0 / 1000.0;  // points per thousandth of an inch

struct Errors {
  HPDF_STATUS code = 0, detail = 0;
};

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
  return names[int(family_of(f.face))][(f.bold ? 1 : 0) + ((f.style & kItalic) ? 2 : 0)];
}

void draw_page(HPDF_Doc pdf, const Page& p) {
  HPDF_Page page = HPDF_AddPage(pdf);
  const double height = p.height * kPoints;
  HPDF_Page_SetWidth(page, HPDF_REAL(p.width * kPoints));
  HPDF_Page_SetHeight(page, HPDF_REAL(height));
  for (const TextItem& t : p.items) {
    if (t.text.empty()) continue;
    const int c = t.font.color < 0 ? 0 : t.font.color;
    const HPDF_REAL r = HPDF_REAL((c & 0xFF) / 255.0), g = HPDF_REAL(((c >> 8) & 0xFF) / 255.0),
                    b = HPDF_REAL(((c >> 16) & 0xFF) / 255.0);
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

Status write_pdf(const std::vector<Page>& pages, const std::string& path, int copies) {
  return write_pdf(PageList(pages), path, copies);
}

Status write_pdf(const PageSource& pages, const std::string& path, int copies) {
  if (pages.count() == 0) return Status::Error("no pages to write to " + path);
  if (copies < 1) copies = 1;
  Errors err;
  HPDF_Doc pdf = HPDF_New(on_error, &err);
  if (!pdf) return Status::Error("cannot start a PDF document");
  HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
  HPDF_SetInfoAttr(pdf, HPDF_INFO_CREATOR, "TRV07");
  Status st;
  Page page;
  for (int k = 0; k < copies && !err.code && st.ok; ++k) {
    for (size_t i = 0; i < pages.count() && !err.code; ++i) {
      st = pages.page(i, &page);
      if (!st.ok) break;
      draw_page(pdf, page);
    }
  }
  if (!err.code && st.ok) HPDF_SaveToFile(pdf, path.c_str());
  HPDF_Free(pdf);
  if (!st.ok) return Status::Error("cannot write " + path + ": " + st.message);
  if (err.code) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "PDF error 0x%04X (detail %u)", unsigned(err.code), unsigned(err.detail));
    return Status::Error(std::string("cannot write ") + path + ": " + msg);
  }
  return Status::OK();
}

}  // namespace report
