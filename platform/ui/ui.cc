#include "platform/ui/ui.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <cstdio>
#include <iostream>

#include "platform/text/cp1252.h"

namespace ui {
namespace {

const char* icon_name(Icon i) {
  switch (i) {
    case Icon::Question:
      return "?";
    case Icon::Information:
      return "i";
    default:
      return "!";
  }
}

const char* phase_name(Phase p) {
  switch (p) {
    case Phase::PageCopies:
      return "page copies";
    case Phase::Preview:
      return "preview";
    case Phase::Printing:
      return "printing";
    default:
      return "e-mail notices";
  }
}

// The columns of the terminal on standard error; COLUMNS, else 80, when it
// is none.
size_t terminal_width() {
  winsize ws{};
  if (::ioctl(2, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  if (const char* c = std::getenv("COLUMNS")) {
    long n = std::atol(c);
    if (n > 0) return static_cast<size_t>(n);
  }
  return 80;
}

// Characters of a UTF-8 text.
size_t chars(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The text cut to `n` characters, at a character's edge.
std::string first_chars(const std::string& s, size_t n) {
  size_t count = 0, i = 0;
  for (; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && count++ == n) break;
  }
  return s.substr(0, i);
}

// The state of the progress line, shared by the window and the phases; it is
// drawn at most every 40 ms unless a draw is forced.
class ProgressState {
 public:
  ProgressState(bool draw, size_t batch_size) : draw_(draw) { line_.batch_size = batch_size; }
  ProgressLine& line() { return line_; }
  void draw(bool force) {
    if (!draw_) return;
    auto now = std::chrono::steady_clock::now();
    if (!force && painted_ && now - last_ < std::chrono::milliseconds(40)) {
      pending_ = true;
      return;
    }
    last_ = now;
    pending_ = false;
    std::string text = draw_progress_line(line_, terminal_width());
    std::fprintf(stderr, "\r%s\x1b[K", text.c_str());
    std::fflush(stderr);
    painted_ = true;
  }
  // The last state is on screen.
  void flush() {
    if (pending_) draw(true);
  }
  // The last state is on screen, and the cursor on a line of its own.
  void finish() {
    flush();
    if (painted_) std::fputc('\n', stderr);
    painted_ = false;
  }
  // A message goes on a line of its own; the progress line comes back after.
  void before_message() {
    if (painted_) std::fputs("\r\x1b[K", stderr);
  }
  void after_message() {
    if (painted_) draw(true);
  }
  void step_aside() {
    if (painted_) std::fputs("\r\x1b[K", stderr);
    painted_ = false;
  }

 private:
  bool draw_;
  bool painted_ = false, pending_ = false;
  std::chrono::steady_clock::time_point last_;
  ProgressLine line_;
};

// Control numbers of the progress window: 1 the bar, 2 the upper line, 3 the
// percentage line.
class TerminalWindow : public Window {
 public:
  explicit TerminalWindow(ProgressState* state) : state_(state) {}
  void open() override {}
  void set_title(const std::string& t) override { state_->line().title = t; }
  void set_text(int control, const std::string& t) override {
    ProgressLine& l = state_->line();
    if (control == 2) {
      // Each entry of the batch sets the upper line once.
      if (!text::is_blank(t)) ++l.entries;
      l.upper = t;
    }
    if (control == 3) l.percent = t;
  }
  void set_progress(int, int) override {}
  void repaint() override { state_->draw(false); }
  void close() override { state_->finish(); }
  ~TerminalWindow() override { close(); }

 private:
  ProgressState* state_;
};

class TerminalUi : public Ui {
 public:
  TerminalUi(bool force, size_t batch_size) : state_(force || ::isatty(2), batch_size) {}
  std::unique_ptr<Window> make_window(int, int) override { return std::make_unique<TerminalWindow>(&state_); }
  void message(const std::string& t, const std::string& caption, Icon icon) override {
    state_.before_message();
    std::fprintf(stderr, "[%s] %s: %s\n", icon_name(icon), text::to_utf8(caption).c_str(), text::to_utf8(t).c_str());
    if (::isatty(0)) {
      std::fprintf(stderr, "(Enter) ");
      std::string line;
      std::getline(std::cin, line);
    }
    state_.after_message();
  }
  bool stop(const std::string& t) override {
    state_.before_message();
    std::fprintf(stderr, "[stop] %s\n", text::to_utf8(t).c_str());
    bool go_on = true;
    if (::isatty(0)) {
      std::fprintf(stderr, "End the program? (y/N) ");
      std::string line;
      std::getline(std::cin, line);
      if (!line.empty() && (line[0] == 'y' || line[0] == 'Y' || line[0] == 's' || line[0] == 'S')) go_on = false;
    }
    state_.after_message();
    return go_on;
  }
  void interrupt() override { state_.step_aside(); }
  void phase(Phase p, size_t done, size_t total) override {
    std::string& text = state_.line().phase;
    if (text.empty()) state_.flush();  // the batch's last entry is seen
    const std::string before = text;
    text = phase_name(p);
    if (total > 0) text += " " + std::to_string(done) + " of " + std::to_string(total);
    // A new phase shows at once; its steps at the usual pace.
    state_.draw(before.substr(0, before.find(' ')) != text.substr(0, text.find(' ')) || done == total);
  }

 private:
  ProgressState state_;
};

}  // namespace

std::string draw_progress_line(const ProgressLine& l, size_t width) {
  const size_t room = width > 1 ? width - 1 : 0;
  std::string upper = text::to_utf8(text::rtrim(l.upper));
  std::string percent = text::to_utf8(text::rtrim(l.percent));
  // The window's own texts first, then the real share of the batch or the
  // phase after it.
  std::string line = upper.empty() ? text::to_utf8(text::rtrim(l.title)) : upper;
  // The percentage line as the window shows it, its blanks in front kept.
  if (!percent.empty()) line += (line.empty() ? "" : " |") + std::string(percent[0] == ' ' ? "" : " ") + percent;
  std::string share;
  if (!l.phase.empty())
    share = l.phase;
  else if (l.batch_size > 0)
    share = "entry " + std::to_string(l.entries) + " of " + std::to_string(l.batch_size);
  if (!share.empty()) line += (line.empty() ? "" : " | ") + share;
  // A bar of the real share when there is room for a useful one.
  if (l.phase.empty() && l.batch_size > 0) {
    size_t free = room > chars(line) + 3 ? room - chars(line) - 3 : 0;
    size_t bar = free < 40 ? free : 40;
    if (bar >= 10) {
      size_t done = std::min(l.entries, l.batch_size) * bar / l.batch_size;
      line += " [" + std::string(done, '#') + std::string(bar - done, '.') + "]";
    }
  }
  return chars(line) > room ? first_chars(line, room) : line;
}

std::unique_ptr<Ui> make_terminal_ui(bool force_window, size_t batch_size) {
  return std::make_unique<TerminalUi>(force_window, batch_size);
}

}  // namespace ui
