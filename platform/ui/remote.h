// The windows and dialogs of a run shown by another process: the host that
// serves the clerk's screen. The run and that host talk over one stream
// (a socket inherited by the run), one JSON object per line each way:
//   run -> host: {"ev":"window", "open", "title", "upper", "percent", "bar", "taken"}
//                {"ev":"message", "seq", "text", "caption", "icon"}
//                {"ev":"stop", "seq", "text"}
//                {"ev":"preview", "seq", "pages": [page image paths]}
//                {"ev":"phase", "name", "done", "total"}: the work after the batch
//                {"ev":"run", "id"}: the run's own id, as its error-log rows carry it
//   host -> run: {"seq", "answer"}: "ok"; "go_on" or "end"; "print" or "no_print"
// Texts are UTF-8 on the stream. When the host is gone (the stream ends) a
// message counts as acknowledged, the stop message lets the run go on and the
// preview answers no: the same as a terminal nobody sits at.
#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/print/print.h"
#include "platform/ui/ui.h"

namespace ui {

class Channel {
 public:
  explicit Channel(int fd) : fd_(fd) {}
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  // Sends one line (a newline is added). False once the host is gone.
  bool send(const std::string& line);
  // Sends a question and waits for the answer carrying its number; "" when
  // the host is gone.
  std::string ask(const std::string& line, long seq);
  long next_seq() { return ++seq_; }
  // Called before every question, so the host sees the window's latest
  // state beside it (the progress window sets it while it exists).
  void set_before_ask(std::function<void()> f) { before_ask_ = std::move(f); }

 private:
  bool read_line(std::string* line);
  int fd_;
  std::mutex mu_;
  std::string buffered_;
  bool gone_ = false;
  long seq_ = 0;
  std::function<void()> before_ask_;
};

std::unique_ptr<Ui> make_remote_ui(std::shared_ptr<Channel> channel);
// Tells the host the run's id (UTF-8) before the run begins.
void announce_run(Channel& channel, const std::string& id);
std::unique_ptr<print::Preview> make_remote_preview(std::shared_ptr<Channel> channel);

}  // namespace ui
