#include "platform/ui/ui.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "platform/text/cp1252.h"

namespace ui {
namespace {

const char* icon_name(Icon i) {
  switch (i) {
    case Icon::Question: return "?";
    case Icon::Information: return "i";
    default: return "!";
  }
}

// Control numbers of the progress window: 1 the bar, 2 the upper line, 3 the
// percentage line.
class TerminalWindow : public Window {
 public:
  explicit TerminalWindow(bool draw) : draw_(draw) {}
  void open() override {}
  void set_title(const std::string& t) override { title_ = t; }
  void set_text(int control, const std::string& t) override {
    if (control == 2) upper_ = t;
    if (control == 3) percent_ = t;
  }
  void set_progress(int, int value) override { bar_ = value; }
  void repaint() override {
    if (!draw_) return;
    const int width = 30;
    int filled = bar_ * width / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar += std::string(static_cast<size_t>(width - filled), '.');
    std::fprintf(stderr, "\r\x1b[2K%s [%s] %s | %s", text::to_utf8(title_).c_str(), bar.c_str(),
                 text::to_utf8(percent_).c_str(), text::to_utf8(upper_).c_str());
    std::fflush(stderr);
    painted_ = true;
  }
  void close() override {
    if (painted_) std::fputc('\n', stderr);
    painted_ = false;
  }
  ~TerminalWindow() override { close(); }

 private:
  bool draw_;
  bool painted_ = false;
  std::string title_, upper_, percent_;
  int bar_ = 0;
};

class TerminalUi : public Ui {
 public:
  explicit TerminalUi(bool force) : force_(force) {}
  std::unique_ptr<Window> make_window(int, int) override {
    return std::make_unique<TerminalWindow>(force_ || ::isatty(2));
  }
  void message(const std::string& t, const std::string& caption, Icon icon) override {
    std::fprintf(stderr, "[%s] %s: %s\n", icon_name(icon), text::to_utf8(caption).c_str(), text::to_utf8(t).c_str());
    if (::isatty(0)) {
      std::fprintf(stderr, "(Enter) ");
      std::string line;
      std::getline(std::cin, line);
    }
  }
  bool stop(const std::string& t) override {
    std::fprintf(stderr, "[stop] %s\n", text::to_utf8(t).c_str());
    if (::isatty(0)) {
      std::fprintf(stderr, "End the program? (y/N) ");
      std::string line;
      std::getline(std::cin, line);
      if (!line.empty() && (line[0] == 'y' || line[0] == 'Y' || line[0] == 's' || line[0] == 'S')) return false;
    }
    return true;
  }

 private:
  bool force_;
};

}  // namespace

std::unique_ptr<Ui> make_terminal_ui(bool force_window) { return std::make_unique<TerminalUi>(force_window); }

}  // namespace ui
