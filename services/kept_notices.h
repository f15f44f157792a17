// The e-mail notices kept in an outbox (those that failed, those only
// written there, and drafts when asked) and sending them again: each sent
// goes to the outbox's sent/ folder, each that fails again keeps its place
// with the new reason. `trv07 resend` and the clerk's screen both send so.
//
// A notice kept to be sent again records the cheque it announces in fields
// of the program's own, which the program never sends (a draft, sent from a
// mail program, records none): before it goes again the cheque is looked up,
// and a notice whose cheque was cancelled or given another number meanwhile
// is kept aside, since it would tell the supplier of a cheque that never
// comes.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/db/db.h"
#include "platform/mail/mail.h"

namespace services {

// The cheque a notice announces (Windows-1252): its bank movement (MBC.CNSMBC;
// blank for a page printed without posting) and its number.
struct AnnouncedCheque {
  std::string movement, cheque;
};
// The header fields that record it in a kept notice ("X-TRV07-Movimiento:",
// "X-TRV07-Cheque:", each ended by CRLF); every byte outside printable
// ASCII, a blank and "%" go as %XX of the UTF-8 text, so the value reads back
// exactly.
std::string announced_fields(const AnnouncedCheque& cheque);
// What a kept notice announces: false when it records no cheque (a notice
// kept by an earlier version of the program, a draft, or the notice of a
// page the run's journal did not know).
bool announced_cheque(const mail::KeptMessage& message, AnnouncedCheque* cheque);

// Whether a kept notice may go again.
struct Verdict {
  bool send = true;
  std::string note;  // UTF-8: why it is kept aside, or why it goes unchecked
};
// Asked for each notice before it is sent.
using NoticeCheck = std::function<Verdict(const mail::KeptMessage&)>;

// The check against the host database: the notice's movement must still
// exist, not cancelled, with the number the notice announces. A notice that
// records no cheque, or one printed without posting, cannot be checked: it
// is kept aside unless `unchecked`, when it goes with a note. A database
// error keeps it aside.
Verdict check_notice(db::Database& database, const mail::KeptMessage& message, bool unchecked);
// Without a database: every notice goes, noted as not checked.
Verdict unchecked_notice(const mail::KeptMessage& message);

struct ResendOutcome {
  std::string path;             // the notice's .eml file
  std::vector<std::string> to;  // its recipients
  bool sent = false;
  bool kept_aside = false;  // not tried: its cheque changed, or it could not be checked (`error` says why)
  std::string error;        // UTF-8: why it was not sent
  std::string note;         // UTF-8: said of a notice sent unchecked
  std::string aftermath;    // UTF-8: what went wrong after: not moved to sent/, the new reason not written
};

// Sends again each of `paths` (notices of outbox `dir`, as mail::ListKept
// gives them) through `transport`, in order, each once `check` lets it go;
// a notice kept aside stays as it is. `done` hears each outcome. Returns
// how many stay unsent, those kept aside among them.
int resend_kept(const std::vector<std::string>& paths, const std::string& dir, mail::Transport& transport,
                const NoticeCheck& check, const std::function<void(const ResendOutcome&)>& done);

}  // namespace services
