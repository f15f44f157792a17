/*
 * Turns a run's window updates, messages, stop questions and previews into JSON lines on one
 * shared Channel. Window and phase events are sent without waiting, while questions take a number
 * from next_seq() and block in ask() until the reply with that number arrives. RemoteWindow hooks
 * into the channel so that a state it held back goes out ahead of a question. Once a read or write
 * fails the channel stays marked as gone, and later calls return at once instead of blocking.
 */
#include "platform/ui/remote.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <nlohmann/json.hpp>

#include "platform/text/cp1252.h"

namespace ui {
namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

const char* icon_name(Icon i) {
  switch (i) {
    case Icon::Question:
      return "question";
    case Icon::Information:
      return "information";
    default:
      return "exclamation";
  }
}

// dump() throws on bytes that are not valid UTF-8, so window and dialog texts are converted here
// before they enter a JSON object.
std::string utf8(const std::string& cp1252) { return text::to_utf8(cp1252); }

// The window's state goes to the host at most every 50 ms while the batch
// runs, and always before a dialog and when the window opens or closes, so a
// long batch does not drown the host in repaints.
class RemoteWindow : public Window {
 public:
  explicit RemoteWindow(std::shared_ptr<Channel> ch) : ch_(std::move(ch)) {
    // The channel now holds a bare pointer to this window and may outlive it, which is why the
    // destructor has to clear the hook.
    ch_->set_before_ask([this] { flush(); });
  }
  ~RemoteWindow() override {
    close();
    ch_->set_before_ask({});
  }
  void open() override {
    open_ = true;
    send();
  }
  void set_title(const std::string& t) override { title_ = t; }
  void set_text(int control, const std::string& t) override {
    // Clearing the line does not count: the texts "A", "", "B" leave taken_ at 2.
    if (control == 2) {
      upper_ = t;
      if (!t.empty()) ++taken_;  // the upper line is written once per entry taken up
    }
    if (control == 3) percent_ = t;
  }
  void set_progress(int, int value) override { bar_ = value; }
  void repaint() override {
    dirty_ = true;
    // With the last send at 0 ms, a repaint at 30 ms only marks the state dirty and one at 55 ms
    // sends it. No timer runs, so a held-back state waits for the next repaint, question or close.
    if (Clock::now() - last_ >= std::chrono::milliseconds(50)) send();
  }
  void close() override {
    // Makes a second close harmless, as when the destructor follows an explicit close().
    if (!open_) return;
    open_ = false;
    send();
  }
  // Setters alone do not mark the state dirty, so this sends only what a repaint() asked for and
  // did not get out.
  void flush() {
    if (dirty_) send();
  }

 private:
  // Each event carries the full state, so skipped repaints cost the host only intermediate values.
  void send() {
    json j = {{"ev", "window"},
              {"open", open_},
              {"title", utf8(title_)},
              {"upper", utf8(upper_)},
              {"percent", utf8(percent_)},
              {"bar", bar_},
              {"taken", taken_}};
    ch_->send(j.dump());
    last_ = Clock::now();
    dirty_ = false;
  }
  std::shared_ptr<Channel> ch_;
  bool open_ = false, dirty_ = false;
  std::string title_, upper_, percent_;
  int bar_ = 0;
  long taken_ = 0;
  Clock::time_point last_{};
};

class RemoteUi : public Ui {
 public:
  explicit RemoteUi(std::shared_ptr<Channel> ch) : ch_(std::move(ch)) {}
  std::unique_ptr<Window> make_window(int, int) override { return std::make_unique<RemoteWindow>(ch_); }
  void message(const std::string& t, const std::string& caption, Icon icon) override {
    long seq = ch_->next_seq();
    json j = {
        {"ev", "message"}, {"seq", seq}, {"text", utf8(t)}, {"caption", utf8(caption)}, {"icon", icon_name(icon)}};
    // The reply's content does not matter here; asking serves to wait for it.
    ch_->ask(j.dump(), seq);
  }
  // The work after the batch, at most every 50 ms (and its last step).
  void phase(Phase p, size_t done, size_t total) override {
    if (done != total && Clock::now() - last_phase_ < std::chrono::milliseconds(50)) return;
    // Indexed by the enum's value, so the order must follow Phase: Printing is 2 and gives
    // "printing".
    static const char* const names[] = {"page_copies", "preview", "printing", "notices"};
    json j = {{"ev", "phase"}, {"name", names[static_cast<int>(p)]}, {"done", done}, {"total", total}};
    ch_->send(j.dump());
    last_phase_ = Clock::now();
  }
  bool stop(const std::string& t) override {
    long seq = ch_->next_seq();
    json j = {{"ev", "stop"}, {"seq", seq}, {"text", utf8(t)}};
    // Tested against "end" so that the empty reply of a lost host means going on; the preview
    // tests for "print" so that it means no.
    return ch_->ask(j.dump(), seq) != "end";
  }

 private:
  std::shared_ptr<Channel> ch_;
  Clock::time_point last_phase_{};
};

class RemotePreview : public print::Preview {
 public:
  explicit RemotePreview(std::shared_ptr<Channel> ch) : ch_(std::move(ch)) {}
  using print::Preview::show;
  bool show(const std::vector<std::string>& page_images, const report::PageSource&) override {
    long seq = ch_->next_seq();
    json pages = json::array();
    for (const auto& p : page_images) pages.push_back(p);
    json j = {{"ev", "preview"}, {"seq", seq}, {"pages", pages}};
    return ch_->ask(j.dump(), seq) == "print";
  }

 private:
  std::shared_ptr<Channel> ch_;
};

}  // namespace

Channel::~Channel() {
  if (fd_ >= 0) ::close(fd_);
}

bool Channel::send(const std::string& line) {
  // Keeps lines from different threads from mixing, since one line may take several writes.
  std::lock_guard<std::mutex> lock(mu_);
  if (gone_) return false;
  std::string out = line + "\n";
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::write(fd_, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      gone_ = true;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// The caller holds mu_. One read may bring part of a line or several: from "a\nb" this returns "a"
// and keeps "b" for the next call. An unfinished last line is dropped when the stream ends.
bool Channel::read_line(std::string* line) {
  for (;;) {
    size_t nl = buffered_.find('\n');
    if (nl != std::string::npos) {
      *line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return true;
    }
    char buf[4096];
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffered_.append(buf, static_cast<size_t>(n));
  }
}

std::string Channel::ask(const std::string& line, long seq) {
  // Runs before the lock is taken, because the hook calls send(), which locks the same
  // non-recursive mutex.
  if (before_ask_) before_ask_();
  if (!send(line)) return "";
  std::lock_guard<std::mutex> lock(mu_);
  std::string reply;
  while (!gone_) {
    if (!read_line(&reply)) {
      gone_ = true;
      break;
    }
    // Parsing without exceptions gives a non-object for a malformed line, which is skipped like a
    // reply with another number. Numbers start at 1, so the default -1 matches no question.
    json j = json::parse(reply, nullptr, false);
    if (j.is_object() && j.value("seq", -1L) == seq && j.contains("answer") && j["answer"].is_string())
      return j["answer"].get<std::string>();
  }
  return "";
}

void announce_run(Channel& channel, const std::string& id) { channel.send(json{{"ev", "run"}, {"id", id}}.dump()); }

std::unique_ptr<Ui> make_remote_ui(std::shared_ptr<Channel> channel) {
  return std::make_unique<RemoteUi>(std::move(channel));
}

std::unique_ptr<print::Preview> make_remote_preview(std::shared_ptr<Channel> channel) {
  return std::make_unique<RemotePreview>(std::move(channel));
}

}  // namespace ui
