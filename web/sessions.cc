/*
 * Keeps sessions and failed sign-in counts in memory, each object behind its own mutex. The token
 * from open is what touch looks up and renews, until close or idleness ends the session. The
 * throttle counts only what failed reports; allowed just reads the resulting wait.
 */
#include "web/sessions.h"

#include <sodium.h>

namespace web {

std::string random_token() {
  // Repeated calls are harmless: sodium_init returns 1 once the library is initialised.
  if (sodium_init() < 0) std::abort();  // no source of randomness: no sessions
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

bool same_token(const std::string& a, const std::string& b) {
  // Sizes must match first, since sodium_memcmp reads a.size() bytes from both; two empty tokens
  // never match.
  return a.size() == b.size() && !a.empty() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string Sessions::open(const std::string& user) {
  Session s;
  s.user = user;
  s.csrf = random_token();
  s.last_seen = Clock::now();
  std::string token = random_token();
  std::lock_guard<std::mutex> lock(mu_);
  // Forget the sessions that have expired meanwhile.
  for (auto it = by_token_.begin(); it != by_token_.end();)
    it = s.last_seen - it->second.last_seen > idle_ ? by_token_.erase(it) : std::next(it);
  by_token_[token] = s;
  return token;
}

std::optional<Session> Sessions::touch(const std::string& token) {
  if (token.empty()) return std::nullopt;
  std::lock_guard<std::mutex> lock(mu_);
  auto it = by_token_.find(token);
  if (it == by_token_.end()) return std::nullopt;
  Clock::time_point now = Clock::now();
  if (now - it->second.last_seen > idle_) {
    by_token_.erase(it);
    return std::nullopt;
  }
  // Each touch restarts the idle period; the caller gets a copy, usable after the lock is
  // released.
  it->second.last_seen = now;
  return it->second;
}

void Sessions::close(const std::string& token) {
  std::lock_guard<std::mutex> lock(mu_);
  by_token_.erase(token);
}

// *wait_seconds is written only on refusal, rounded up so that 0.2 s left reads as 1.
bool SignInThrottle::allowed(const std::string& address, int* wait_seconds) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = by_address_.find(address);
  if (it == by_address_.end()) return true;
  Clock::time_point now = Clock::now();
  if (now >= it->second.next_try) return true;
  *wait_seconds = static_cast<int>(std::chrono::ceil<std::chrono::seconds>(it->second.next_try - now).count());
  return false;
}

void SignInThrottle::failed(const std::string& address) {
  std::lock_guard<std::mutex> lock(mu_);
  Entry& e = by_address_[address];
  ++e.failures;
  if (e.failures >= 3) {
    int shift = e.failures - 3;
    // Failure 3 waits 1 s, failure 5 waits 4 s, failure 11 waits 256 s; from failure 12 the fixed
    // 300 avoids an oversized shift.
    long wait = shift >= 9 ? 300 : std::min(300L, 1L << shift);
    e.next_try = Clock::now() + std::chrono::seconds(wait);
  }
}

void SignInThrottle::succeeded(const std::string& address) {
  std::lock_guard<std::mutex> lock(mu_);
  by_address_.erase(address);
}

}  // namespace web
