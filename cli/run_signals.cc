#include "cli/run_signals.h"

#include <unistd.h>

#include <csignal>
#include <cstring>

namespace cli {
namespace {

volatile std::sig_atomic_t stop_requested = 0;

void say(const char* text) {
  // Only what is safe inside a signal handler.
  ssize_t n = ::write(2, text, std::strlen(text));
  (void)n;
}

void on_signal(int sig) {
  if (stop_requested != 0) {
    if (sig == SIGINT) {
      say("\ntrv07: stopped at once; the order in hand is rolled back\n");
      ::_exit(128 + SIGINT);
    }
    return;  // a second SIGTERM changes nothing: the run is already stopping
  }
  stop_requested = sig;
  say(sig == SIGINT ? "\ntrv07: stopping after the entry in hand (Ctrl-C again ends at once)\n"
                    : "\ntrv07: stopping after the entry in hand (SIGTERM)\n");
}

void install(bool restart) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = restart ? SA_RESTART : 0;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace

// The run's own calls go on; the batch looks at the flag between entries.
void catch_stop_signals() { install(true); }

void stop_breaks_reads(bool on) { install(!on); }

int stop_signal() { return stop_requested; }

}  // namespace cli
