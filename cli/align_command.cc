/*
 * Runs the two commands around a printer's offset: one shows or stores it, the other makes a page
 * for measuring it. For each, an add function binds the options to a struct, and the command
 * function later reads that struct and returns the exit code. An offset that fails the check
 * against the cheque layout is refused before anything is stored, written or printed. What
 * align_command stores under a printer name is what test_page_command uses when no offset is
 * given.
 */
#include "cli/align_command.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "cli/command_line.h"
#include "cli/command_rights.h"
#include "cli/settings.h"
#include "host/schema.h"
#include "output/cheque_layout.h"
#include "output/test_page.h"
#include "platform/print/destinations.h"
#include "platform/print/print.h"
#include "platform/report/pdf.h"
#include "services/alignment.h"

namespace cli {

namespace {

// Both --offset options add their own ending to this text, so it has no closing full stop. The two
// units agree: 5 mm / 25.4 * 1000 is 196.9, given as 197, and -3 mm gives -118.
const char* const kOffsetHelp =
    "offset X,Y: each number in millimetres (5mm,-3mm) or in thousandths of an inch (197,-118); positive X moves "
    "the print right, positive Y down";

}  // namespace

// The options write into `o` by reference, so the struct has to outlive the parse. Those declared
// through Settings may get their value as late as the merge in Commands::parse, so read `o` after
// that.
void add_align_options(CLI::App* cmd, AlignOptions& o) {
  add_db(cmd, &o.address);
  Settings::get().declare(cmd, "printer", &o.printer);
  cmd->add_option("--offset", o.offset, std::string(kOffsetHelp) + "; kept for the printer, 0,0 for none");
  Settings::get().declare(cmd, "user", &o.user);
  Settings::get().declare(cmd, "app", &o.application);
  cmd->footer(
      "Without --offset, shows the printer's offset. The offset moves everything the printer prints (print jobs, "
      "the Disco print file, the preview) to meet its pre-printed forms; page images and e-mailed pages never move. "
      "Measure it with trv07 test-page; an offset that would push the cheque page off the paper is refused. "
      "Setting one moves what every run prints, so it needs the right to run TRV06 (exit 1 otherwise).\n\n" +
      cmd->get_parent()->get_footer());
}

int align_command(const AlignOptions& o) {
  report::Offset offset;
  std::string error;
  if (!o.offset.empty() && !services::parse_offset(o.offset, &offset, &error)) return fail("--offset: " + error);
  std::string printer;
  // From here on the resolved name in `printer` is the key for storing and reading, since
  // o.printer may be empty.
  report::Status st = print::resolve_destination(o.printer, &printer);
  if (!st.ok) return fail(o.printer.empty() ? st.message + "; name one with --printer" : st.message);
  if (!o.offset.empty()) {
    st = trv07::check_offset(offset, trv07::cheque_layout(), false);
    if (!st.ok) return fail("--offset " + o.offset + ": " + st.message);
  }
  auto database = cli::open_host_database(o.address, &error);
  if (!database) return fail(error);
  if (!o.offset.empty()) {
    // Showing an offset needs no right, storing one does. The refusal is already printed, and its
    // code, 2 or 1, is passed on.
    if (int rc = check_may_change(*database, o.address, o.user, o.application)) return rc;
    if (!services::store_alignment(*database, printer, o.offset, &error)) return fail(error);
  }
  // Read back even after a store, so the line printed tells what the database holds and not what
  // was typed.
  services::Alignment a;
  if (!services::read_alignment(*database, printer, &a, &error)) return fail(error);
  if (a.stored)
    std::printf("%s: offset %s\n", printer.c_str(), services::describe_offset(a.text, a.offset).c_str());
  else
    std::printf("%s: no offset set (0,0)\n", printer.c_str());
  return 0;
}

void add_test_page_options(CLI::App* cmd, TestPageOptions& o) {
  add_db(cmd, &o.address);
  Settings::get().declare(cmd, "printer", &o.printer);
  cmd->add_option("--output", o.output, "write the test page to this PDF file instead of printing it");
  cmd->add_option("--offset", o.offset,
                  std::string(kOffsetHelp) + "; default: the printer's own offset (none with --output)");
  cmd->footer(
      "The test page is the cheque page filled with sample data at its longest, marked \"ANULADO - PRUEBA DE "
      "ALINEACION\", with crosshairs at the corners of the page body and of the cheque face and their positions "
      "beside them. Print it on plain paper, never on a cheque form: lay it over a form, measure how far each "
      "crosshair lies from its mark, and set the offset with trv07 align. It posts nothing, uses no cheque or "
      "voucher number and writes nothing to the database, which it reads only for the printer's own offset.\n\n" +
      cmd->get_parent()->get_footer());
}

int test_page_command(const TestPageOptions& o) {
  report::Offset offset;
  std::string error;
  if (!o.offset.empty() && !services::parse_offset(o.offset, &offset, &error)) return fail("--offset: " + error);
  // A printer that came from elsewhere than the flag does not clash: with --output it is left
  // unused and `printer` stays empty.
  if (!o.output.empty() && Settings::get().origin("printer").kind == Origin::Flag)
    return fail("--printer and --output: the test page goes to a printer or into a file, not both");
  if (!o.output.empty())
    if (std::string why = replaceable(o.output, "the test page",
                                      [](const std::string& head) { return head.compare(0, 5, "%PDF-") == 0; });
        !why.empty())
      return fail("--output: " + why);
  std::string printer;
  if (o.output.empty()) {
    report::Status st = print::resolve_destination(o.printer, &printer);
    if (!st.ok) return fail(o.printer.empty() ? st.message + "; name one with --printer or use --output" : st.message);
  }
  // The page takes nothing from the database but the printer's own offset:
  // opened (only read) for that alone.
  std::unique_ptr<db::Database> database;
  // When the offset need not be looked up, `database` stays null and choose_alignment is given
  // that null pointer.
  if (services::offset_is_stored(printer, o.offset)) {
    database = cli::open_host_database(o.address, &error);
    if (!database) return fail(error);
  }
  services::Alignment a;
  if (!services::choose_alignment(database.get(), printer, o.offset, &a, &error)) return fail(error);
  offset = a.offset;
  const std::string& offset_text = a.text;
  // An offset taken from the database is checked too, so the message has to say whether it is the
  // printer's own or came from --offset.
  report::Status st = trv07::check_offset(offset, trv07::cheque_layout(), false);
  if (!st.ok)
    return fail((o.offset.empty() ? "the offset of " + printer + ", " : "--offset ") + offset_text + ": " + st.message);

  const report::Page page = trv07::alignment_test_page(printer, offset_text, offset);
  if (!o.output.empty()) {
    st = report::write_pdf({page}, o.output, 1, offset);
    if (!st.ok) return fail("--output: " + st.message);
    std::printf("test page written to %s (offset %s); print it on plain paper\n", o.output.c_str(),
                offset_text.c_str());
    return 0;
  }
  print::Printer p(printer);
  // The offset must be set before print, and the job is asked for after it. A failed print returns
  // 1, where the other refusals here return 2.
  p.set_offset(offset);
  st = p.print({page});
  if (!st.ok) return fail("the test page was not printed: " + st.message, 1);
  std::printf("test page sent to %s (offset %s): %s; print it on plain paper\n", printer.c_str(), offset_text.c_str(),
              p.last_job().c_str());
  return 0;
}

}  // namespace cli
