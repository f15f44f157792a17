/*
 * Builds the description of the cheque page once and hands the same constant object to every
 * caller. field and label each fill one control, make_layout appends them in item order, and a
 * last pass numbers the fields that take a value. Two orders must hold together: an item's place
 * in the list is its number less 2, and the value fields must follow the entries of
 * TRV07_CHEQUE_BINDINGS, because a value reaches its field by number alone.
 */
#include "output/cheque_layout.h"

namespace trv07 {

namespace {

using report::Align;
using report::Control;
using report::Font;

const Font kBase{"Arial", 8, false, 0, 0};
const Font kArial8Bold{"Arial", 8, true, 0, 0};
const Font kArial9Bold{"Arial", 9, true, 0, 0};
const Font kArial10Bold{"Arial", 10, true, 0, 0};
const Font kArial11{"Arial", 11, false, 0, 0};
const Font kArial11Bold{"Arial", 11, true, 0, 0};
const Font kArial12Bold{"Arial", 12, true, 0, 0};
const Font kTimes9{"Times New Roman", 9, false, 0, 0};
const Font kTimes11Bold{"Times New Roman", 11, true, 0, 0};

// A width or height of 0 is not an empty box: the extent follows from the control's picture and
// font, as report::fit_width gives it for the width. Item 2, s18 in Arial 12 bold, comes to 1436.
constexpr int kFit = 0;

// The binding keeps its default here; make_layout sets it once the whole list stands.
Control field(int item, const char* picture, int x, int y, int w, int h, const Font& font, Align align = Align::Left,
              int indent = 0) {
  Control c;
  c.item = item;
  report::parse_format(picture, c.fmt, c.fmt_len);
  c.x = x, c.y = y, c.w = w, c.h = h;
  c.font = font;
  c.align = align;
  c.indent = indent;
  return c;
}

Control label(int item, const char* text, int x, int y, const Font& font) {
  Control c;
  c.item = item;
  c.is_label = true;
  c.label = text;
  c.x = x, c.y = y;
  c.font = font;
  return c;
}

// Voucher row r (1 to 20): y of the account and amount, of the mark, of the
// description. Rows r and r + 10 stand level; the columns are not quite.
struct RowY {
  int amount, mark, description;
};
// Indexed by (row - 1) % 10, so row 16 reads the same entry as row 6: amount 4958, mark 4979,
// description 4969.
constexpr RowY kRowY[10] = {
    {4198, 4198, 4198}, {4354, 4354, 4354}, {4500, 4510, 4500}, {4656, 4667, 4656}, {4802, 4802, 4813},
    {4958, 4979, 4969}, {5115, 5135, 5125}, {5271, 5292, 5281}, {5427, 5448, 5438}, {5583, 5604, 5594},
};

report::Layout make_layout() {
  report::Layout l;
  l.base_font = kBase;
  l.band_font = kBase;
  auto& c = l.controls;

  // Cheque face.
  c.push_back(field(2, "s18", 5042, 250, kFit, kFit, kArial12Bold, Align::Right, 4));
  c.push_back(field(3, "n4b", 3542, 250, kFit, 219, kArial11Bold, Align::Right, 20));
  c.push_back(field(4, "n2b", 4135, 250, 229, 219, kArial11Bold, Align::Right, 20));
  c.push_back(field(5, "n2b", 4542, 250, 229, 219, kArial11Bold, Align::Right, 20));
  c.push_back(field(6, "s65", 802, 583, 5448, 208, kTimes11Bold, Align::Left, 4));
  c.push_back(field(7, "s90", 1021, 896, 6073, 208, kTimes9, Align::Left, 4));
  c.push_back(field(8, "s90", 740, 1167, 5813, 208, kTimes9, Align::Left, 4));

  // Voucher head.
  c.push_back(field(9, "n4b", 2542, 3156, kFit, kFit, kArial11));
  // The day is bound before the month, yet on paper the month at x 3104 stands left of the day at
  // x 3396.
  c.push_back(field(10, "n2b", 3396, 3156, kFit, kFit, kArial11));
  c.push_back(field(11, "n2b", 3104, 3156, kFit, kFit, kArial11));
  c.push_back(field(12, "s16", 4135, 3156, kFit, kFit, kArial10Bold));
  c.push_back(field(13, "s25", 1313, 3729, 1729, 188, kBase, Align::Left, 1));
  c.push_back(label(14, "Banco Gira:", 552, 3729, kArial9Bold));
  c.push_back(field(15, "s20", 4188, 3729, kFit, kFit, kBase));
  c.push_back(label(16, "Nit:", 5156, 3396, kArial9Bold));
  c.push_back(label(17, "Cheque Nro:", 5521, 3729, kArial9Bold));
  c.push_back(field(18, "s20", 6354, 3729, kFit, kFit, kBase));
  c.push_back(label(19, "Cuenta Bco. Prov:", 115, 3906, kArial9Bold));
  c.push_back(field(20, "s80", 1313, 3917, 5156, 167, kBase));
  c.push_back(field(21, "s12", 365, 6052, kFit, kFit, kBase));
  c.push_back(label(22, "Cuenta Bco. Gira :", 3000, 3729, kArial9Bold));
  c.push_back(field(23, "s60", 1313, 3563, 3865, 188, kBase));
  c.push_back(label(24, "Otro Beneficiario:", 156, 3563, kArial8Bold));
  c.push_back(field(25, "s60", 1313, 3396, 3823, 177, kBase));
  c.push_back(label(26, "Beneficiario:", 490, 3396, kArial8Bold));
  c.push_back(field(27, "s20", 5375, 3396, kFit, kFit, kBase));

  // Column heads of the two blocks of voucher rows.
  c.push_back(label(28, "Cuenta", 292, 4052, kBase));
  c.push_back(label(29, "Valor", 1573, 4042, kBase));
  c.push_back(label(30, "Tipo", 2010, 4042, kBase));
  c.push_back(label(31, "Descripci\xF3n", 2615, 4042, kBase));
  c.push_back(label(32, "Cuenta", 3938, 4042, kBase));
  c.push_back(label(33, "Valor", 5219, 4042, kBase));
  c.push_back(label(34, "Tipo", 5604, 4042, kBase));
  c.push_back(label(35, "Descripci\xF3n", 5958, 4042, kBase));

  // The voucher rows, column by column, each in row order 1 to 20.
  struct Column {
    const char* picture;
    int x_left, x_right;  // rows 1-10, rows 11-20
    Align align;
    int indent;
    int RowY::*y;
  };
  // Same order as the ROWS entries of the bindings; a column moved here alone would show another
  // column's values.
  const Column columns[4] = {
      {"s12", 292, 3938, Align::Left, 0, &RowY::amount},
      {"N15.2B", 1115, 4740, Align::Right, 60, &RowY::amount},
      {"s3", 2063, 5646, Align::Left, 0, &RowY::mark},
      {"s25", 2292, 5885, Align::Left, 0, &RowY::description},
  };
  // The grid follows the heads, items 28 to 35, and its 4 columns of 20 end at item 115. Row 15 of
  // the amounts is 36 + 20 + 14 = 70, at x 4740 and y 4802.
  int item = 36;
  for (const Column& col : columns)
    for (int r = 0; r < kChequeRows; ++r)
      c.push_back(field(item++, col.picture, r < 10 ? col.x_left : col.x_right, kRowY[r % 10].*col.y, kFit, kFit, kBase,
                        col.align, col.indent));

  // Value fields are bound in item order, labels skipped: the order of the
  // list of bindings.
  int binding = 0;
  // Item 13 gets 11, item 14 is a label and gets none, item 15 gets 12; the grid runs from 19 at
  // item 36 to 98 at item 115.
  for (Control& k : c)
    if (!k.is_label) k.binding = binding++;
  return l;
}

}  // namespace

// Built on the first call, exactly once even when several threads arrive together; the reference
// stays valid until the program ends.
const report::Layout& cheque_layout() {
  static const report::Layout layout = make_layout();
  return layout;
}

}  // namespace trv07
