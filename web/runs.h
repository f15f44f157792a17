// The runs started from the clerk's screen. Each run is a `trv07 run` process
// of its own (the host's globals belong to one run per process), started in
// its own process group in a folder of its own, with its window, dialogs and
// preview coming back over a socket (see platform/ui/remote.h). The state of
// a run lives here, not in the browser: closing the page leaves the run
// going, and opening it again shows where it is.
#pragma once
#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace web {

struct Entry {
  std::string consecutive;
  std::string source;  // "CIG" or "MBC"
  std::string kind;    // "N" plain order, "G" global order
};

// What the output dialog answered, as `trv07 run` takes it.
struct RunRequest {
  std::string user;
  std::vector<Entry> entries;
  std::string destination = "Pantalla";
  int copies = 1;
  std::string printer;  // "" for the run's own default
  std::string font;     // FACE,SIZE,COLOR,STYLE or ""
  bool landscape = false;
  std::string offset;   // X,Y for this run, "" for the printer's own
  std::string bank;     // bank code before the "|" of the parameter text
  bool post = true;     // print flag 0: post the orders; else print only
  bool cancel = false;  // given up at the output dialog
};

// Where runs go and what every run is given beside the dialog's answer.
struct RunSettings {
  std::string program;     // the trv07 program
  std::string db_address;  // as the run takes it (files made absolute)
  std::string work_dir;    // runs go into WORK/runs/ID/
  std::string application = "CXP", company = "01";
  std::string spool_dir, smtp_url, smtp_user, outbox;
};

struct Dialog {
  long seq = 0;
  std::string kind;  // "message", "stop", "preview"
  std::string text, caption, icon;
  std::vector<std::string> pages;  // the preview's page images
};

struct RunSnapshot {
  std::string id, user;
  std::vector<Entry> selection;  // the entries the run was given, in their order
  bool window_open = false;
  std::string title, upper, percent;
  int bar = 0;
  long taken = 0;
  std::string phase;  // the work after the batch: page_copies, preview, printing, notices
  long phase_done = 0, phase_total = 0;
  bool has_dialog = false;
  Dialog dialog;
  std::vector<std::string> pages;  // the last preview's page images
  bool finished = false;
  int exit_status = -1;  // the run's exit status, or 128 + signal
  std::string log;       // what the run wrote on its standard error
  std::string folder;
  std::string run;  // the run's own id, as its error-log rows carry it ("" until it tells)
  // The run's summary as `trv07 run --summary` wrote it, read once the run
  // has ended; null when there is none.
  std::shared_ptr<const nlohmann::json> summary;
};

class Run;

class Runs {
 public:
  explicit Runs(RunSettings settings) : settings_(std::move(settings)) {}
  ~Runs();
  // Starts a run; false with *error (and *status, an HTTP status) when
  // refused, e.g. while another run holds one of its entries.
  bool start(const RunRequest& request, std::string* id, std::string* error, int* status);
  // The run's state, when the run exists and belongs to the user.
  bool snapshot(const std::string& id, const std::string& user, RunSnapshot* out);
  // The user's latest run, if any.
  std::string latest(const std::string& user);
  // Answers the dialog the run waits on; false when it waits on no such dialog.
  bool answer(const std::string& id, const std::string& user, long seq, const std::string& answer, std::string* error);
  // Passes a signal to every run in progress and stops asking the clerk.
  void signal_all(int sig);
  bool all_finished();
  // Waits until every run has ended.
  void wait_all();
  const RunSettings& settings() const { return settings_; }

 private:
  RunSettings settings_;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<Run>> runs_;
  std::vector<std::string> order_;
  long counter_ = 0;
};

}  // namespace web
