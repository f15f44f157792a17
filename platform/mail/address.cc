#include "platform/mail/address.h"

#include <algorithm>
#include <cstdio>

#include "platform/text/cp1252.h"

namespace mail {
namespace {

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The characters of an atom (RFC 5322 atext).
bool is_atext(char c) {
  return is_alnum(c) || std::string_view("!#$%&'*+/=?^_`{|}~-").find(c) != std::string_view::npos;
}

bool dot_atom(std::string_view s) {
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  char prev = 0;
  for (char c : s) {
    if (c == '.' ? prev == '.' : !is_atext(c)) return false;
    prev = c;
  }
  return true;
}

bool domain_name(std::string_view s) {
  if (s.empty() || s.size() > 253) return false;
  int labels = 0;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find('.', start);
    if (end == std::string_view::npos) end = s.size();
    std::string_view label = s.substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if (!is_alnum(c) && c != '-') return false;
    ++labels;
    start = end + 1;
  }
  return labels >= 2;
}

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

}  // namespace

bool plausible_address(std::string_view a) {
  if (a.size() > 254) return false;
  size_t at = a.find('@');
  if (at == std::string_view::npos || a.find('@', at + 1) != std::string_view::npos) return false;
  std::string_view local = a.substr(0, at), domain = a.substr(at + 1);
  return local.size() <= 64 && dot_atom(local) && domain_name(domain);
}

AddressList parse_addresses(std::string_view text) {
  AddressList list;
  std::vector<std::string> seen;  // lower-cased, for dropping repeats
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of(";,", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = text.substr(start, end - start);
    size_t b = piece.find_first_not_of(" \t");
    size_t e = piece.find_last_not_of(" \t");
    piece = b == std::string_view::npos ? std::string_view() : piece.substr(b, e - b + 1);
    if (!piece.empty()) {
      if (!plausible_address(piece)) {
        list.invalid.emplace_back(piece);
      } else {
        std::string key = lower(piece);
        if (std::find(seen.begin(), seen.end(), key) == seen.end()) {
          seen.push_back(key);
          list.valid.emplace_back(piece);
        }
      }
    }
    start = end + 1;
  }
  return list;
}

std::string printable(std::string_view cp1252) {
  std::string shown;
  for (char c : cp1252) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\r')
      shown += "\\r";
    else if (c == '\n')
      shown += "\\n";
    else if (c == '\t')
      shown += "\\t";
    else if (u < 0x20 || u == 0x7F || u == 0x81 || u == 0x8D || u == 0x8F || u == 0x90 || u == 0x9D) {
      // Controls, and the five bytes Windows-1252 leaves undefined (C1 controls in UTF-8).
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", u);
      shown += buf;
    } else {
      shown += c;
    }
  }
  return text::to_utf8(shown);
}

}  // namespace mail
