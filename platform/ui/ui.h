// Windows and dialogs of the run: the progress window, modal message boxes
// and the fatal-stop message. Texts are Windows-1252.
#pragma once
#include <memory>
#include <string>
#include <vector>

namespace ui {

enum class Icon { Question, Information, Exclamation };

// The work of a run after its batch, for a sign of life while it lasts.
enum class Phase { PageCopies, Preview, Printing, Notices };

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
  // The run is at step `done` of `total` (0 of 0: one step) of a phase after
  // its batch. Nothing is required of it.
  virtual void phase(Phase, size_t /*done*/, size_t /*total*/) {}
  // Something else is about to write on the terminal: a progress line on
  // screen steps aside (it comes back at the next repaint).
  virtual void interrupt() {}
};

// The terminal: the window is one line on standard error, redrawn in place
// and never wider than the terminal, only when standard error is a terminal
// or `force` is set. It shows the window's own texts and, beside them, the
// entries of the batch taken up so far out of `batch_size` (each new upper
// line of the window is one entry), then the phases after the batch; it is
// redrawn at most 25 times a second. Message boxes are printed, and
// acknowledged with Enter when standard input is a terminal.
std::unique_ptr<Ui> make_terminal_ui(bool force_window = false, size_t batch_size = 0);

// The progress line as drawn for a terminal `width` columns wide (for tests
// and the terminal window): at most width - 1 characters, so that the cursor
// never wraps to a new line. Texts are Windows-1252; the line is UTF-8.
struct ProgressLine {
  std::string title, upper, percent;
  size_t entries = 0, batch_size = 0;
  std::string phase;  // blank during the batch
};
std::string draw_progress_line(const ProgressLine& line, size_t width);

}  // namespace ui
