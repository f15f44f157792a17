// The band binds each value of the run to its own field: every bound value
// holds a marker of its own, the page is made as a run makes it, and each
// marker is read back from the page image at the place of its field.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "output/cheque_layout.h"
#include "shell/run.h"
#include "testing/fixture.h"
#include "testing/page_image.h"

namespace trv07 {
namespace {

using testing_support::Glyph;

// What the page must show at one field, by its item number on the page.
struct Expected {
  int item;
  std::string text;
};

// The fields of the page, as drawn: which value of the run each item shows.
// Written out here, apart from the list of bindings, so that a value bound to
// the wrong field is seen.
std::vector<Expected> fields_of_the_page() {
  std::vector<Expected> e = {
      {2, "MKVLRNET"},                                // protected amount
      {3, "1953"},                                    // cheque date: year, month, day
      {4, "11"},         {5, "28"},  {6, "MKRAZON"},  // payee
      {7, "MKLINEA1"},                                // amount in words, first line
      {8, "MKLINEA2"},                                // second line
      {9, "1953"},                                    // voucher date: year, day, month
      {10, "28"},        {11, "11"}, {12, "MKCBTE"},  // voucher number
      {13, "MKBANCO"},                                // paying bank
      {15, "MKCTABCO"},                               // paying account
      {18, "MKCHEQUE"},                               // cheque number
      {20, "MKCTAPRO"},                               // supplier's bank account line
      {21, "MKUSER"},                                 // user
      {23, "MKOTRO"},                                 // other beneficiary
      {25, "MKTERCERO"},                              // beneficiary
      {27, "MKNIT"},                                  // tax number
  };
  for (int r = 1; r <= kChequeRows; ++r) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "MKC%02d", r);
    e.push_back({35 + r, buf});  // account of row r
    std::snprintf(buf, sizeof buf, "%d,%03d.%02d", r, r, r);
    e.push_back({55 + r, buf});  // amount of row r
    std::snprintf(buf, sizeof buf, "T%02d", r);
    e.push_back({75 + r, buf});  // mark of row r
    std::snprintf(buf, sizeof buf, "MKD%02d", r);
    e.push_back({95 + r, buf});  // description of row r
  }
  return e;
}

// Puts the markers into the run's working data and rows.
void mark(Run& run) {
  run.VLRNET = "MKVLRNET";
  run.RPT.ANOPAG = "1953";
  run.RPT.MESPAG = "11";
  run.RPT.DIAPAG = "28";
  run.LOC.RAZONSOCIAL = "MKRAZON";
  run.LINMNT1 = "MKLINEA1";
  run.LINMNT2 = "MKLINEA2";
  run.LOC.N_CBTE = "MKCBTE";
  run.LOC.BCO_DESCRIPCION = "MKBANCO";
  run.LOC.CTA_BCO = "MKCTABCO";
  run.LOC.N_CHEQUE = "MKCHEQUE";
  run.LOC.CUENTA_PRO = "MKCTAPRO";
  run.GLO.USUARIO = "MKUSER";
  run.LOC.BENEFICIARIO = "MKOTRO";
  run.LOC.DSC_TERCERO = "MKTERCERO";
  run.PRO.NIT = "MKNIT";
  for (int r = 1; r <= kChequeRows; ++r) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "MKC%02d", r);
    run.LOC.CUENTA[r] = buf;
    run.LOC.VR_CUENTA[r] = r * 1000 + r + r / 100.0;
    std::snprintf(buf, sizeof buf, "T%02d", r);
    run.LOC.TIPO[r] = buf;
    std::snprintf(buf, sizeof buf, "MKD%02d", r);
    run.LOC.DCS_FCT[r] = buf;
  }
}

// True when the glyphs from `at` on spell `text` and all stand in the box of
// control `c` on the page: at its top, within its width or fit width (text in
// a fit box is never cut, so its indent may push it out by that much).
bool drawn_in(const std::vector<Glyph>& glyphs, size_t at, const std::string& text, const report::Control& c) {
  const report::Layout& l = cheque_layout();
  const double left = l.body_x + c.x, right = left + (c.w ? c.w : report::fit_width(c)), top = l.body_y + c.y;
  if (at + text.size() > glyphs.size()) return false;
  for (size_t k = 0; k < text.size(); ++k) {
    const Glyph& g = glyphs[at + k];
    if (g.text != std::string(1, text[k]) || g.x < left - c.indent - 3 || g.x > right + 3 || g.top() < top - 3 ||
        g.top() > top + 3)
      return false;
  }
  return true;
}

TEST(Band, EveryBoundValueIsDrawnAtItsOwnField) {
  testing_support::Host h;
  trv07::Run run(h.ctx);
  run.REPORTE_CARGAR();
  run.REPORTE_ABRIR();
  run.REPORTE_A_VISTA_PREVIA();
  mark(run);
  run.IMPRIMIR_DETALLE();
  run.REPORTE_FIN_PAGINA();
  ASSERT_EQ(run.QPREVIEW.size(), 1u);
  std::string error;
  const std::vector<Glyph> glyphs = testing_support::read_page_image(run.QPREVIEW[0].FILENAME.str(), &error);
  ASSERT_FALSE(glyphs.empty()) << error;

  const std::vector<Expected> expected = fields_of_the_page();
  ASSERT_EQ(expected.size(), size_t(BIND_COUNT));
  for (const Expected& e : expected) {
    const report::Control& c = cheque_layout().controls.at(size_t(e.item - 2));
    ASSERT_EQ(c.item, e.item);
    bool found = false;
    for (size_t at = 0; at < glyphs.size() && !found; ++at) found = drawn_in(glyphs, at, e.text, c);
    EXPECT_TRUE(found) << "\"" << e.text << "\" is not drawn at item " << e.item << " (" << c.x << ", " << c.y << ")";
  }
  run.REPORTE_CERRAR();
}

}  // namespace
}  // namespace trv07
