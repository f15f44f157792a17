#include "cli/run_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "cli/command_line.h"
#include "cli/command_rights.h"
#include "cli/run_signals.h"
#include "cli/run_summary.h"
#include "cli/selection.h"
#include "cli/settings.h"
#include "host/context.h"
#include "host/error_log.h"
#include "host/schema.h"
#include "host/tables.h"
#include "output/cheque_layout.h"
#include "output/test_page.h"
#include "platform/files/modes.h"
#include "platform/files/whole_file.h"
#include "platform/print/print.h"
#include "platform/report/pdf.h"
#include "platform/report/report.h"
#include "platform/text/cp1252.h"
#include "platform/text/packed_list.h"
#include "platform/ui/remote.h"
#include "platform/ui/ui.h"
#include "services/alignment.h"
#include "services/delivery_journal.h"
#include "services/host_services.h"
#include "services/o_correo.h"
#include "shell/trv07.h"

namespace cli {

void add_run_options(CLI::App* cmd, RunOptions& o) {
  Settings& settings = Settings::get();
  add_db(cmd, &o.address);
  cmd->add_option("ENTRY", o.entries,
                  "an entry of the selection: CONSECUTIVE[:SOURCE[:KIND]]; SOURCE is CIG, a payment order "
                  "(default), or MBC, an issued cheque to reprint; KIND is N, a plain order (default), or G, a "
                  "global order");
  cmd->add_option("--selection", o.selection_file,
                  "file of entries, one per line: consecutive, source and kind separated by tabs or blanks; # "
                  "starts a comment (\"trv07 orders --selection FILE\" writes one)")
      ->type_name("FILE");
  settings.declare(cmd, "user", &o.user);
  settings.declare(cmd, "app", &o.application);
  settings.declare(cmd, "company", &o.company);
  cmd->add_option("--param", o.param,
                  "bank code, '|', print flag. Flag 0 (the default, \"|0\") POSTS every order to the ledger as "
                  "it is printed, before any preview; any other flag only prints")
      ->type_name("TEXT")
      ->capture_default_str();
  cmd->add_option("--destination", o.destination,
                  "where the pages go, in any capitals: Pantalla (preview only), Disco (print into the print "
                  "file BASE), Archivo (preview, with a marker file), MetaFile (page images and their index), "
                  "Email (page images, index and one e-mail notice per supplier). Every destination posts the "
                  "orders when the print flag is 0")
      ->type_name("NAME")
      ->capture_default_str();
  settings.declare(cmd, "output", &o.output);
  cmd->add_option("--copies", o.copies, "copies to print (1 to 999)")
      ->check(CLI::Range(1, 999))
      ->type_name("N")
      ->capture_default_str();
  settings.declare(cmd, "printer", &o.printer);
  cmd->add_option("--font", o.font,
                  "one font for every item of the page (size 4 to 72 points; style a weight, 700 bold)")
      ->type_name("FACE,SIZE,COLOR,STYLE");
  cmd->add_flag("--landscape", o.landscape, "turn the page to landscape");
  cmd->add_flag("--cancel", o.cancel, "give up at the output dialog: nothing is posted or printed");
  auto* p = cmd->add_flag("--print", o.print, "answer the preview: print the pages");
  auto* np = cmd->add_flag("--no-print", o.no_print, "answer the preview: do not print");
  p->excludes(np);
  cmd->add_option("--spool-dir", o.spool_dir, "write print jobs into this folder instead of sending them to CUPS")
      ->type_name("DIR");
  cmd->add_option("--offset", o.offset,
                  "move what goes to paper (print jobs, the Disco print file, the preview) by X,Y, each in "
                  "millimetres (5mm,-3mm) or thousandths of an inch (197,-118), for this run instead of the "
                  "printer's own offset (trv07 align); page images never move");
  settings.declare(cmd, "smtp-url", &o.smtp_url);
  settings.declare(cmd, "smtp-user", &o.smtp_user);
  settings.declare(cmd, "outbox", &o.outbox);
  settings.declare(cmd, "file-mode", &o.file_mode);
  cmd->add_flag("--progress", o.progress, "draw the progress line even when standard error is not a terminal");
  cmd->add_flag("--duplicate", o.duplicate,
                "reprint movements whose cheque has already been printed (a second negotiable cheque with the "
                "same number), journaled as duplicates; needs --reason");
  cmd->add_option("--reason", o.reason, "why the duplicates are printed (with --duplicate)");
  cmd->add_option("--ui-fd", o.ui_fd,
                  "show the progress window, message boxes and preview on the clerk's screen over this open "
                  "descriptor instead of the terminal (trv07 serve starts its runs so)");
  cmd->add_option("--summary", o.summary_file, "write the run's summary as JSON into this file (for scripts)")
      ->type_name("FILE");
  cmd->add_option("--mail-deadline", o.mail_deadline,
                  "seconds the e-mail notices of the run may take together; what is left unsent then is kept in "
                  "the outbox's failed/ folder")
      ->check(CLI::Range(1, 86400))
      ->capture_default_str();
  cmd->footer(
      "A run over the output base of an earlier, longer run removes, once its own page index is in place, the "
      "page images the earlier index named beyond this run's last. "
      "Exit status: 0 the run answered 1 and every delivery succeeded; 3 the run answered 1 but a delivery "
      "failed (print job, print file, page copy, index, a page not made for a posted order, a notice not sent "
      "or not made) or an error row could not be written; 1 the run answered anything else (right denied, "
      "dialog given up, empty selection, no page could be made); 2 usage error or a database that cannot be "
      "used; 130 / 143 stopped by SIGINT / SIGTERM. SIGINT or SIGTERM finishes the entry in hand and delivers "
      "what was made; a second SIGINT ends at once.");
}

const std::vector<std::string>& destinations() {
  static const std::vector<std::string> names(std::begin(services::kDestinations), std::end(services::kDestinations));
  return names;
}

bool dialog_destination(const std::string& typed, std::string* destination) {
  for (const std::string& d : destinations())
    if (::strcasecmp(typed.c_str(), d.c_str()) == 0) {
      *destination = d;
      return true;
    }
  return false;
}

namespace {

// The PDF a notice attaches beside its page image.
bool page_to_pdf(const std::string& wmf_path, std::string& pdf_bytes, std::string& error) {
  report::Status st = report::page_image_pdf(wmf_path, &pdf_bytes);
  if (!st.ok) error = st.message;
  return st.ok;
}

// The preview of a run that journals its pages: before the question, the
// cheque forms to load in the printer.
class FormsPreview : public print::Preview {
 public:
  FormsPreview(print::Preview& inner, const services::Journal& journal) : inner_(inner), journal_(journal) {}
  using print::Preview::show;
  bool show(const std::vector<std::string>& page_images, const report::PageSource& pages) override {
    for (const auto& f : journal_.forms())
      std::fprintf(stderr, "trv07: cheque forms to load: %s\n", text::to_utf8(f).c_str());
    return inner_.show(page_images, pages);
  }

