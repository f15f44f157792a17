/*
 * Builds the cheque page filled with long sample values, and from it the sheet used to align a
 * printer with the cheque forms. One set of values feeds both the check of an offset against the
 * paper and the sheet, so both work on the same fields. The sheet stacks a pale stamp, the sample
 * cheque, labelled crosshairs and instructions; items added later are meant to lie over earlier
 * ones. Positions are in thousandths of an inch from the sheet's top left corner, and nothing here
 * shifts them by the offset.
 */
#include "output/test_page.h"

#include <algorithm>
#include <cstdio>

#include "output/cheque_layout.h"
#include "platform/report/font_metrics.h"
#include "platform/report/paper.h"
#include "platform/text/cp1252.h"

namespace trv07 {

namespace {

using report::Align;
using report::Font;

// `text` repeated and cut to exactly n characters.
std::string exactly(std::string text, size_t n) {
  // Whole repeats are added until n is reached and the excess is then cut, so "ADMINISTRADOR" at
  // 12 loses its last letter. The text must not be empty, or the length would never grow.
  std::string s;
  while (s.size() < n) s += text;
  s.resize(n);
  return s;
}

// In thousandths of an inch: a full stroke is 240, about 6.1 mm. kGap exceeds kArm by 30, which
// keeps a label clear of the horizontal stroke.
constexpr int kArm = 120;     // half the length of a crosshair's strokes
constexpr int kMarkLine = 5;  // stroke width
constexpr int kGap = 150;     // from a crosshair's centre to its label
const Font kLabelFont{"Arial", 6, false, 0, 0};
const Font kNoteFont{"Arial", 8, false, 0, 0};
const Font kNoteTitle{"Arial", 10, true, 0, 0};
constexpr int kStampColor = 0xB0B0B0;  // light grey: the fields stay legible over it

// One inch is 25.4 mm, so 8500 gives "215.9 mm" and -118 gives "-3.0 mm". One decimal is about 4
// thousandths of an inch, so smaller differences may not show.
std::string mm(double mils) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f mm", mils * 25.4 / 1000);
  return buf;
}

// The box around the cheque face's fields (items 2 to 8), on the page.
report::Extent cheque_face(const report::Layout& l) {
  report::Extent e;
  for (const report::Control& c : l.controls) {
    if (c.item < 2 || c.item > 8) continue;
    // A control's position is relative to its band, and the band's to the body, so the three are
    // added to get a place on the page.
    const int x = l.body_x + l.band_x + c.x, y = l.body_y + l.band_y + c.y;
    // A width or height of 0 means the control has no fixed size, and the size that fits it is
    // used instead.
    const int w = c.w ? c.w : report::fit_width(c), h = c.h ? c.h : report::fit_height(c);
    // The first control found sets the box outright, so the extent's starting values never enter
    // the minimum and maximum below. If no control is in range, the extent is returned as it
    // began.
    if (e.empty) e = {double(x), double(y), double(x + w), double(y + h), false};
    e.left = std::min(e.left, double(x));
    e.top = std::min(e.top, double(y));
    e.right = std::max(e.right, double(x + w));
    e.bottom = std::max(e.bottom, double(y + h));
  }
  return e;
}

}  // namespace

