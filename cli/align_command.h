// `trv07 align` and `trv07 test-page`: each printer's offset onto its
// pre-printed cheque forms, and the page that measures it.
#pragma once
#include <string>

namespace CLI {
class App;
}

namespace cli {

struct AlignOptions {
  std::string address;
  std::string printer;  // empty: the print system's default destination
  std::string offset;   // empty: show the stored offset
  std::string user;         // who sets an offset: it needs the right to run TRV06
  std::string application;  // in this application
};
void add_align_options(CLI::App* cmd, AlignOptions& o);
int align_command(const AlignOptions& o);

struct TestPageOptions {
  std::string address;
  std::string printer;  // empty: the default destination (unless output)
  std::string output;   // a PDF file instead of a printer
  std::string offset;   // empty: the printer's stored offset (none for output)
};
void add_test_page_options(CLI::App* cmd, TestPageOptions& o);
int test_page_command(const TestPageOptions& o);

}  // namespace cli
