// The cheque page at its longest and the alignment test page.
//
// The test page is the cheque layout filled with sample data, every field
// at its longest, with "ANULADO - PRUEBA DE ALINEACION" across the cheque
// face and small crosshairs at the corners of the page body and of the
// cheque face, each with its position beside it. It is printed on plain
// paper laid over a form, to measure how far the print lies from the form;
// it is no cheque and uses no number.
#pragma once
#include <string>
#include <vector>

#include "platform/report/layout.h"
#include "platform/report/page.h"

namespace trv07 {

// The 99 bound values of the cheque page with every field at its longest:
// texts as long as their formats show, two full lines of the amount in
// words, all 20 voucher rows.
std::vector<report::Value> sample_values();

// The cheque page holding the sample values, laid out by `layout` (the
// cheque layout, with the run's font applied).
report::Page sample_page(const report::Layout& layout, bool landscape);

// OK when every item of the cheque page at its longest, moved by `offset`,
// stays on the paper; else the message says how far the print may move.
report::Status check_offset(report::Offset offset, const report::Layout& layout, bool landscape);

// A corner mark of the test page: where it stands on the page and what it marks.
struct Crosshair {
  int x = 0, y = 0;
  const char* what = "";  // "body" or "cheque face"
};
// The eight corners: page body top left, top right, bottom left, bottom
// right, then the same of the cheque face (the box around its fields).
std::vector<Crosshair> test_page_crosshairs();

// The test page, portrait. `printer` and `offset_text` are named on it as
// the printer and the offset it is printed with; the page itself is not
// moved (the printer moves it).
report::Page alignment_test_page(const std::string& printer, const std::string& offset_text, report::Offset offset);

// The texts of the test page.
inline constexpr const char* kVoidStamp = "ANULADO - PRUEBA DE ALINEACION";

}  // namespace trv07