// The list is indexed by binding number and starts with an empty string in each place, so a
// binding not set here prints as blank text. Most texts are brought to a fixed length, to show how
// a full field sits on the form.
std::vector<report::Value> sample_values() {
  std::vector<report::Value> v(BIND_COUNT, std::string());
  auto set = [&v](int binding, std::string text) { v[size_t(binding)] = std::move(text); };
  set(BIND_VLRNET, "* 999,999,999,999*");
  // Year, month and day have two bindings each, and both must be set or the second would stay
  // blank.
  for (int b : {BIND_RPT_ANOPAG, BIND_RPT_ANOPAG_2}) set(b, "2026");
  for (int b : {BIND_RPT_MESPAG, BIND_RPT_MESPAG_2}) set(b, "12");
  for (int b : {BIND_RPT_DIAPAG, BIND_RPT_DIAPAG_2}) set(b, "28");
  set(BIND_LOC_RAZONSOCIAL,
      exactly("*COMERCIALIZADORA INTERNACIONAL DE SUMINISTROS Y SERVICIOS DEL VALLE S.A.S.*", 64) + "*");
  // The amount in words breaks at 80 characters.
  set(BIND_LINMNT1, exactly("NOVECIENTOS NOVENTA Y NUEVE MIL NOVECIENTOS NOVENTA Y NUEVE MILLONES NOVECIENTAS ", 80));
  set(BIND_LINMNT2,
      exactly("NOVENTA Y NUEVE MIL NOVECIENTOS NOVENTA Y NUEVE PESOS CON NOVENTA Y NUEVE CENTAVOS M/CTE", 80));
  set(BIND_LOC_N_CBTE, exactly("0099999999999999", 16));
  set(BIND_LOC_BCO_DESCRIPCION, exactly("BANCO DE BOGOT\xC1 SUC. CENTRO ", 25));
  set(BIND_LOC_CTA_BCO, exactly("0123-456789-0123456789", 20));
  set(BIND_LOC_N_CHEQUE, exactly("99999999999999999999", 20));
  set(BIND_LOC_CUENTA_PRO,
      exactly("BANCO DAVIVIENDA CUENTA CORRIENTE 4567-8901-2345 A NOMBRE DE COMERCIALIZADORA INTERNACIONAL ", 80));
  set(BIND_GLO_USUARIO, exactly("ADMINISTRADOR", 12));
  set(BIND_LOC_BENEFICIARIO, exactly("FIDUCIARIA NACIONAL DE OCCIDENTE EN REPRESENTACION DEL PATRIMONIO ", 60));
  set(BIND_LOC_DSC_TERCERO, exactly("COMERCIALIZADORA INTERNACIONAL DE SUMINISTROS Y SERVICIOS DEL VALLE ", 60));
  set(BIND_PRO_NIT, exactly("900.123.456-7 9999999", 20));
  // Each column's bindings are reached by adding the row to the first one, so the bindings of a
  // column must be consecutive and in row order.
  for (int r = 0; r < kChequeRows; ++r) {
    set(BIND_LOC_CUENTA + r, exactly("220505019999", 12));
    // The amount is stored as a number, so it bypasses set, which takes text only.
    v[size_t(BIND_LOC_VR_CUENTA + r)] = 999999999.99;
    set(BIND_LOC_TIPO + r, r + 1 == kChequeRows ? "CRE" : "DEB");
    set(BIND_LOC_DCS_FCT + r, exactly("CANCELA FAC FV-2026-0099999999 ", 25));
  }
  return v;
}

report::Page sample_page(const report::Layout& layout, bool landscape) {
  return report::build_page(layout, landscape, sample_values());
}

// Tests the offset on the sample page in the given orientation and hands back the status of that
// check unchanged.
report::Status check_offset(report::Offset offset, const report::Layout& layout, bool landscape) {
  return report::check_on_paper(sample_page(layout, landscape), offset);
}

// Four corners of the body, then four of the cheque face, each in the order top left, top right,
// bottom left, bottom right. The text "body" is also what alignment_test_page compares to place
// the labels, so changing it moves them.
std::vector<Crosshair> test_page_crosshairs() {
  const report::Layout& l = cheque_layout();
  const int bl = l.body_x, bt = l.body_y, br = l.body_x + l.body_w, bb = l.body_y + l.body_h;
  const report::Extent f = cheque_face(l);
  // The extent was built from whole numbers, so these conversions lose nothing.
  const int fl = int(f.left), ft = int(f.top), fr = int(f.right), fb = int(f.bottom);
  return {{bl, bt, "body"},        {br, bt, "body"},        {bl, bb, "body"},        {br, bb, "body"},
          {fl, ft, "cheque face"}, {fr, ft, "cheque face"}, {fl, fb, "cheque face"}, {fr, fb, "cheque face"}};
}

