#include "services/kept_notices.h"

namespace services {

int resend_kept(const std::vector<std::string>& paths, const std::string& dir, mail::Transport& transport,
                const std::function<void(const ResendOutcome&)>& done) {
  int unsent = 0;
  for (const std::string& path : paths) {
    ResendOutcome out;
    out.path = path;
    mail::KeptMessage m;
    mail::Status st = mail::ReadKept(path, &m);
    out.to = m.envelope.to;
    if (st.ok) st = transport.send(m.envelope, m.raw);
    if (st.ok) {
      out.sent = true;
      mail::Status moved = mail::MarkSent(m, dir);
      if (!moved.ok) out.aftermath = "it could not be moved to sent/: " + moved.message;
    } else {
      ++unsent;
      out.error = st.message;
      if (!m.raw.empty()) {
        mail::Status kept = mail::MarkFailed(m, st.message);
        if (!kept.ok) out.aftermath = "the new reason could not be written: " + kept.message;
      }
    }
    done(out);
  }
  return unsent;
}

}  // namespace services
