// A UI that records everything, for tests: every repaint is a snapshot of
// the progress window; message boxes and stop messages are kept in order.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ui.h"

namespace testing_support {

class RecordingUi : public ui::Ui {
 public:
  struct Snapshot {
    std::string title, upper, percent;
    int bar = 0;
  };
  struct Message {
    std::string text, caption;
    ui::Icon icon;
  };
  std::unique_ptr<ui::Window> make_window(int width, int height) override;
  void message(const std::string& text, const std::string& caption, ui::Icon icon) override;
  bool stop(const std::string& text) override;

  std::vector<Snapshot> repaints;
  std::vector<Message> messages;
  std::vector<std::string> stops;
  int windows_opened = 0, windows_closed = 0;
  bool go_on_after_stop = true;
  // The window's state now, painted or not.
  Snapshot state;
};

}  // namespace testing_support