// The offset and its text are only quoted in the notes; no item or line is moved by them. The
// printer's name comes as UTF-8, and an empty one is shown as "(archivo)".
report::Page alignment_test_page(const std::string& printer, const std::string& offset_text, report::Offset offset) {
  const report::Layout& l = cheque_layout();
  report::Page page;
  page.width = l.page_w;
  page.height = l.page_h;

  // The stamp goes first, so the fields are drawn over it: as large as fits
  // across the cheque face, centred on it.
  const report::Extent face = cheque_face(l);
  // The size drops a point at a time from 30 until the stamp fits the face's width, and stops at 8
  // even if it is still wider.
  Font stamp{"Arial", 30, true, kStampColor, 0};
  while (stamp.size > 8 && report::text_width(stamp, kVoidStamp) > face.right - face.left) --stamp.size;
  const int stamp_h = report::line_height(stamp);
  // Half of top plus bottom less the height centres the stamp: between 1000 and 4000, a height of
  // 500 starts at 2250 and leaves 1250 on either side.
  page.items.push_back(report::place_text(int(face.left), int((face.top + face.bottom - stamp_h) / 2),
                                          int(face.right - face.left), stamp_h, stamp, Align::Center, 0, kVoidStamp,
                                          false));

  // Not landscape, to match the page's width and height, which are taken from the layout
  // unswapped.
  report::Page cheque = sample_page(l, false);
  for (auto& item : cheque.items) page.items.push_back(std::move(item));

  // Crosshairs, each with its position beside it, towards the inside of
  // what it marks: level with the body's corners, outside the cheque face
  // (above its top, below its bottom) for the face's, so no label covers a
  // field or another mark.
  const int label_h = report::line_height(kLabelFont);
  for (const Crosshair& c : test_page_crosshairs()) {
    page.lines.push_back({c.x - kArm, c.y, c.x + kArm, c.y, kMarkLine, 0});
    page.lines.push_back({c.x, c.y - kArm, c.x, c.y + kArm, kMarkLine, 0});
    const bool body = std::string(c.what) == "body";
    const double mid_x = body ? l.body_x + l.body_w / 2.0 : (face.left + face.right) / 2;
    const double mid_y = (face.top + face.bottom) / 2;
    // A body label is centred on the height of its mark. A face label ends 30 above a top corner
    // or starts 30 below a bottom one.
    const int y = body ? c.y - label_h / 2 : c.y < mid_y ? c.y - 30 - label_h : c.y + 30;
    const std::string label =
        "X " + std::to_string(c.x) + "  Y " + std::to_string(c.y) + "  (" + mm(c.x) + ", " + mm(c.y) + ")";
    // Marks on the left have their label start 150 to the right of the centre. Those on the right
    // get a box 2000 wide that ends 150 before the centre, with the text against its right edge:
    // for X 8000, from 5850 to 7850.
    if (c.x < mid_x)
      page.items.push_back(report::place_text(c.x + kGap, y, 0, label_h, kLabelFont, Align::Left, 0, label, false));
    else
      page.items.push_back(
          report::place_text(c.x - kGap - 2000, y, 2000, label_h, kLabelFont, Align::Right, 0, label, false));
  }

  // What the page is and how to use it, below the body.
  const std::string name = text::from_utf8(printer);
  // The texts are in code page 1252, with accented letters as hex escapes. Such an escape takes in
  // every hex digit after it, so a letter from a to f straight after one would need the literal
  // split there.
  const std::string notes[] = {
      "P\xC1GINA DE PRUEBA DE ALINEACI\xD3N: IMPR\xCDMALA EN PAPEL BLANCO, NUNCA EN UN FORMATO DE CHEQUE.",
      "No es un cheque: no usa n\xFAmero de cheque ni de comprobante y no contabiliza nada.",
      "Ponga la hoja sobre un formato de cheque, a contraluz, y mida cu\xE1nto se aparta cada cruz de su marca en "
      "el formato.",
      "Junto a cada cruz va su posici\xF3n prevista, desde el borde izquierdo (X) y el superior (Y) de la hoja, en "
      "mil\xE9simas de pulgada y en mil\xEDmetros.",
      "Impresora: " + (name.empty() ? std::string("(archivo)") : name) + ". Desplazamiento aplicado: " + offset_text +
          " (X " + mm(offset.x) + ", Y " + mm(offset.y) + ").",
      "Si la impresi\xF3n queda a la derecha o abajo de la marca, reste esa distancia del desplazamiento; si queda "
      "a la izquierda o arriba, s\xFAmela.",
      "Fije luego el desplazamiento nuevo de la impresora: X a la derecha, Y hacia abajo, en mil\xEDmetros (5mm,-3mm) "
      "o en mil\xE9simas de pulgada (197,-118).",
  };
  int y = l.body_y + l.body_h + 400;
  bool first = true;
  for (const std::string& n : notes) {
    const Font& f = first ? kNoteTitle : kNoteFont;
    page.items.push_back(report::place_text(l.body_x + 200, y, 0, report::line_height(f), f, Align::Left, 0, n, false));
    // Each note advances by the height of a single line in its own font, then 120 after the title
    // or 60 after the others, so a note has to stay on one line.
    y += report::line_height(f) + (first ? 120 : 60);
    first = false;
  }
  return page;
}

}  // namespace trv07
