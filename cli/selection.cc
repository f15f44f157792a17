#include "cli/selection.h"

#include <fstream>

#include "platform/text/cp1252.h"

namespace cli {
namespace {

bool make_entry(std::string cns, std::string source, std::string kind, host::QGCIG_t* out, std::string* error) {
  cns = std::string(text::rtrim(cns));
  if (cns.empty()) {
    *error = "the consecutive is empty";
    return false;
  }
  if (cns.size() > 40) {
    *error = "the consecutive \"" + cns + "\" is longer than 40 characters";
    return false;
  }
  if (source.empty()) source = "CIG";
  if (kind.empty()) kind = "N";
  if (kind.size() != 1) {
    *error = "the order kind \"" + kind + "\" is not one character";
    return false;
  }
  if (source.size() > 10) {
    *error = "the source \"" + source + "\" is longer than 10 characters";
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
    *error = "entry \"" + entry + "\" has more than three parts";
    return false;
  }
  if (!make_entry(parts[0], parts[1], parts[2], out, error)) {
    *error = "entry \"" + entry + "\": " + *error;
    return false;
  }
  return true;
}

bool read_selection(const std::string& path, std::vector<host::QGCIG_t>* out, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = path + ": cannot be read";
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    if (text::is_blank(line)) continue;
    // Fields are separated by tabs or runs of blanks: a consecutive never
    // holds a blank.
    std::vector<std::string> fields;
    size_t start = line.find_first_not_of(" \t");
    while (start != std::string::npos) {
      size_t end = line.find_first_of(" \t", start);
      fields.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
      start = end == std::string::npos ? end : line.find_first_not_of(" \t", end);
    }
    if (fields.size() > 3) {
      *error = path + ":" + std::to_string(number) + ": more than three fields (consecutive, source, kind)";
      return false;
    }
    fields.resize(3);
    host::QGCIG_t e;
    if (!make_entry(fields[0], fields[1], fields[2], &e, error)) {
      *error = path + ":" + std::to_string(number) + ": " + *error;
      return false;
    }
    out->push_back(e);
  }
  return true;
}

}  // namespace cli
