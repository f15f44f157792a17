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
  // Settings (flag, environment, settings files, default): see settings.h.
  std::string user, application, company;
  std::string param = "|0";  // GLO:STRING99: bank code, "|", print flag ("0": post)
  std::string destination = "Pantalla";
  std::string output;
  int copies = 1;
  std::string printer;
  std::string font;
  bool landscape = false;
  bool cancel = false;
  bool print = false, no_print = false;
  std::string spool_dir;
  std::string offset;  // this run's offset on the paper; empty: the printer's own
  std::string smtp_url, smtp_user, outbox;
  std::string file_mode;
  bool progress = false;
  bool duplicate = false;    // reprint cheques already on paper, as duplicates
  std::string reason;        // why
  int ui_fd = -1;            // the window, dialogs and preview go to the clerk's screen over this descriptor
  std::string summary_file;  // the run's summary as JSON
  int mail_deadline = 600;   // seconds for all the e-mail notices of the run
};

void add_run_options(CLI::App* cmd, RunOptions& o);
int run_command(RunOptions o);

// The five destinations of the output dialog, in its own spelling.
const std::vector<std::string>& destinations();
// The dialog's spelling of a destination typed in any capitals; false when
// it is none of the five.
bool dialog_destination(const std::string& typed, std::string* destination);

}  // namespace cli
