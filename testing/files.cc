/*
 * Gives a test a private temporary folder and handles whole files as raw bytes, with listings in a
 * fixed order.
 */
#include "testing/files.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {
namespace fs = std::filesystem;

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/trv07-test-XXXXXX";
  // mkdtemp writes the chosen name over the six X's, so it needs a writable, null-terminated copy,
  // and path_ is read from that copy afterwards.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw std::runtime_error("cannot make a temporary folder from " + tmpl);
  path_ = buf.data();
}

TempDir::~TempDir() {
  // With an error_code, remove_all reports a failure instead of throwing, which would end the
  // program from a destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

std::vector<std::string> files_in(const std::string& dir, const std::string& suffix) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::string name = e.path().filename().string();
    // The length test comes first because the subtraction would wrap for a name shorter than the
    // suffix.
    if (e.is_regular_file() && name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      names.push_back(e.path().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace testing_support
