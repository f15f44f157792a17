/*
 * Parses a printer's X,Y print offset, keeps it in a system variable named after the printer, and
 * picks the offset a run uses. run_alignment settles the printer's name first, then
 * choose_alignment takes an offset given for the run or else looks up the stored one. Storing and
 * reading share alignment_variable and parse_offset, so both agree on the key and on what is
 * valid. Having no offset counts as success; false means bad text, an unusable name or a failed
 * database access.
 */
#include "services/alignment.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/tables.h"
#include "platform/print/destinations.h"
#include "platform/text/cp1252.h"
#include "services/host_services.h"

namespace services {

namespace {

// The prefix takes 4 of the 40 characters, which leaves 36 for the printer's name.
constexpr std::string_view kPrefix = "ALN:";
constexpr size_t kNameRoom = 40;  // VARSIS.NOMBRE holds 40 characters

// One number of an offset: a decimal number, in thousandths of an inch, or
// in millimetres when "mm" follows.
bool parse_one(std::string_view s, double* mils) {
  // Blanks are trimmed here and again before the unit, so " 5 mm " reads as 5 millimetres.
  s = text::ltrim(text::rtrim(s));
  bool mm = false;
  if (s.size() >= 2 && (s.substr(s.size() - 2) == "mm" || s.substr(s.size() - 2) == "MM")) {
    mm = true;
    s = text::rtrim(s.substr(0, s.size() - 2));
  }
  size_t i = 0;
  // strtod alone would also take "1e3", "inf" or trailing text, so the scan first admits only a
  // sign, digits and one point. ".5" and "5." pass; "-" fails for want of a digit.
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  size_t digits = 0, points = 0;
  for (; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9')
      ++digits;
    else if (s[i] == '.' && points == 0)
      ++points;
    else
      return false;
  }
  if (digits == 0 || digits > 9) return false;
  // The view need not end in a null byte, hence the copy. 5mm becomes 5 * 1000 / 25.4 = 196.85.
  const double v = std::strtod(std::string(s).c_str(), nullptr);
  *mils = mm ? v * 1000.0 / 25.4 : v;
  return true;
}

std::string number(double v) {
  char buf[32];
  // Two decimals guarantee a point, where the stripping of zeros stops: 100.00 gives "100" and
  // 0.50 gives "0.5". A tiny negative such as -0.001 comes out as "-0" and is shown as "0".
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

}  // namespace

bool parse_offset(std::string_view text, report::Offset* offset, std::string* error) {
  const size_t comma = text.find(',');
  report::Offset o;
  // Exactly one comma is allowed, so a decimal comma as in "1,5mm,3mm" is refused. Parsing goes
  // into a local, which leaves *offset untouched on failure.
  if (comma == std::string_view::npos || text.find(',', comma + 1) != std::string_view::npos ||
      !parse_one(text.substr(0, comma), &o.x) || !parse_one(text.substr(comma + 1), &o.y)) {
    if (error)
      *error = "\"" + std::string(text) +
               "\" is not an offset X,Y: each number in millimetres (5mm,-3mm) or in thousandths of an inch "
               "(197,-118)";
    return false;
  }
  *offset = o;
  return true;
}

std::string describe_offset(std::string_view text, report::Offset offset) {
  return std::string(text) + " (X " + number(offset.x) + ", Y " + number(offset.y) + " thousandths of an inch)";
}

// The name is converted from UTF-8 first, so the length checks count the converted text.
std::string alignment_variable(std::string_view printer) { return std::string(kPrefix) + text::from_utf8(printer); }

bool read_alignment(db::Database& database, std::string_view printer, Alignment* alignment, std::string* error) {
  *alignment = Alignment();
  const std::string name = alignment_variable(printer);
  if (name.size() > kNameRoom) return true;  // no such variable can exist
  std::string value, why;
  if (!get_variable(database, name, &value, &why)) {
    // An empty reason means the variable does not exist, which is no error: the printer simply has
    // no offset.
    if (why.empty()) return true;
    if (error) *error = "cannot read the offset of printer " + std::string(printer) + ": " + why;
    return false;
  }
  const std::string stored(text::ltrim(text::rtrim(value)));
  // A stored value that does not parse is reported rather than treated as no offset.
  if (!parse_offset(stored, &alignment->offset, &why)) {
    if (error) *error = "system variable " + name + ": " + why;
    return false;
  }
  alignment->stored = true;
  alignment->text = stored;
  return true;
}

bool store_alignment(db::Database& database, std::string_view printer, std::string_view text_in, std::string* error) {
  report::Offset o;
  // Both the offset and the name are checked before anything is written, and a valid offset
  // guarantees the comma searched for below.
  if (!parse_offset(text_in, &o, error)) return false;
  const std::string name = alignment_variable(printer);
  if (printer.empty() || name.size() > kNameRoom) {
    if (error)
      *error = "printer name \"" + std::string(printer) + "\" cannot keep an offset: at most " +
               std::to_string(kNameRoom - kPrefix.size()) + " characters";
    return false;
  }
  // Kept without the blanks around its numbers, as it will be shown.
  const size_t comma = text_in.find(',');
  // " 5 mm , -3mm " is kept as "5 mm,-3mm"; a blank between number and unit stays.
  const std::string kept = std::string(text::ltrim(text::rtrim(text_in.substr(0, comma)))) + "," +
                           std::string(text::ltrim(text::rtrim(text_in.substr(comma + 1))));
  return set_variable(database, name, kept, error);
}

bool offset_is_stored(const std::string& printer, const std::string& given) {
  return given.empty() && !printer.empty();
}

bool choose_alignment(db::Database* database, const std::string& printer, const std::string& given,
                      Alignment* alignment, std::string* error) {
  // The database is needed only on this path, so a null one is fine when an offset is given.
  if (offset_is_stored(printer, given)) {
    if (database) return read_alignment(*database, printer, alignment, error);
    if (error) *error = "cannot read the offset of printer " + printer + ": no database";
    return false;
  }
  *alignment = Alignment();
  // Reached with nothing given only when the printer's name is empty too, so there is no key to
  // look up.
  if (given.empty()) return true;
  if (!parse_offset(given, &alignment->offset, error)) return false;
  alignment->text = given;
  return true;
}

bool run_alignment(db::Database& database, const std::string& printer, const std::string& given, Alignment* alignment,
                   std::string* printer_used, std::string* error) {
  std::string name = printer;
  // Offsets are keyed by printer name, so the name is resolved before the lookup. If that fails,
  // the name as passed in is used, and the caller learns the name even when the lookup then fails.
  if (!print::resolve_destination(printer, &name).ok) name = printer;
  if (printer_used) *printer_used = name;
  return choose_alignment(&database, name, given, alignment, error);
}

}  // namespace services
