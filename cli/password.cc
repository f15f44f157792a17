/*
 * Gets one password from standard input: a terminal is prompted with echo off, anything else gives
 * its next line unprompted. Prompts go to standard error, which keeps standard output for results.
 */
#include "cli/password.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace cli {
namespace {

bool read_hidden(const std::string& prompt, std::string* out) {
  std::fprintf(stderr, "%s", prompt.c_str());
  std::fflush(stderr);
  termios old{};
  bool restore = ::tcgetattr(0, &old) == 0;
  if (restore) {
    // Works on a copy, so old still holds the settings that are put back after the read, even when
    // it gets no line.
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(0, TCSAFLUSH, &quiet);
  }
  bool ok = static_cast<bool>(std::getline(std::cin, *out));
  if (restore) ::tcsetattr(0, TCSAFLUSH, &old);
  std::fputc('\n', stderr);
  return ok;
}

}  // namespace

bool read_password(const std::string& prompt, bool confirm, std::string* password, std::string* error) {
  if (!::isatty(0)) {
    if (!std::getline(std::cin, *password)) {
      *error = "no password on standard input";
      return false;
    }
    // getline leaves the CR of a CRLF line; one is dropped.
    if (!password->empty() && password->back() == '\r') password->pop_back();
    return true;
  }
  if (!read_hidden(prompt + ": ", password)) {
    *error = "no password typed";
    return false;
  }
  if (confirm) {
    std::string again;
    if (!read_hidden("Again: ", &again) || again != *password) {
      *error = "the two passwords differ; nothing changed";
      return false;
    }
  }
  return true;
}

}  // namespace cli
