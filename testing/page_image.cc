/*
 * Converts a metafile to SVG with an external program and picks the drawn characters out of the
 * SVG text by pattern, without an XML parser.
 */
#include "testing/page_image.h"

#include <cstring>
#include <regex>

#include "testing/files.h"
#include "testing/programs.h"

namespace testing_support {

std::vector<Glyph> svg_glyphs(const std::string& svg) {
  std::vector<Glyph> out;
  // Tied to the attribute order wmf2svg writes; an element of another form is skipped silently.
  // The groups are family, weight, size, x, y and text, where x and y are the last two numbers of
  // the matrix.
  std::regex re(
      R"re(<text[^>]*font-family:([^;]+); font-style:[a-z]+; font-weight:([a-z]+); font-size:([\d.]+);[^>]*matrix\([-\d.]+ [-\d.]+ [-\d.]+ [-\d.]+ ([-\d.]+) ([-\d.]+)\)"\s*>([^<]*)</text>)re");
  for (std::sregex_iterator it(svg.begin(), svg.end(), re), end; it != end; ++it) {
    std::string t = (*it)[6];
    for (auto [ent, ch] : {std::pair{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}})
      for (size_t p; (p = t.find(ent)) != std::string::npos;) t.replace(p, std::strlen(ent), ch);
    out.push_back({(*it)[1], (*it)[2], std::stod((*it)[3]), std::stod((*it)[4]), std::stod((*it)[5]), t});
  }
  return out;
}

std::vector<Glyph> read_page_image(const std::string& wmf_path, std::string* error) {
  const std::string svg_path = wmf_path + ".svg";
  // One SVG unit per thousandth of an inch.
  ProgramResult r =
      run_program({"wmf2svg", "--maxwidth=8500", "--maxheight=11000", "--maxsize", "-o", svg_path, wmf_path});
  if (r.exit_code != 0) {
    *error = "wmf2svg failed on " + wmf_path;
    return {};
  }
  const std::string svg = read_file(svg_path);
  // Coordinates are thousandths of an inch only at exactly this size: 8.5 in × 1000 = 8500. An
  // unreadable SVG also ends here, as its text is empty.
  if (svg.find("<svg width=\"8500\" height=\"11000\"") == std::string::npos) {
    *error = "not a Letter page: " + svg.substr(0, 300);
    return {};
  }
  return svg_glyphs(svg);
}

}  // namespace testing_support
