#include "cli/selection.h"

#include <fstream>

#include "platform/text/cp1252.h"

namespace cli {
namespace {

// A field of an entry is UTF-8 without control characters (a NUL or a line
// end inside a consecutive would make it another one).
bool clean_field(const char* what, const std::string& field, std::string* error) {
  if (!text::valid_utf8(field)) {
    *error = std::string("the ") + what + " \"" + text::printable_utf8(field) + "\" is not UTF-8";
    return false;
  }
  // Shown as it is only when it holds no control character.
  if (text::printable_utf8(field) != field) {
    *error = std::string("the ") + what + " \"" + text::printable_utf8(field) + "\" holds a control character";
    return false;
  }
  return true;
}

bool make_entry(std::string cns, std::string source, std::string kind, host::QGCIG_t* out, std::string* error) {
  if (!clean_field("consecutive", cns, error) || !clean_field("source", source, error) ||
      !clean_field("order kind", kind, error))
    return false;
  cns = std::string(text::rtrim(cns));
  if (cns.empty()) {
    *error = "the consecutive is empty";
    return false;
  }
  if (cns.size() > 40) {
    *error = "the consecutive \"" + cns + "\" is longer than 40 characters";
    return false;
  }
  source = std::string(text::rtrim(source));
  if (source.empty()) source = "CIG";
  if (kind.empty()) kind = "N";
  if (kind.size() != 1) {
    *error = "the order kind \"" + kind + "\" is not one character";
    return false;
  }
  // The run takes any other source for a payment order, so a mistyped one
  // (a reprint written "mbc") would post an order instead of reprinting.
  if (source != "CIG" && source != "MBC") {
    *error = "the source \"" + source + "\" is neither CIG (a payment order) nor MBC (an issued cheque to reprint)";
    return false;
  }
  // Texts of the selection are Windows-1252 inside the run.
  out->CNS = text::from_utf8(cns);
  out->FUENTE = text::from_utf8(source);
  out->TIPO = text::from_utf8(kind);
  return true;
}

}  // namespace

bool parse_entry(const std::string& entry, host::QGCIG_t* out, std::string* error) {
  std::string parts[3];
  size_t n = 0, start = 0;
  for (;;) {
    size_t colon = entry.find(':', start);
    if (n == 2 || colon == std::string::npos) {
      parts[n++] = entry.substr(start);
      break;
    }
    parts[n++] = entry.substr(start, colon - start);
    start = colon + 1;
  }
  if (parts[2].find(':') != std::string::npos) {
    *error = "entry \"" + text::printable_utf8(entry) + "\" has more than three parts";
    return false;
  }
  if (!make_entry(parts[0], parts[1], parts[2], out, error)) {
    *error = "entry \"" + text::printable_utf8(entry) + "\": " + *error;
    return false;
  }
  return true;
}

bool read_selection(const std::string& path, std::vector<host::QGCIG_t>* out, std::string* error) {
  const std::string shown = text::printable_utf8(path);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = shown + ": cannot be read";
    return false;
  }
  // The whole file, within bounds: a selection is a list of short lines, so
  // something far larger (a device, a wrong file) is refused unread.
  std::string data(kMaxSelectionBytes + 1, '\0');
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  if (in.bad()) {
    *error = shown + ": cannot be read";
    return false;
  }
  data.resize(static_cast<size_t>(in.gcount()));
  if (data.size() > kMaxSelectionBytes) {
    *error =
        shown + ": larger than " + std::to_string(kMaxSelectionBytes / (1024 * 1024)) + " MiB: not a selection file";
    return false;
  }
  // A byte-order mark is no part of the first consecutive.
  size_t at = data.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  int number = 0;
  while (at < data.size()) {
    size_t end = data.find('\n', at);
    if (end == std::string::npos) end = data.size();
    std::string line = data.substr(at, end - at);
    at = end + 1;
    ++number;
    const std::string where = shown + ":" + std::to_string(number) + ": ";
    if (line.size() > kMaxSelectionLine) {
      *error = where + "line longer than " + std::to_string(kMaxSelectionLine) + " bytes";
      return false;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    if (text::is_blank(line)) continue;
    // Fields are separated by tabs or runs of blanks: a consecutive never
    // holds a blank.
    std::vector<std::string> fields;
    size_t start = line.find_first_not_of(" \t");
    while (start != std::string::npos) {
      size_t stop = line.find_first_of(" \t", start);
      fields.push_back(line.substr(start, stop == std::string::npos ? std::string::npos : stop - start));
      start = stop == std::string::npos ? stop : line.find_first_not_of(" \t", stop);
    }
    if (fields.size() > 3) {
      *error = where + "more than three fields (consecutive, source, kind)";
      return false;
    }
    fields.resize(3);
    host::QGCIG_t e;
    if (!make_entry(fields[0], fields[1], fields[2], &e, error)) {
      *error = where + *error;
      return false;
    }
    out->push_back(e);
  }
  return true;
}

}  // namespace cli
