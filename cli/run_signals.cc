#include "cli/run_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace cli {
namespace {

volatile std::sig_atomic_t stop_requested = 0;
// While reads break: /dev/null, which a stop puts in place of standard
// input, so that a read waiting there, or one about to start, ends at once;
// and standard input itself, put back afterwards.
volatile std::sig_atomic_t no_input = -1;
int saved_input = -1;
volatile std::sig_atomic_t input_replaced = 0;
// Set once the batch has taken its last entry: a stop then holds back what
// is still to go to the printer, and no order is in hand.
volatile std::sig_atomic_t batch_over = 0;

void say(const char* text) {
  // Only what is safe inside a signal handler.
  ssize_t n = ::write(2, text, std::strlen(text));
  (void)n;
}

void heed(int sig) {
  if (no_input >= 0 && ::dup2(no_input, 0) == 0) input_replaced = 1;
  if (stop_requested != 0) {
    if (sig == SIGINT) {
      say(batch_over ? "\ntrv07: stopped at once\n" : "\ntrv07: stopped at once; the order in hand is rolled back\n");
      ::_exit(128 + SIGINT);
    }
    return;  // a second SIGTERM changes nothing: the run is already stopping
  }
  stop_requested = sig;
  if (batch_over)
    say(sig == SIGINT
            ? "\ntrv07: stopping: the batch is over, nothing more goes to the printer (Ctrl-C again ends at once)\n"
            : "\ntrv07: stopping: the batch is over, nothing more goes to the printer (SIGTERM)\n");
  else
    say(sig == SIGINT ? "\ntrv07: stopping after the entry in hand (Ctrl-C again ends at once)\n"
                      : "\ntrv07: stopping after the entry in hand (SIGTERM)\n");
}

void on_signal(int sig) {
  const int e = errno;  // the interrupted code's errno stays as it was
  heed(sig);
  errno = e;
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

void stop_breaks_reads(bool on) {
  if (on && no_input < 0) {
    saved_input = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (saved_input >= 0 && null_fd >= 0) {
      input_replaced = 0;
      no_input = null_fd;
    } else if (null_fd >= 0) {
      ::close(null_fd);
    }
    install(false);
  } else if (!on) {
    install(true);
    const int null_fd = no_input;
    no_input = -1;
    if (input_replaced) ::dup2(saved_input, 0);
    if (saved_input >= 0) ::close(saved_input);
    if (null_fd >= 0) ::close(null_fd);
    saved_input = -1;
    input_replaced = 0;
  }
}

int stop_signal() { return stop_requested; }

void mark_batch_over() { batch_over = 1; }

}  // namespace cli
