// Windows and dialogs of the run: the progress window, modal message boxes
// and the fatal-stop message. Texts are Windows-1252.
#pragma once
#include <memory>
#include <string>
#include <vector>

namespace ui {

enum class Icon { Question, Information, Exclamation };

// A small window with numbered controls; it changes on screen only when
// repaint() is asked for.
class Window {
 public:
  virtual ~Window() = default;
  virtual void open() = 0;
  virtual void set_title(const std::string& title) = 0;
  virtual void set_text(int control, const std::string& text) = 0;
  virtual void set_progress(int control, int value) = 0;
  virtual void repaint() = 0;
  virtual void close() = 0;
};

class Ui {
 public:
  virtual ~Ui() = default;
  // The progress window of a run: width and height in dialog units.
  virtual std::unique_ptr<Window> make_window(int width, int height) = 0;
  // A modal message box; returns when the user has acknowledged it.
  virtual void message(const std::string& text, const std::string& caption, Icon icon) = 0;
  // The fatal-stop message. True when the user lets the program go on.
  virtual bool stop(const std::string& text) = 0;
};

// The terminal: the window is drawn on standard error (bar and two lines) at
// each repaint, only when standard error is a terminal or `force` is set;
// message boxes are printed, and acknowledged with Enter when standard
// input is a terminal.
std::unique_ptr<Ui> make_terminal_ui(bool force_window = false);

}  // namespace ui
