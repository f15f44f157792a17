// SIGINT and SIGTERM during `trv07 run`: the first asks the batch to stop
// after the entry in hand, so that the run still delivers what it made and
// says what happened; a second SIGINT ends the process at once (an open
// transaction then rolls back as after a crash).
#pragma once

namespace cli {

// Installs the handlers for the rest of the process.
void catch_stop_signals();
// While on, a stop signal ends a read of standard input (the preview's
// question on a terminal), one that waits or one about to start, as at the
// end of the input, instead of letting it wait for an answer.
void stop_breaks_reads(bool on);
// The batch has taken its last entry: a stop from now on is told as one
// that holds back the printing, with no order in hand.
void mark_batch_over();
// The signal that asked the run to stop: SIGINT, SIGTERM, or 0 for none yet.
int stop_signal();
// The exit status of a process stopped by that signal: 130, 143.
inline int stopped_status(int signal) { return 128 + signal; }

}  // namespace cli
