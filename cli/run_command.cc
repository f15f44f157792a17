#include "cli/run_command.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "cli/selection.h"
#include "host/context.h"
#include "host/schema.h"
#include "platform/print/print.h"
#include "platform/report/pdf.h"
#include "platform/report/wmf.h"
#include "platform/text/cp1252.h"
#include "services/o_correo.h"
#include "platform/ui/ui.h"
#include "services/host_services.h"
#include "shell/trv07.h"

namespace cli {

void add_run_options(CLI::App* cmd, RunOptions& o) {
  cmd->add_option("--db", o.address,
                  "host database: a SQLite file, or a postgresql:// address (PG* environment variables apply)")
      ->required();
  cmd->add_option("ENTRY", o.entries,
                  "selected entry CONSECUTIVE[:SOURCE[:KIND]]; SOURCE CIG (default) or MBC, KIND N plain order "
                  "(default) or G global order");
  cmd->add_option("--selection", o.selection_file,
                  "file of entries, one per line: consecutive, source, kind separated by tabs; # comments");
  cmd->add_option("--user", o.user, "user running the batch (QRB:USUARIO, printed on the voucher)")
      ->capture_default_str();
  cmd->add_option("--app", o.application, "application of the user (QRB:APLICACION)")->capture_default_str();
  cmd->add_option("--company", o.company, "the user's company (GLO:CIAUSR)")->capture_default_str();
  cmd->add_option("--param", o.param,
                  "GLO:STRING99: bank code, '|', print flag; flag 0 posts the orders, any other only prints")
      ->capture_default_str();
  cmd->add_option("--destination", o.destination,
                  "output destination: Pantalla (preview only), Disco (print file), Archivo, MetaFile (page "
                  "images and index), Email (page images, index and e-mail notices)")
      ->capture_default_str();
  cmd->add_option("--output", o.output, "base path of every output file (QRB:TMPFILE, at most 60 characters)")
      ->capture_default_str();
  cmd->add_option("--copies", o.copies, "copies to print")->check(CLI::Range(1, 999))->capture_default_str();
  cmd->add_option("--printer", o.printer, "printer (CUPS destination) for printing and for Disco")
      ->capture_default_str();
  cmd->add_option("--font", o.font, "font for every item of the page: FACE,SIZE,COLOR,STYLE");
  cmd->add_flag("--landscape", o.landscape, "turn the page to landscape");
  cmd->add_flag("--cancel", o.cancel, "give up at the output dialog");
  auto* p = cmd->add_flag("--print", o.print, "answer the preview: print the pages");
  auto* np = cmd->add_flag("--no-print", o.no_print, "answer the preview: do not print");
  p->excludes(np);
  cmd->add_option("--spool-dir", o.spool_dir, "write print jobs into this folder instead of sending them to CUPS");
  cmd->add_option("--smtp-url", o.smtp_url,
                  "send e-mail notices through this SMTP server (smtp:// or smtps://); password from "
                  "TRV07_SMTP_PASSWORD");
  cmd->add_option("--smtp-user", o.smtp_user, "SMTP user");
  cmd->add_option("--outbox", o.outbox, "folder for e-mail notices as .eml files (default: next to the output base)");
  cmd->add_flag("--progress", o.progress, "draw the progress window even when standard error is no terminal");
}

namespace {

// The PDF of a page image copy: the page read back from our own metafile.
bool page_to_pdf(const std::string& wmf_path, std::string& pdf_bytes, std::string& error) {
  report::Page page;
  report::Status st = report::read_wmf(wmf_path, page);
  if (!st.ok) {
    error = st.message;
    return false;
  }
  char tmpl[] = "/tmp/trv07-page-XXXXXX";
  int fd = ::mkstemp(tmpl);
  if (fd < 0) {
    error = "cannot make a temporary file";
    return false;
  }
  ::close(fd);
  st = report::write_pdf({page}, tmpl, 1);
  if (st.ok) {
    std::ifstream in(tmpl, std::ios::binary);
    pdf_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else {
    error = st.message;
  }
  ::unlink(tmpl);
  return st.ok;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "trv07: %s\n", message.c_str());
  return 2;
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

}  // namespace

int run_command(const RunOptions& o) {
  std::vector<host::QGCIG_t> selection;
  std::string error;
  for (const auto& e : o.entries) {
    host::QGCIG_t entry;
    if (!parse_entry(e, &entry, &error)) return fail(error);
    selection.push_back(entry);
  }
  if (!o.selection_file.empty() && !read_selection(o.selection_file, &selection, &error)) return fail(error);
  if (o.output.size() > 60) return fail("--output: the base path has more than 60 characters");

  services::OutputChoice choice;
  choice.destination = o.destination;
  choice.base_path = text::from_utf8(o.output);
  choice.copies = o.copies;
  choice.printer = text::from_utf8(o.printer);
  choice.landscape = o.landscape;
  choice.cancel = o.cancel;
  if (!o.font.empty() && !parse_font(o.font, &choice, &error)) return fail(error);

  auto database = host::open_host_database(o.address, &error);
  if (!database) return fail(error);

  // The folder of the output base must exist for the run's files.
  std::filesystem::path base(o.output);
  if (base.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(base.parent_path(), ec);
    if (ec) return fail("cannot create the output folder " + base.parent_path().string() + ": " + ec.message());
  }

  host::Globals G;
  G.GLO.STRING99 = text::from_utf8(o.param);
  G.GLO.CIAUSR = text::from_utf8(o.company);
  G.GLO.USUARIO = text::from_utf8(o.user);
  G.GLO.QGCIG = selection;
  G.QRB.USUARIO = text::from_utf8(o.user);
  G.QRB.APLICACION = text::from_utf8(o.application);

  services::HostServices svc(choice);
  auto ui = ui::make_terminal_ui(o.progress);

  // The printer and the preview.
  print::Printer printer(o.printer);
  if (!o.spool_dir.empty()) printer.set_spool_dir(o.spool_dir);
  std::unique_ptr<print::Preview> preview;
  if (o.print || o.no_print || !::isatty(0))
    preview = std::make_unique<print::FixedPreview>(o.print);
  else
    preview = print::terminal_preview(o.output + "-preview.pdf", std::cin, std::cerr);

  // The e-mail notices: through SMTP when a server is given, else as .eml
  // files in the outbox; drafts always go to the outbox.
  std::string outbox = o.outbox.empty() ? (base.has_parent_path() ? base.parent_path().string() + "/outbox"
                                                                    : std::string("outbox"))
                                        : o.outbox;
  std::unique_ptr<mail::Transport> transport, drafts;
  mail::Status mst = mail::NewOutboxTransport(outbox, &drafts);
  if (!mst.ok) return fail("outbox " + outbox + ": " + mst.message);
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
  services::MailService mail_service(std::move(transport), std::move(drafts), page_to_pdf,
                                     [](const std::string& line) { std::fprintf(stderr, "trv07: %s\n", line.c_str()); });
  svc.set_mail([&mail_service](uint8_t a, std::string_view c, std::string_view r, std::string_view s,
                               std::string_view subj, std::string_view att, std::string_view proc, uint8_t f) {
    mail_service.O_CORREO(a, c, r, s, subj, att, proc, f);
  });

  host::Context ctx;
  ctx.attach(database.get());
  ctx.G = &G;
  ctx.services = &svc;
  ctx.ui = ui.get();
  ctx.printer = &printer;
  ctx.preview = preview.get();

  db::ResultSet before;
  database->execute("SELECT COUNT(*) FROM RRU", {}, &before);

  host::current() = &ctx;
  TRV07();
  host::current() = nullptr;

  db::ResultSet after;
  database->execute("SELECT COUNT(*) FROM RRU", {}, &after);
  long long logged = 0;
  if (!before.rows.empty() && !after.rows.empty())
    logged = std::atoll(after.rows[0][0].value_or("0").c_str()) - std::atoll(before.rows[0][0].value_or("0").c_str());
  std::fprintf(stderr, "trv07: run answered %d; %zu entries selected; %lld rows written to the error log%s\n",
               ctx.GLOBALRESPONSE, selection.size(), logged, logged > 0 ? " (see trv07 errors)" : "");
  const auto& mc = mail_service.counts();
  if (mc.sent + mc.drafted + mc.failed > 0)
    std::fprintf(stderr, "trv07: e-mail notices: %d sent, %d left as drafts in %s, %d not sent\n", mc.sent,
                 mc.drafted, outbox.c_str(), mc.failed);
  if (!printer.last_job().empty()) std::fprintf(stderr, "trv07: printed: %s\n", printer.last_job().c_str());
  return ctx.GLOBALRESPONSE == 1 ? 0 : 1;
}

}  // namespace cli
