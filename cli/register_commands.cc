/*
 * Declares the register subcommands and runs them as thin shells around services calls. Every
 * command writes its options into one shared RegisterOptions, and its handler opens the database
 * through with_database, converts typed UTF-8 to Windows-1252 and calls the service. Listings are
 * printed here; the other results go through report, which picks the stream and the exit status. A
 * handler that changes the register asks check_may_change first and ends with its code when that
 * is not zero.
 */
#include "cli/register_commands.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <functional>

#include "cli/command_line.h"
#include "cli/command_rights.h"
#include "cli/settings.h"
#include "host/schema.h"
#include "platform/files/whole_file.h"
#include "platform/text/amounts.h"
#include "platform/text/cp1252.h"
#include "services/cheque_register.h"
#include "services/delivery_journal.h"

namespace cli {
namespace {

// A command's outcome: its message on standard output when done, else on
// standard error with exit 1 (refused, nothing changed) or 2 (the database).
int report(const services::RegisterResult& r) {
  if (r.ok()) {
    std::printf("%s\n", r.message.c_str());
    return 0;
  }
  return fail(r.message, r.status == services::RegisterResult::Refused ? 1 : 2);
}

int cmd_pending(const RegisterOptions& o) {
  // Checked before the database is opened: a non-empty reason means that what already stands under
  // that name may not be replaced, and the command ends without listing anything.
  if (!o.selection.empty())
    if (std::string why = replaceable(o.selection, "the selection", is_text); !why.empty())
      return fail("--selection: " + why);
  return with_database(o.address, [&](db::Database& d) {
    std::vector<services::PendingCheque> list;
    db::Status st = services::pending(d, &list);
    if (!st.ok) return fail("cannot read the pending cheques: " + st.message);
    if (!list.empty())
      std::printf("%-20s %-4s %-20s %-10s %18s  %-40s %s\n", "CONSECUTIVE", "BANK", "ACCOUNT", "CHEQUE", "AMOUNT",
                  "PAYEE", "DATE");
    for (const auto& p : list)
      std::printf("%-20s %-4s %-20s %-10s %18s  %-40s %s\n", text::to_utf8(p.movement).c_str(),
                  text::to_utf8(p.bank).c_str(), text::to_utf8(p.account).c_str(), text::to_utf8(p.cheque).c_str(),
                  text::amount_text(p.amount).c_str(), text::to_utf8(p.payee).c_str(),
                  text::date_to_iso(p.date).c_str());
    // Said on standard error, so that a piped table stays empty when nothing is pending.
    if (list.empty()) std::fprintf(stderr, "trv07: every posted cheque has reached paper\n");
    // The file is written for an empty list too. It then holds only its # heading, so a selection
    // left from an earlier call cannot send old cheques to the printer again.
    if (!o.selection.empty()) {
      std::string lines = "# posted cheques that never reached paper: trv07 run --selection " + o.selection + "\n";
      // The source must be written out: an entry without one is taken as CIG, a payment order,
      // while these are issued cheques to reprint.
      for (const auto& p : list) lines += text::to_utf8(p.movement) + "\tMBC\n";
      // Written whole, readable by its owner only.
      const files::Status written = files::write_whole(o.selection, lines);
      if (!written.ok) return fail(written.message);
      std::fprintf(stderr, "trv07: %zu movements written to %s\n", list.size(), o.selection.c_str());
    }
    return 0;
  });
}

int cmd_reissue(const RegisterOptions& o) {
  return with_database(o.address, [&](db::Database& d) {
    // The check comes before the service call, inside the same open database; its non-zero code
    // becomes the exit status and nothing has been touched by then.
    if (int rc = check_may_change(d, o.address, o.user, o.application)) return rc;
    return report(
        services::reissue(d, text::from_utf8(o.movement), text::from_utf8(o.reason), text::from_utf8(o.user)));
  });
}

int cmd_void(const RegisterOptions& o) {
  return with_database(o.address, [&](db::Database& d) {
    if (int rc = check_may_change(d, o.address, o.user, o.application)) return rc;
    // All the numbers go to the service in one call, so the command has one outcome and one
    // message however many forms are named.
    std::vector<std::string> numbers;
    for (const auto& n : o.numbers) numbers.push_back(text::from_utf8(n));
    return report(services::void_forms(d, text::from_utf8(o.bank), text::from_utf8(o.account), numbers,
                                       text::from_utf8(o.reason), text::from_utf8(o.user)));
  });
}

int cmd_cancel(const RegisterOptions& o) {
  return with_database(o.address, [&](db::Database& d) {
    if (int rc = check_may_change(d, o.address, o.user, o.application)) return rc;
    return report(services::cancel(d, text::from_utf8(o.movement), text::from_utf8(o.reason), text::from_utf8(o.user)));
  });
}

// An option left out is no error: the date keeps the value it came with, which the caller's filter
// treats as no bound.
bool date_option(const std::string& value, const char* name, text::Date* date, std::string* error) {
  if (value.empty()) return true;
  *date = text::date_from_iso(value);
  // The date is written out again and must match what was typed, so only the full form passes. For
  // example, 2024-2-5 is refused even if it could be read, because the day is written 2024-02-05.
  if (*date > 0 && text::date_to_iso(*date) == value) return true;
  *error = std::string(name) + ": \"" + value + "\" is not a date YYYY-MM-DD";
  return false;
}

int cmd_cheques(const RegisterOptions& o) {
  services::RegisterFilter filter;
  std::string error;
  // The || stops at the first bad date, so error holds the message of that option alone.
  if (!date_option(o.from, "--from", &filter.from, &error) || !date_option(o.to, "--to", &filter.to, &error))
    return fail(error);
  // Zero means an open end, so the order is tested only when both days are given. Equal days pass
  // and select a single day.
  if (filter.from && filter.to && filter.from > filter.to) return fail("--from " + o.from + " is after --to " + o.to);
  filter.bank = text::from_utf8(o.bank);
  filter.account = text::from_utf8(o.account);
  return with_database(o.address, [&](db::Database& d) {
    std::vector<services::RegisterLine> lines;
    db::Status st = services::cheque_register(d, filter, &lines);
    if (!st.ok) return fail("cannot read the register: " + st.message);
    const std::string out = o.csv ? services::register_csv(lines) : services::register_text(lines);
    // Written by length and not as a format, so a percent sign in a payee's name comes out as it
    // is.
    std::fwrite(out.data(), 1, out.size(), stdout);
    // Left out with --csv, where an empty register is an ordinary result for the script that reads
    // it.
    if (lines.empty() && !o.csv) std::fprintf(stderr, "trv07: no cheque number in the register\n");
    return 0;
  });
}

// --next: the number of a form, from 1 to the chequebook's last number,
// checked as typed (read first as a whole number, an overlong one would
// become the largest there is).
std::string form_number(std::string& value) {
  // Leading zeros do not count towards the size: 007 is measured as 7. For an empty value or one
  // of zeros alone, such as 000, first is npos; the test below must refuse these before substr,
  // which would throw on that position.
  const size_t first = value.find_first_not_of('0');
  if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos || first == std::string::npos)
    return value + ": the number of a form, in digits, from 1";
  // A result of 0 stands for a number beyond the counter. With the last form at 2147483647,
  // 2147483648 is refused here, and so is the same number with zeros in front.
  if (services::chequebook_form(std::string_view(value).substr(first)) == 0)
    return value + ": no form is numbered past " + std::to_string(services::kLastChequeForm) +
           ", the largest number a chequebook's counter holds";
  // An empty string is how a CLI11 validator accepts a value.
  return "";
}

// Zero is the default of next and means that --next was not given, so the form is only shown and
// no right is asked for. A typed 0 cannot be mistaken for this, since form_number refuses it.
int cmd_chequebook(const RegisterOptions& o) {
  return with_database(o.address, [&](db::Database& d) {
    // Showing the next form changes nothing; moving it on does.
    if (o.next != 0)
      if (int rc = check_may_change(d, o.address, o.user, o.application)) return rc;
    return report(services::chequebook(d, text::from_utf8(o.bank), text::from_utf8(o.account), o.next));
  });
}

// The settings of a command that changes the register: who changes it, and
// the application of that user's right.
void declare_acting_user(CLI::App* cmd, RegisterOptions& o) {
  Settings::get().declare(cmd, "user", &o.user);
  Settings::get().declare(cmd, "app", &o.application);
}

}  // namespace

