// The outcome of an operation of a platform layer (database, report, mail,
// printing): ok, or failed with a message in UTF-8 and, where the layer or its
// driver has one, a code.
#pragma once
#include <string>

#include "platform/text/cp1252.h"

namespace platform {

struct Status {
  bool ok = true;
  int code = 0;         // the layer's or the driver's code; 0 when it has none
  std::string message;  // UTF-8

  static Status OK() { return {}; }
  static Status Error(std::string message) { return {false, 0, std::move(message)}; }
  static Status Error(int code, std::string message) { return {false, code, std::move(message)}; }

  // The message as the run's Windows-1252 text, without trailing blanks: how
  // a platform message enters an error row or a message of the run.
  std::string text() const { return std::string(::text::rtrim(::text::from_utf8(message))); }
};

}  // namespace platform
