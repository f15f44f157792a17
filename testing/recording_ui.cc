/*
 * Gives the code under test a UI with no screen. The windows it hands out write title, texts and
 * bar straight into the UI's one shared state, and a repaint appends a copy of that state to a
 * list. The UI must outlive its windows, because a window still open counts its close from its
 * destructor.
 */
#include "testing/recording_ui.h"

namespace testing_support {
namespace {

class RecordingWindow : public ui::Window {
 public:
  explicit RecordingWindow(RecordingUi* ui) : ui_(ui) {}
  void open() override {
    ++ui_->windows_opened;
    opened_ = true;
  }
  void set_title(const std::string& t) override { ui_->state.title = t; }
  void set_text(int control, const std::string& t) override {
    if (control == 2) ui_->state.upper = t;
    if (control == 3) ui_->state.percent = t;
  }
  void set_progress(int, int value) override { ui_->state.bar = value; }
  void repaint() override { ui_->repaints.push_back(ui_->state); }
  void close() override {
    // Counts one close per opened window: close() followed by the destructor adds 1, and a window
    // never opened adds 0.
    if (opened_ && !closed_) ++ui_->windows_closed;
    closed_ = opened_;
  }
  ~RecordingWindow() override { close(); }

 private:
  RecordingUi* ui_;
  bool opened_ = false;
  bool closed_ = false;
};

}  // namespace

std::unique_ptr<ui::Window> RecordingUi::make_window(int, int) { return std::make_unique<RecordingWindow>(this); }

void RecordingUi::message(const std::string& t, const std::string& caption, ui::Icon icon) {
  messages.push_back({t, caption, icon});
}

bool RecordingUi::stop(const std::string& t) {
  stops.push_back(t);
  return go_on_after_stop;
}

}  // namespace testing_support