 private:
  print::Preview& inner_;
  const services::Journal& journal_;
};

// The preview writes on the terminal: the progress line steps aside first.
class StepAsidePreview : public print::Preview {
 public:
  StepAsidePreview(print::Preview& inner, ui::Ui& ui) : inner_(inner), ui_(ui) {}
  using print::Preview::show;
  bool show(const std::vector<std::string>& page_images, const report::PageSource& pages) override {
    ui_.interrupt();
    return inner_.show(page_images, pages);
  }

 private:
  print::Preview& inner_;
  ui::Ui& ui_;
};

// The run's own name in the delivery journal: its start and process.
std::string run_id() {
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  return std::string(stamp) + "-" + std::to_string(::getpid());
}

bool parse_font(const std::string& font_text, services::OutputChoice* c, std::string* error) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t comma = font_text.find(',', start);
    parts.push_back(font_text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (parts.size() != 4 || parts[0].empty()) {
    *error = "--font: expected FACE,SIZE,COLOR,STYLE, got \"" + font_text + "\"";
    return false;
  }
  try {
    c->typeface = text::from_utf8(parts[0]);
    c->font_size = std::stoi(parts[1]);
    c->font_color = std::stoi(parts[2]);
    c->font_style = std::stoi(parts[3]);
  } catch (const std::exception&) {
    *error = "--font: SIZE, COLOR and STYLE must be whole numbers, got \"" + font_text + "\"";
    return false;
  }
  if (c->font_size < 4 || c->font_size > 72) {
    *error = "--font: SIZE must be between 4 and 72 points";
    return false;
  }
  c->font = true;
  return true;
}

// A value longer than the host's field for it: refused, never cut.
void check_length(Problems& problems, const std::string& key, const std::string& value, size_t capacity,
                  const char* what) {
  if (text::from_utf8(value).size() <= capacity) return;
  const Origin& o = Settings::get().origin(key);
  problems.add(o.position,
               o.where + ": " + what + " \"" + value + "\" has more than " + std::to_string(capacity) + " characters");
}

// The run opens a file under a name of at most 254 characters (its page
// images are listed in fields of 256).
constexpr size_t kLongestFileName = 254;

// A path the run's files are named after: the run holds names in Windows-1252
// fields, so a path with a character Windows-1252 cannot hold, or with a
// control character, would name another file; it is refused, never changed.
void check_path(Problems& problems, int position, const std::string& what, const std::string& path) {
  bool lossy = false;
  text::from_utf8(path, &lossy);
  if (text::printable_utf8(path) != path)
    problems.add(position,
                 what + " \"" + text::printable_utf8(path) + "\" holds a control character or a byte that is no UTF-8");
  else if (lossy)
    problems.add(position, what + " \"" + path + "\" holds characters that Windows-1252 cannot hold");
}

// Empty when a file can be made in `folder`; else why not.
std::string folder_takes_files(const std::string& folder) {
  std::string probe = folder + "/.trv07-probe-XXXXXX";
  int fd = ::mkstemp(probe.data());
  if (fd < 0) return std::strerror(errno);
  std::string error;
  if (::write(fd, "x", 1) != 1) error = std::strerror(errno);
  ::close(fd);
  ::unlink(probe.c_str());
  return error;
}

// Before the first entry: a database that takes no writes could record no
// failure, and an output folder that takes no files could deliver nothing.
// Empty when all is well; else the message for the user.
std::string preflight(db::Database& database, const std::string& address, const std::string& output_folder) {
  std::string why = host::check_writable(database);
  if (!why.empty()) return host::describe_address(address) + " cannot be written: " + why;
  why = folder_takes_files(output_folder);
  if (!why.empty()) return "the output folder " + output_folder + " cannot be written: " + why;
  return "";
}

// After a stop the preview asks only a clerk who is there to answer: on a
// terminal after SIGINT; after SIGTERM, or with an answer given beforehand,
// nothing is shown and nothing prints.
class StoppablePreview : public print::Preview {
 public:
  using print::Preview::show;
  StoppablePreview(std::unique_ptr<print::Preview> inner, bool asks, int* shown_after)
      : inner_(std::move(inner)), asks_(asks), shown_after_(shown_after) {}
  bool show(const std::vector<std::string>& page_images, const report::PageSource& pages) override {
    const int sig = stop_signal();
    *shown_after_ = sig;
    if (sig == SIGTERM || (sig == SIGINT && !asks_)) {
      if (pages.count() > 0)
        std::fprintf(stderr, "trv07: stopped: no preview, nothing printed; the pages made are kept as copies\n");
      return false;
    }
    // A stop while the clerk is asked ends the question (as "no").
    stop_breaks_reads(true);
    const bool answer = inner_->show(page_images, pages);
    stop_breaks_reads(false);
    return answer;
  }