void add_register_commands(Commands& commands, RegisterOptions& o) {
  // The handlers capture o by reference and read it when they run, after parsing has filled it, so
  // o must outlive the commands.
  auto* pending = commands.add("pending", "list the posted cheques that never reached paper (to reprint them)",
                               [&o] { return cmd_pending(o); });
  // A listing changes nothing in the register, so pending and cheques declare no acting user.
  add_db(pending, &o.address);
  pending->add_option("--selection", o.selection,
                      "also write them as a selection file for trv07 run --selection FILE (reprints)");

  auto* reissue = commands.add("reissue",
                               "give a posted cheque whose form was spoiled the chequebook's next number (the old "
                               "number is voided); then reprint it with trv07 run CONSECUTIVE:MBC",
                               [&o] { return cmd_reissue(o); });
  add_db(reissue, &o.address);
  declare_acting_user(reissue, o);
  // required() makes CLI11 refuse the line before the handler runs, which is why cmd_reissue does
  // not test for a missing movement or reason.
  reissue->add_option("CONSECUTIVE", o.movement, "the bank movement (MBC.CNSMBC)")->required();
  reissue->add_option("--reason", o.reason, "why the form was spoiled (kept in the void register)")->required();

  auto* void_cmd = commands.add("void", "void blank cheque forms spoiled in the printer (numbers never used)",
                                [&o] { return cmd_void(o); });
  add_db(void_cmd, &o.address);
  declare_acting_user(void_cmd, o);
  void_cmd->add_option("--bank", o.bank, "the bank of the paying account")->required();
  void_cmd->add_option("--account", o.account, "the paying account")->required();
  // Bound to a vector, this positional takes one or more numbers in a single call.
  void_cmd->add_option("NUMBER", o.numbers, "the numbers of the spoiled forms")->required();
  void_cmd->add_option("--reason", o.reason, "why (kept in the void register)")->required();

  auto* cancel = commands.add("cancel",
                              "stop an issued cheque that will not be paid: its posting reversed, its number voided, "
                              "its orders payable again",
                              [&o] { return cmd_cancel(o); });
  add_db(cancel, &o.address);
  declare_acting_user(cancel, o);
  cancel->add_option("CONSECUTIVE", o.movement, "the bank movement (MBC.CNSMBC)")->required();
  cancel->add_option("--reason", o.reason, "why (lost, stopped at the bank, written wrong)")->required();

  auto* cheques = commands.add("cheques",
                               "the register of the paying accounts: every cheque number, printed or not, voided "
                               "numbers and gaps, in number order",
                               [&o] { return cmd_cheques(o); });
  add_db(cheques, &o.address);
  // Bank and account are optional here because they only narrow the list; void and chequebook
  // require both, as they act on one account.
  cheques->add_option("--bank", o.bank, "only this bank");
  cheques->add_option("--account", o.account, "only this account");
  cheques->add_option("--from", o.from, "issued on or after this day (YYYY-MM-DD)");
  cheques->add_option("--to", o.to, "issued on or before this day (YYYY-MM-DD)");
  cheques->add_flag("--csv", o.csv,
                    "write RFC 4180 CSV for the bank's positive-pay list: account, cheque number, issue date, "
                    "amount in whole units, payee as printed, status (issued, void, cancelled)");

  auto* chequebook = commands.add("chequebook",
                                  "show a paying account's next cheque form, or move it on past numbers already used "
                                  "elsewhere (never back)",
                                  [&o] { return cmd_chequebook(o); });
  add_db(chequebook, &o.address);
  declare_acting_user(chequebook, o);
  chequebook->add_option("--bank", o.bank, "the bank of the paying account")->required();
  chequebook->add_option("--account", o.account, "the paying account")->required();
  chequebook
      ->add_option("--next", o.next,
                   "the number of the next blank form in the printer (1 to 2147483647, the chequebook's last)")
      ->check(CLI::Validator(form_number, "NUMBER"));
}

}  // namespace cli
