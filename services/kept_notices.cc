/*
 * Writes the cheque of a notice into header fields, reads it back, and uses it to decide whether a
 * kept notice may be sent again. announced_fields() and announced_cheque() are two halves of one
 * format and must change together. check_notice() compares the recorded cheque with its row in
 * MBC, and resend_kept() asks such a check for each notice before the transport sees it. A refused
 * notice is left untouched, while one that fails in sending gets its new reason written.
 */
#include "services/kept_notices.h"

#include <cstdio>

#include "platform/text/cp1252.h"

namespace services {
namespace {

const char* const kMovementField = "X-TRV07-Movimiento";
const char* const kChequeField = "X-TRV07-Cheque";

// A Windows-1252 text as a header value that reads back exactly: its UTF-8
// bytes, those outside printable ASCII, the blank and "%" as %XX.
std::string field_text(std::string_view cp1252) {
  std::string out;
  // The bytes are taken as unsigned: with a signed char those from 0x80 up would be negative and
  // %02X would print more than two digits. For example \xE9 becomes C3 A9 in UTF-8 and goes out as
  // "%C3%A9".
  for (unsigned char c : text::to_utf8(text::rtrim(cp1252))) {
    if (c > 0x20 && c < 0x7F && c != '%') {
      out += static_cast<char>(c);
    } else {
      // Room for "%", two digits and the closing NUL.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// field_text() read back into Windows-1252.
std::string from_field_text(std::string_view value) {
  std::string utf8;
  for (size_t i = 0; i < value.size(); ++i) {
    // Only a "%" with two hex digits after it is decoded; a cut or malformed one, such as "%4" at
    // the end, is copied as it stands.
    if (value[i] == '%' && i + 2 < value.size() && hex_digit(value[i + 1]) >= 0 && hex_digit(value[i + 2]) >= 0) {
      utf8 += static_cast<char>(hex_digit(value[i + 1]) * 16 + hex_digit(value[i + 2]));
      i += 2;
    } else {
      utf8 += value[i];
    }
  }
  // The conversion waits for the whole text, because one character may be spread over several %XX.
  return text::from_utf8(utf8);
}

std::string trimmed(std::string_view s) { return std::string(text::rtrim(text::ltrim(s))); }

}  // namespace

std::string announced_fields(const AnnouncedCheque& c) {
  // Since CR and LF inside a value are written as %0D and %0A, each value stays on its own header
  // line.
  return std::string(kMovementField) + ": " + field_text(c.movement) + "\r\n" + kChequeField + ": " +
         field_text(c.cheque) + "\r\n";
}

bool announced_cheque(const mail::KeptMessage& m, AnnouncedCheque* c) {
  std::string movement, cheque;
  // The cheque field alone decides whether the notice records anything; without it *c is left as
  // it was.
  if (!mail::own_field(m, kChequeField, &cheque)) return false;
  // The result is not looked at: a missing movement stays empty, which check_notice() treats like
  // a page printed without posting.
  mail::own_field(m, kMovementField, &movement);
  c->movement = from_field_text(movement);
  c->cheque = from_field_text(cheque);
  return true;
}

Verdict unchecked_notice(const mail::KeptMessage&) {
  return {true, "not checked: no host database to look its cheque up in"};
}

Verdict check_notice(db::Database& database, const mail::KeptMessage& m, bool unchecked) {
  AnnouncedCheque c;
  std::string cannot;
  if (!announced_cheque(m, &c))
    cannot = "it names no cheque (kept by an earlier version, a draft, or a page the journal did not know)";
  else if (text::is_blank(c.movement))
    cannot = "its page was printed without posting: the register holds no cheque of it";
  if (!cannot.empty()) {
    // `unchecked` only helps notices that cannot be looked up; one that names a movement is still
    // checked in full below.
    if (unchecked) return {true, "not checked: " + cannot};
    return {false, cannot +
                       ", so it cannot be checked against the register: once checked by hand, "
                       "trv07 resend --unchecked sends it; or remove it"};
  }
  const std::string movement = text::to_utf8(trimmed(c.movement));
  const std::string cheque = text::to_utf8(trimmed(c.cheque));
  db::ResultSet rs;
  const db::Status st =
      database.execute("SELECT N_CHEQUE, ANULADO FROM MBC WHERE CNSMBC = " + database.backend().placeholder(1),
                       {db::Param::host_text(c.movement)}, &rs);
  // A failed query is no proof that the cheque still stands, so the notice is held back.
  if (!st.ok) return {false, "its cheque could not be looked up: " + st.message};
  if (rs.rows.empty())
    return {false,
            "it announces cheque " + cheque + " of movement " + movement + ", which the host database does not hold"};
  const std::string now = text::to_utf8(trimmed(db::host_text(rs.rows[0][0])));
  // Cancellation is tested before the number, so a cheque both cancelled and renumbered is
  // reported as cancelled.
  if (trimmed(db::host_text(rs.rows[0][1])) == "1")
    return {false, "it announces cheque " + cheque + " of movement " + movement + ", which was cancelled"};
  // Both sides are trimmed UTF-8 and compared as text, so "0012" and "12" count as different
  // cheques.
  if (now != cheque)
    return {false, "it announces cheque " + cheque + " of movement " + movement + ", which now carries cheque " + now +
                       " (reissued)"};
  // The default Verdict: send it, with no note.
  return {};
}

int resend_kept(const std::vector<std::string>& paths, const std::string& dir, mail::Transport& transport,
                const NoticeCheck& check, const std::function<void(const ResendOutcome&)>& done) {
  int unsent = 0;
  for (const std::string& path : paths) {
    ResendOutcome out;
    out.path = path;
    mail::KeptMessage m;
    mail::Status st = mail::ReadKept(path, &m);
    // Filled before the status is tested, so the outcome carries whatever recipients were read
    // even when reading failed.
    out.to = m.envelope.to;
    if (st.ok) {
      const Verdict v = check(m);
      // A notice kept aside counts as unsent, but it skips MarkFailed() below and so keeps its
      // earlier reason.
      if (!v.send) {
        ++unsent;
        out.kept_aside = true;
        out.error = v.note;
        done(out);
        continue;
      }
      out.note = v.note;
      // The status of reading is replaced by that of sending, so the branches below handle a
      // failure of either kind.
      st = transport.send(m.envelope, m.raw);
    }
    if (st.ok) {
      out.sent = true;
      // The mail has gone by now: a failed move is told in `aftermath` and does not make the
      // notice unsent.
      mail::Status moved = mail::MarkSent(m, dir);
      if (!moved.ok) out.aftermath = "it could not be moved to sent/: " + moved.message;
    } else {
      ++unsent;
      out.error = st.message;
      // Without the raw message there is nothing to mark, as when the file could not be read.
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