 private:
  std::unique_ptr<print::Preview> inner_;
  bool asks_;
  int* shown_after_;  // the stop signal already received when the preview was shown
};

// Why a run that did not answer 1 did not, and what to do about it.
void explain_answer(const RunOptions& o, const host::Context& ctx, size_t selected) {
  if (ctx.GLOBALRESPONSE == 1) return;
  if (ctx.group_log.empty())
    std::fprintf(stderr, "trv07: %s\n", no_right_message(o.user, o.application, o.address).c_str());
  else if (o.cancel)
    std::fprintf(stderr, "trv07: the output dialog was given up (--cancel): nothing was run\n");
  else if (selected == 0)
    std::fprintf(stderr,
                 "trv07: no entry was selected: give entries CONSECUTIVE[:SOURCE[:KIND]] or --selection FILE\n");
  else
    std::fprintf(stderr,
                 "trv07: the run could make no page and took no entry (see the message above); nothing was posted\n");
}

}  // namespace

int run_command(RunOptions o) {
  // Every refusal of the line, in reading order, before anything is opened.
  Problems problems;
  std::vector<host::QGCIG_t> selection;
  std::string error;
  for (const auto& e : o.entries) {
    host::QGCIG_t entry;
    if (!parse_entry(e, &entry, &error)) problems.add(position_of(e), error);
    selection.push_back(entry);
  }
  if (!o.selection_file.empty() && !read_selection(o.selection_file, &selection, &error))
    problems.add(position_of("--selection"), error);
  // The files the run replaces whole: an earlier one of their kind may be
  // there, never the database or another file named by mistake.
  if (!o.summary_file.empty()) {
    const std::string why = replaceable(o.summary_file, "the run's summary", [](const std::string& head) {
      const size_t first = head.find_first_not_of(" \t\r\n");
      return first != std::string::npos && head[first] == '{';
    });
    if (!why.empty()) problems.add(position_of("--summary"), "--summary: " + why);
  }
  check_length(problems, "user", o.user, host::QRB_t{}.USUARIO.capacity, "the user");
  check_length(problems, "app", o.application, host::QRB_t{}.APLICACION.capacity, "the application");
  check_length(problems, "company", o.company, host::GLO_t{}.CIAUSR.capacity, "the company");
  check_length(problems, "printer", o.printer, host::QRB_t{}.GENPRINT.capacity, "the printer");
  check_length(problems, "output", o.output, host::QRB_t{}.TMPFILE.capacity, "the base path");
  check_path(problems, position_of("--output"), "--output: the base path", o.output);
  if (!o.outbox.empty()) check_path(problems, position_of("--outbox"), "--outbox: the folder", o.outbox);
  files::Modes modes;
  if (!files::parse_file_mode(o.file_mode, &modes))
    problems.add(position_of("--file-mode"), Settings::get().origin("file-mode").where + ": \"" +
                                                 text::printable_utf8(o.file_mode) +
                                                 "\" is no file mode in octal that lets the owner read and write");
  files::set_modes(modes);
  {
    // Page images are listed by their paths in fields of 255 characters.
    const std::string pages = report::page_image_base();
    check_path(problems, Problems::kAfterLine, "TMPDIR: the folder for page images", pages);
    const size_t longest = report::page_image_path_length(text::from_utf8(pages));
    if (longest > kLongestFileName)
      problems.add(Problems::kAfterLine, "TMPDIR: the folder for page images \"" + text::printable_utf8(pages) +
                                             "\" is too long: its page images' paths would have " +
                                             std::to_string(longest) + " characters, more than 254");
  }
  std::string typed = o.destination;
  if (!dialog_destination(typed, &o.destination))
    problems.add(
        position_of("--destination"), "--destination: \"" + typed + "\" is none of " + [] {
          std::string all;
          for (const auto& d : destinations()) all += (all.empty() ? "" : ", ") + d;
          return all;
        }() + did_you_mean(typed, destinations()));
  else if (o.destination == "Disco") {
    // Disco prints into the base path itself.
    const std::string why = replaceable(o.output, "the print file", [](const std::string& head) {
      return head.compare(0, 5, "%PDF-") == 0;
    });
    if (!why.empty()) problems.add(position_of("--output"), "--output: " + why);
  }
  services::OutputChoice choice;
  if (!o.font.empty() && !parse_font(o.font, &choice, &error)) problems.add(position_of("--font"), error);
  report::Offset given;
  if (!o.offset.empty() && !services::parse_offset(o.offset, &given, &error))
    problems.add(position_of("--offset"), "--offset: " + error);
  if (!problems.empty()) return problems.report();

  choice.destination = o.destination;
  choice.base_path = text::from_utf8(o.output);
  choice.copies = o.copies;
  choice.printer = text::from_utf8(o.printer);
  choice.landscape = o.landscape;
  choice.cancel = o.cancel;

  auto database = cli::open_host_database(o.address, &error);
  if (!database) return fail(error);
  if (int rc = check_acting_user(*database, o.user, "the batch", "run", o.ui_fd >= 0)) return rc;
  if (!o.reason.empty() && !o.duplicate) return fail("--reason goes with --duplicate");
  if (!services::reprints_allowed(*database, selection, o.duplicate, text::from_utf8(o.reason), &error))
    return fail(error);

  // The folder of the output base must exist for the run's files.
  std::filesystem::path base(o.output);
  if (base.has_parent_path()) {
    if (platform::Status made = files::make_folders(base.parent_path().string()); !made.ok) return fail(made.message);
  }

  // The offset on the paper, checked against the page as this run lays it
  // out before anything is posted.
  services::Alignment alignment;
  std::string aligned_printer;
  if (!services::run_alignment(*database, o.printer, o.offset, &alignment, &aligned_printer, &error))
    return fail(error);
  {
    report::Report layout(trv07::cheque_layout());
    if (choice.font) layout.override_font(choice.typeface, choice.font_size, choice.font_color, choice.font_style);
    report::Status st = trv07::check_offset(alignment.offset, layout.layout(), choice.landscape);
    if (!st.ok)
      return fail((o.offset.empty() ? "the offset of printer " + aligned_printer + ", " : "--offset ") +
                  alignment.text + ": " + st.message);
  }
  const std::string output_folder = base.has_parent_path() ? base.parent_path().string() : std::string(".");
  error = preflight(*database, o.address, output_folder);
  if (!error.empty()) return fail(error + "; nothing was run");
  // The e-mail notices: through SMTP when a server is given, else as .eml
  // files in the outbox; drafts and failed notices always go to the outbox.
  const std::string outbox = o.outbox.empty() ? output_folder + "/outbox" : o.outbox;
  std::unique_ptr<mail::Transport> transport, kept;
  mail::Status mst = mail::NewOutboxTransport(outbox, &kept);
  if (!mst.ok) return fail("outbox " + outbox + ": " + mst.message);
  // The outbox is made with its first notice: until then the folder that will hold it must take one.
  if (text::same_upper(o.destination, "Email")) {
    std::filesystem::path holder(outbox);
    std::error_code ec;
    while (!std::filesystem::exists(holder, ec) && holder.has_parent_path() && holder.parent_path() != holder)
      holder = holder.parent_path();
    if (!(error = folder_takes_files(holder.empty() ? "." : holder.string())).empty())
      return fail("the outbox " + outbox + " cannot be written: " + error + "; nothing was run");
  }
  if (!o.smtp_url.empty()) {
    mail::SmtpSettings smtp;
    smtp.url = o.smtp_url;
    smtp.user = o.smtp_user;
    mst = mail::NewSmtpTransport(smtp, &transport);
    if (!mst.ok) return fail("--smtp-url: " + mst.message);
  } else {
    mst = mail::NewOutboxTransport(outbox, &transport);
    if (!mst.ok) return fail("outbox " + outbox + ": " + mst.message);
  }

  host::Globals G;
  G.GLO.STRING99 = text::from_utf8(o.param);
  G.GLO.CIAUSR = text::from_utf8(o.company);
  G.GLO.USUARIO = text::from_utf8(o.user);
  G.GLO.QGCIG = selection;
  std::vector<host::QGCIG_t>().swap(selection);  // the run reads its packed copy
  G.QRB.USUARIO = text::from_utf8(o.user);
  G.QRB.APLICACION = text::from_utf8(o.application);

  services::HostServices svc(choice);
  std::shared_ptr<ui::Channel> screen;
  if (o.ui_fd >= 0) screen = std::make_shared<ui::Channel>(o.ui_fd);
  auto ui = screen ? ui::make_remote_ui(screen) : ui::make_terminal_ui(o.progress, G.GLO.QGCIG.size());

  // The printer and the preview.
  print::Printer printer(o.printer);
  printer.set_offset(alignment.offset);
  if (!o.spool_dir.empty()) printer.set_spool_dir(o.spool_dir);
  // The clerk answers the preview on the screen, or on a terminal when no answer was given beforehand.
  const bool asks = screen || !(o.print || o.no_print || !::isatty(0));
  // A stop that comes after the preview was shown (during its question, or
  // while the print job is made) withholds the job: nothing reaches paper
  // once the run was told to stop, unless the clerk was asked after it.
  int stop_when_shown = 0;
  auto stopped_since_shown = [&stop_when_shown] { return stop_signal() != stop_when_shown; };
  std::unique_ptr<print::Preview> preview;
  if (screen)
    preview = ui::make_remote_preview(screen);
  else if (!asks)
    preview = std::make_unique<print::FixedPreview>(o.print);
  else
    preview =
        print::terminal_preview(o.output + "-preview.pdf", std::cin, std::cerr, alignment.offset, stopped_since_shown);

  services::MailService mail_service(std::move(transport), std::move(kept), page_to_pdf,
                                     [&ui](const std::string& line) {
                                       ui->interrupt();
                                       std::fprintf(stderr, "trv07: %s\n", line.c_str());
                                     });
  bool first_notice = true;
  // Set below: the journal knows the cheques the print job's hand-over found changed.
  std::function<bool(std::string_view)> notice_withheld;
  svc.set_mail([&](uint8_t a, std::string_view c, std::string_view r, std::string_view s, std::string_view subj,
                   std::string_view att, std::string_view proc, uint8_t f) {
    if (notice_withheld && notice_withheld(att)) return;
    // The deadline runs from the first notice; a stopped run sends nothing.
    if (first_notice)
      mail_service.set_deadline(std::chrono::steady_clock::now() + std::chrono::seconds(o.mail_deadline));
    first_notice = false;
    if (stop_signal() != 0) mail_service.hold();
    mail_service.O_CORREO(a, c, r, s, subj, att, proc, f);
  });

  // What reached paper goes into the delivery journal.
  const std::string id = run_id();
  if (screen) ui::announce_run(*screen, id);
  // A notice names the voucher its page shows, as the journal tells it, and
  // the company by the name its system variable gives.
  std::string company_name;
  services::get_variable(*database, services::kVarNombreEmpresa, &company_name, nullptr);
  mail_service.set_page_finder(
      [&database, &company_name, run = text::from_utf8(id)](const std::string& path, services::NoticePage* page) {
        services::CopiedPage copied;
        bool found = false;
        if (!services::page_of_copy(*database, run, path, &copied, &found).ok || !found) return false;
        page->voucher = copied.voucher;
        page->order = copied.order;
        page->company = company_name;
        page->movement = copied.movement;
        page->cheque = copied.cheque;
        return true;
      });
  services::Journal journal(*database, {text::from_utf8(id), text::from_utf8(o.user), text::from_utf8(o.destination),
                                        text::from_utf8(o.reason)});
  StoppablePreview stoppable(std::move(preview), asks, &stop_when_shown);
  // Nor does a job whose cheques changed while the run went on (the preview
  // may wait long for the clerk): one cancelled or given a new number, or
  // printed meanwhile by another run.
  std::string print_refusal;
  // The job's pages are journaled just before it leaves, confirmed once it was accepted.
  printer.set_hand_over([&stopped_since_shown, &ui, &journal, &print_refusal, &printer](bool leaving) {
    if (stopped_since_shown()) {
      ui->interrupt();
      std::fprintf(stderr, "trv07: stopped before the print job was handed over: nothing printed\n");
      return false;
    }
    if (journal.hand_over(leaving, text::from_utf8(printer.device_name()), printer.print_to_file(),
                          text::from_utf8(printer.print_file()), &print_refusal))
      return true;
    ui->interrupt();
    std::fprintf(stderr, "trv07: %s; nothing printed\n", print_refusal.c_str());
    return false;
  });
  FormsPreview forms_preview(stoppable, journal);
  StepAsidePreview shown_preview(forms_preview, *ui);
  RunSummary summary(id, o.user, static_cast<int>(G.GLO.QGCIG.size()), stop_signal);
  // A notice of a cheque cancelled, renumbered or printed elsewhere before
  // the print job left would announce a cheque that does not come from this
  // run: it is not sent, and the summary says why.
  notice_withheld = [&journal, &summary](std::string_view attachment) {
    std::string what, why;
    if (!journal.withholds_notice(std::string(attachment), &what, &why)) return false;
    summary.notice_withheld(what, why);
    return true;
  };

  host::Context ctx;
  ctx.attach(database.get());
  ctx.G = &G;
  ctx.services = &svc;
  ctx.ui = ui.get();
  ctx.printer = &printer;
  ctx.preview = &shown_preview;
  ctx.deliveries = &journal;
  ctx.events = &summary;
  summary.on_batch_over(mark_batch_over);
  ctx.run_id = text::from_utf8(id);

  catch_stop_signals();
  host::current() = &ctx;
  TRV07();
  host::current() = nullptr;
  // Whatever happened inside, no transaction stays open past the run.
  if (database->in_transaction()) database->rollback();
  // A job journaled before it left but not accepted: its rows go.
  journal.withdrawn();

  ui->interrupt();
  if (!printer.last_job().empty() && !alignment.offset.zero())
    std::fprintf(stderr, "trv07: printed with the offset %s\n",
                 services::describe_offset(alignment.text, alignment.offset).c_str());
  if (!print_refusal.empty())
    summary.delivery(host::Delivery::PrintJob, text::from_utf8(printer.destination()), false,
                     text::from_utf8(print_refusal + "; nothing printed"));
  summary.finish(ctx.GLOBALRESPONSE, ctx.error_log_lost, mail_service.counts(), outbox, o.destination);
  for (const auto& f : journal.failures()) summary.add_failure("the delivery journal", f);
  std::vector<std::string> forms;
  for (const auto& f : journal.forms()) forms.push_back(text::to_utf8(f));
  summary.set_forms(std::move(forms));
  std::vector<std::string> warnings = ctx.data_warnings;
  if (const std::string spill = text::packing::take_spill_failure(); !spill.empty())
    warnings.push_back("long lists of the run were kept in memory, not in a temporary file (" + spill +
                       "): the run is right, it took more memory");
  summary.set_data_warnings(std::move(warnings));
  explain_answer(o, ctx, G.GLO.QGCIG.size());
  // The run passes over a reprint of a movement that does not exist without
  // a word or an error row: the clerk is told which entry it was.
  for (const auto& e : summary.entries()) {
    if (e.source != "MBC" || e.outcome() != "failed" || !e.errors.empty() || !e.warnings.empty()) continue;
    host::MBC_t m;
    m.CNSMBC = text::from_utf8(e.consecutive);
    bool found = false;
    const db::Status st = database->fetch(host::defs::MBC, &m, &found);
    if ((st.ok || st.code == db::kNotFound) && !found)
      std::fprintf(stderr, "trv07: entry %d, %s:MBC: no bank movement of that name, nothing reprinted\n",
                   e.position, e.consecutive.c_str());
  }
  if (!o.summary_file.empty()) {
    // Written whole or not at all.
    const files::Status written = files::write_whole(o.summary_file, summary.json());
    if (!written.ok) summary.add_failure(o.summary_file, written.message);
  }
  summary.print(stderr);
  return summary.exit_status();
}

}  // namespace cli
