// `trv07 run`: one run of the cheque batch, with the host's part played by
// this program.
#pragma once
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace cli {

struct RunOptions {
  std::string address;
  std::vector<std::string> entries;
  std::string selection_file;
  std::string user = "ana";
  std::string application = "CXP";
  std::string company = "01";
  std::string param = "|0";  // GLO:STRING99: bank code, "|", print flag ("0": post)
  std::string destination = "Pantalla";
  std::string output = "out/cheques";
  int copies = 1;
  std::string printer = "PDF";
  std::string font;
  bool landscape = false;
  bool cancel = false;
  bool print = false, no_print = false;
  std::string spool_dir;
  std::string smtp_url, smtp_user, outbox;
  bool progress = false;
};

void add_run_options(CLI::App* cmd, RunOptions& o);
int run_command(const RunOptions& o);

}  // namespace cli
