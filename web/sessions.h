// Sign-in state of the clerk's screen: sessions as random tokens that expire
// when idle, each with its own anti-forgery token, and the slowing down of
// repeated failed sign-ins from one address.
#pragma once
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace web {

using Clock = std::chrono::steady_clock;

// A random token of 32 bytes, as 64 hexadecimal digits.
std::string random_token();
// Compares two tokens in a time that does not depend on where they differ.
bool same_token(const std::string& a, const std::string& b);

struct Session {
  std::string user;
  std::string csrf;  // the anti-forgery token every changing request carries
  Clock::time_point last_seen;
};

class Sessions {
 public:
  explicit Sessions(std::chrono::seconds idle) : idle_(idle) {}
  // A new session for the user; returns its token.
  std::string open(const std::string& user);
  // The session of a token, seen now; nothing when unknown or idle too long
  // (an expired session is forgotten).
  std::optional<Session> touch(const std::string& token);
  void close(const std::string& token);

 private:
  std::chrono::seconds idle_;
  std::mutex mu_;
  std::map<std::string, Session> by_token_;
};

// After three failed sign-ins from an address, each further attempt waits
// twice as long as the one before (1 s, 2 s, 4 s, ... up to 5 minutes); a
// successful sign-in clears the address.
class SignInThrottle {
 public:
  // True when the address may try now; else *wait_seconds says how long to wait.
  bool allowed(const std::string& address, int* wait_seconds);
  void failed(const std::string& address);
  void succeeded(const std::string& address);

 private:
  struct Entry {
    int failures = 0;
    Clock::time_point next_try{};
  };
  std::mutex mu_;
  std::map<std::string, Entry> by_address_;
};

}  // namespace web
