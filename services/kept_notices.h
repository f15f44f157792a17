// The e-mail notices kept in an outbox (those that failed, those only
// written there, and drafts when asked) and sending them again: each sent
// goes to the outbox's sent/ folder, each that fails again keeps its place
// with the new reason. `trv07 resend` and the clerk's screen both send so.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/mail/mail.h"

namespace services {

struct ResendOutcome {
  std::string path;             // the notice's .eml file
  std::vector<std::string> to;  // its recipients
  bool sent = false;
  std::string error;      // UTF-8: why it was not sent
  std::string aftermath;  // UTF-8: what went wrong after: not moved to sent/, the new reason not written
};

// Sends again each of `paths` (notices of outbox `dir`, as mail::ListKept
// gives them) through `transport`, in order; `done` hears each outcome.
// Returns how many stay unsent.
int resend_kept(const std::vector<std::string>& paths, const std::string& dir, mail::Transport& transport,
                const std::function<void(const ResendOutcome&)>& done);

}  // namespace services
