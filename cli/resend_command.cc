/*
 * Sends kept e-mail notices again after checking the cheque each one announces. resend_command
 * prepares the mail transport, then the database, then the list of kept files, and ends at the
 * first of these that fails. services::resend_kept does the sending and calls back twice into this
 * code: once to check a notice, once to report its outcome. The counters filled by the second
 * callback, with the number left unsent, decide the closing lines and the exit status.
 */
#include "cli/resend_command.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>

#include "cli/run_summary.h"
#include "cli/settings.h"
#include "platform/db/db.h"
#include "platform/mail/mail.h"
#include "platform/text/cp1252.h"
#include "services/kept_notices.h"

namespace cli {

void add_resend_options(CLI::App* cmd, ResendOptions& o) {
  Settings& settings = Settings::get();
  // May stay empty: resend_command then goes on only with --unchecked.
  settings.declare(cmd, "db", &o.db);
  cmd->add_flag("--unchecked", o.unchecked,
                "send as written the notices whose cheque cannot be checked (drafts, kept by an earlier version or "
                "of a page the journal did not know, printed without posting, or no database given)");
  settings.declare(cmd, "outbox", &o.outbox, true);
  settings.declare(cmd, "smtp-url", &o.smtp_url, true);
  settings.declare(cmd, "smtp-user", &o.smtp_user);
  cmd->add_flag("--drafts", o.drafts,
                "send the drafts (drafts/) too; a draft records no cheque, so it goes only with --unchecked");
  // The limit covers the whole resend, not each notice, and may be at most one day (86400
  // seconds).
  cmd->add_option("--mail-deadline", o.deadline, "seconds the notices may take together")
      ->check(CLI::Range(1, 86400))
      ->capture_default_str();
  cmd->footer(
      "Before a notice goes, the cheque it announces is looked up in the host database (--db or the settings): a "
      "notice whose cheque was cancelled or reissued since is kept aside, named with the reason, and left in the "
      "outbox; so is one that cannot be checked, unless --unchecked. Without a database resend sends nothing unless "
      "--unchecked. Each notice sent moves to the outbox's sent/ folder; each that fails again stays where it is with "
      "the new reason. Exit status: 0 every notice was sent (or none was kept, also when the outbox does not exist), 3 "
      "some stay unsent or kept aside, or a sent one could not be moved to sent/, 2 usage error (no database "
      "without --unchecked among them) or a database that cannot be used; the usage and the database are checked "
      "before the outbox is read, so a missing outbox is exit 2 too when they fail.");
}

int resend_command(const ResendOptions& o) {
  // The usage first: a server that cannot be used is refused whatever the outbox holds.
  mail::SmtpSettings smtp;
  smtp.url = o.smtp_url;
  smtp.user = o.smtp_user;
  std::unique_ptr<mail::Transport> transport;
  mail::Status st = mail::NewSmtpTransport(smtp, &transport);
  if (!st.ok) return fail("--smtp-url: " + st.message);
  // A notice tells the supplier of a cheque: without the register to look
  // that cheque up in, nothing goes unless the clerk says so.
  if (o.db.empty() && !o.unchecked)
    return fail(
        "no host database to check the kept notices' cheques in (a notice of a cheque cancelled or reissued since "
        "must not go): give --db, set TRV07_DB or write \"db = ...\" in a settings file; or --unchecked to send them "
        "as written");
  // Stays null when no database is named, which gets this far only with --unchecked; the check
  // below chooses its path by it.
  std::unique_ptr<db::Database> database;
  if (!o.db.empty()) {
    std::string error;
    database = open_host_database(o.db, &error);
    if (!database) return fail(error);
  }
  std::vector<std::string> paths;
  bool exists = false;
  st = mail::ListKept(o.outbox, o.drafts, &paths, &exists);
  if (!st.ok) return fail("--outbox: " + st.message);
  // A missing folder counts as success: the first kept notice creates it, so there is nothing to
  // send.
  if (!exists) {
    std::fprintf(
        stderr,
        "trv07: no notice is kept in %s: the folder does not exist (a run makes it with the first notice it keeps)\n",
        o.outbox.c_str());
    return kExitOk;
  }
  // One fixed instant on the steady clock, so a change of the system time does not move it. It is
  // set only now, so opening the database and listing the outbox use up none of the seconds.
  transport->set_deadline(std::chrono::steady_clock::now() + std::chrono::seconds(o.deadline));
  // With a database the lookup is made even under --unchecked; the flag is passed on for
  // check_notice to weigh. Only without a database does a notice skip the lookup.
  const services::NoticeCheck check = [&](const mail::KeptMessage& m) {
    return database ? services::check_notice(*database, m, o.unchecked) : services::unchecked_notice(m);
  };
  int sent = 0;
  int aside = 0;
  int not_moved = 0;  // sent, but still in the outbox: a next resend would send it again
  const int unsent = services::resend_kept(paths, o.outbox, *transport, check, [&](const services::ResendOutcome& r) {
    if (r.sent) {
      // The strings built inside this call live until the whole statement ends, so their c_str()
      // pointers hold while fprintf reads them.
      std::fprintf(stderr, "trv07: %s sent to %s%s%s\n", r.path.c_str(), text::join(r.to).c_str(),
                   r.note.empty() ? "" : (" (" + r.note + ")").c_str(),
                   r.aftermath.empty() ? "" : ("; " + r.aftermath).c_str());
      ++sent;
      // A sent notice has an aftermath when it could not be moved to sent/, so it counts both as
      // sent and as not moved.
      if (!r.aftermath.empty()) ++not_moved;
      return;
    }
    // These are part of the unsent total too: with 3 unsent and 2 kept aside, one notice was tried
    // and failed.
    if (r.kept_aside) {
      ++aside;
      std::fprintf(stderr, "trv07: %s kept aside, not sent: %s\n", r.path.c_str(), r.error.c_str());
      return;
    }
    std::fprintf(stderr, "trv07: %s not sent: %s\n", r.path.c_str(), r.error.c_str());
    if (!r.aftermath.empty()) std::fprintf(stderr, "trv07: %s: %s\n", r.path.c_str(), r.aftermath.c_str());
  });
  if (aside > 0)
    std::fprintf(stderr, "trv07: %d notices sent, %d left unsent in %s, %d of them kept aside\n", sent, unsent,
                 o.outbox.c_str(), aside);
  else
    std::fprintf(stderr, "trv07: %d notices sent, %d left unsent in %s\n", sent, unsent, o.outbox.c_str());
  if (not_moved > 0)
    std::fprintf(stderr, "trv07: %d sent notices are still in %s: remove them before the next resend\n", not_moved,
                 o.outbox.c_str());
  // A notice that went out but still lies in the outbox also gives exit 3: 4 sent, 0 unsent and 1
  // not moved is no clean end, since the clerk must remove that file first.
  return unsent > 0 || not_moved > 0 ? kExitDeliveryFailed : kExitOk;
}

}  // namespace cli
