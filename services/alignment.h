// The printing offset of each printer: how far the print is moved on the
// paper to meet the printer's pre-printed cheque forms. It is kept per
// printer name in the host's system variables and written `X,Y`, each number
// in millimetres ("5mm") or in thousandths of an inch (a plain number:
// "197"), positive X to the right and positive Y down the page.
#pragma once
#include <string>
#include <string_view>

#include "platform/db/db.h"
#include "platform/report/page.h"

namespace services {

// Reads an offset written X,Y ("5mm,-3mm", "197,-118", "2.5mm,0"); blanks
// around either number are allowed. Anything else is refused, the text named.
bool parse_offset(std::string_view text, report::Offset* offset, std::string* error);

// An offset in words for the clerk: "5mm,-3mm (X 196.85, Y -118.11
// thousandths of an inch)".
std::string describe_offset(std::string_view text, report::Offset offset);

// The system variable that keeps a printer's offset: "ALN:" and the printer
// name (at most 36 characters). Printer names are UTF-8, as the print system
// gives them; the variable's name is the host's Windows-1252.
std::string alignment_variable(std::string_view printer);

struct Alignment {
  bool stored = false;       // false: the printer has no offset of its own (0,0)
  std::string text = "0,0";  // as the clerk set it
  report::Offset offset;
};

// The printer's offset; a printer without one has 0,0. False, with the
// error, when the database cannot be read or what it holds is no offset.
bool read_alignment(db::Database& database, std::string_view printer, Alignment* alignment, std::string* error);

// Keeps `text` (an offset, checked with parse_offset) as the printer's offset.
bool store_alignment(db::Database& database, std::string_view printer, std::string_view text, std::string* error);

// Whether the offset to print with on `printer` must be read from the
// database: none is given and a printer is named. Otherwise the offset
// needs no database (a test page with its own offset, or for a PDF file,
// opens none).
bool offset_is_stored(const std::string& printer, const std::string& given);

// The offset to print with on `printer`, named as the print system writes
// it ("" for none, as for a PDF file): `given` when not empty, else the
// printer's stored offset, else 0,0. False, with the error, when `given` is
// no offset or the printer's cannot be read. `database` may be null when
// !offset_is_stored(printer, given).
bool choose_alignment(db::Database* database, const std::string& printer, const std::string& given,
                      Alignment* alignment, std::string* error);

// The offset a run prints with, chosen as above once `printer` is named as
// the print system writes it (its default destination when `printer` is
// empty); a name the print system does not know, or cannot be asked about,
// is taken as given. `printer_used` receives the name whose offset was read.
bool run_alignment(db::Database& database, const std::string& printer, const std::string& given, Alignment* alignment,
                   std::string* printer_used, std::string* error);

}  // namespace services
