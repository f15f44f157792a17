// Printer offsets and the alignment test page in the clerk's screen: each
// print queue with the offset kept for it, setting a printer's offset, and
// the test page drawn in the page, printed, or taken as a PDF. The same
// checks and refusals as `trv07 align` and `trv07 test-page`.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "output/cheque_layout.h"
#include "output/test_page.h"
#include "platform/print/destinations.h"
#include "platform/print/print.h"
#include "platform/report/pdf.h"
#include "platform/report/svg.h"
#include "services/alignment.h"
#include "web/screen_context.h"

namespace web {
namespace {

namespace fs = std::filesystem;

json alignment_json(const std::string& printer, const services::Alignment& a) {
  return {{"printer", printer},
          {"stored", a.stored},
          {"offset", a.text},
          {"described", a.stored ? services::describe_offset(a.text, a.offset) : "sin desplazamiento (0,0)"}};
}

void on_list(ScreenContext& s, const httplib::Request& req, httplib::Response& res) {
  if (!s.signed_in(req, res)) return;
  std::string fallback;
  if (!print::default_destination(&fallback).ok) fallback.clear();
  json printers = json::array();
  std::string error;
  bool ok = true;
  s.with_database([&](db::Database& d) {
    for (const auto& name : print::queues()) {
      services::Alignment a;
      if (!(ok = services::read_alignment(d, name, &a, &error))) return;
      printers.push_back(alignment_json(name, a));
    }
  });
  if (!ok) return send_error(res, 500, error);
  send_json(res, {{"printers", printers}, {"default", fallback}});
}

// The printer as the print system names it; false with the refusal answered.
bool printer_of(const std::string& given, std::string* printer, httplib::Response& res) {
  report::Status st = print::resolve_destination(given, printer);
  if (st.ok) return true;
  send_error(res, 409, given.empty() ? st.message + "; name one" : st.message);
  return false;
}

// The offset asked for, checked to keep the cheque page on the paper; false
// with the refusal answered.
bool offset_of(const std::string& text, report::Offset* offset, httplib::Response& res) {
  std::string error;
  if (!services::parse_offset(text, offset, &error)) {
    send_error(res, 400, "Desplazamiento: " + error);
    return false;
  }
  report::Status st = trv07::check_offset(*offset, trv07::cheque_layout(), false);
  if (!st.ok) send_error(res, 409, "Desplazamiento " + text + ": " + st.message);
  return st.ok;
}

// What a changing form of the alignment page sends: the printer and the
// offset, from a signed-in user with the right; nothing, with the refusal
// answered, otherwise.
struct AlignmentForm {
  Session who;
  std::string printer, offset;
};
std::optional<AlignmentForm> posted_form(ScreenContext& s, const httplib::Request& req, httplib::Response& res) {
  auto who = s.may_change(req, res);
  if (!who) return std::nullopt;
  auto j = json_body(req, res);
  if (!j) return std::nullopt;
  AlignmentForm f{*who, "", ""};
  if (!text_field(*j, "printer", &f.printer) || !text_field(*j, "offset", &f.offset)) {
    send_error(res, 400, "Impresora y desplazamiento: textos.");
    return std::nullopt;
  }
  return f;
}

void on_set(ScreenContext& s, const httplib::Request& req, httplib::Response& res) {
  auto f = posted_form(s, req, res);
  if (!f) return;
  report::Offset offset;
  std::string printer, error;
  if (!offset_of(f->offset, &offset, res) || !printer_of(f->printer, &printer, res)) return;
  services::Alignment a;
  bool ok = false;
  s.with_database([&](db::Database& d) {
    ok = services::store_alignment(d, printer, f->offset, &error) && services::read_alignment(d, printer, &a, &error);
  });
  if (!ok) return send_error(res, 500, error);
  s.log("offset of printer " + printer + " set to " + a.text + " by " + f->who.user);
  send_json(res, alignment_json(printer, a));
}

// The test page: for the printer named (none for a PDF), with the offset
// given, else the printer's own (0,0 without a printer).
bool test_page(ScreenContext& s, const std::string& given, const std::string& text, std::string* printer,
               report::Page* page, report::Offset* offset, httplib::Response& res) {
  if (!text.empty() && !offset_of(text, offset, res)) return false;
  if (!given.empty() && !printer_of(given, printer, res)) return false;
  services::Alignment a;
  std::string error;
  bool ok = false;
  // The database only for the printer's own offset: an offset given needs none.
  if (services::offset_is_stored(*printer, text))
    s.with_database([&](db::Database& d) { ok = services::choose_alignment(&d, *printer, text, &a, &error); });
  else
    ok = services::choose_alignment(nullptr, *printer, text, &a, &error);
  if (!ok) {
    send_error(res, 500, error);
    return false;
  }
  if (text.empty()) {
    report::Status st = trv07::check_offset(a.offset, trv07::cheque_layout(), false);
    if (!st.ok) {
      send_error(res, 409, "El desplazamiento de " + *printer + ", " + a.text + ": " + st.message);
      return false;
    }
  }
  *offset = a.offset;
  *page = trv07::alignment_test_page(*printer, a.text, *offset);
  return true;
}

// The test page a signed-in user asks to see (printer and offset in the
// query); false with the refusal answered.
bool asked_test_page(ScreenContext& s, const httplib::Request& req, httplib::Response& res, report::Page* page,
                     report::Offset* offset) {
  if (!s.signed_in(req, res)) return false;
  std::string printer;
  return test_page(s, req.get_param_value("printer"), req.get_param_value("offset"), &printer, page, offset, res);
}

void on_preview(ScreenContext& s, const httplib::Request& req, httplib::Response& res) {
  report::Page page;
  report::Offset offset;
  if (!asked_test_page(s, req, res, &page, &offset)) return;
  res.set_header("Cache-Control", "no-store");
  res.set_content(report::svg_of(page), "image/svg+xml; charset=utf-8");
}

// The test page as a PDF to print elsewhere, moved by the offset.
void on_pdf(ScreenContext& s, const httplib::Request& req, httplib::Response& res) {
  report::Page page;
  report::Offset offset;
  if (!asked_test_page(s, req, res, &page, &offset)) return;
  char path[] = "/tmp/trv07-test-page-XXXXXX";
  int fd = ::mkstemp(path);
  if (fd < 0) return send_error(res, 500, "No se pudo preparar el PDF de la página de prueba.");
  ::close(fd);
  report::Status st = report::write_pdf({page}, path, 1, offset);
  std::ifstream in(path, std::ios::binary);
  std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ::unlink(path);
  if (!st.ok) return send_error(res, 500, "No se pudo hacer el PDF de la página de prueba: " + st.message);
  res.set_header("Cache-Control", "no-store");
  res.set_header("Content-Disposition", "attachment; filename=\"prueba-alineacion.pdf\"");
  res.set_content(pdf, "application/pdf");
}

void on_print(ScreenContext& s, const httplib::Request& req, httplib::Response& res) {
  auto f = posted_form(s, req, res);
  if (!f) return;
  if (f->printer.empty()) return send_error(res, 400, "Elija la impresora de la página de prueba.");
  std::string printer;
  report::Page page;
  report::Offset offset;
  if (!test_page(s, f->printer, f->offset, &printer, &page, &offset, res)) return;
  print::Printer p(printer);
  if (!s.run_settings().spool_dir.empty()) p.set_spool_dir(s.run_settings().spool_dir);
  p.set_offset(offset);
  report::Status st = p.print({page});
  s.log("test page for printer " + printer + " by " + f->who.user + ": " + (st.ok ? p.last_job() : st.message));
  if (!st.ok) return send_error(res, 502, "La página de prueba no se imprimió: " + st.message);
  send_json(res, {{"message", "Página de prueba enviada a " + printer + " (" + p.last_job() +
                                  "): imprímala en papel corriente, nunca en un formulario de cheque."}});
}

}  // namespace

void add_alignment_routes(httplib::Server& server, ScreenContext& screen) {
  ScreenContext* s = &screen;
  server.Get("/api/alignment", [s](const auto& req, auto& res) { on_list(*s, req, res); });
  server.Post("/api/alignment", [s](const auto& req, auto& res) { on_set(*s, req, res); });
  server.Get("/api/alignment/test-page.svg", [s](const auto& req, auto& res) { on_preview(*s, req, res); });
  server.Get("/api/alignment/test-page.pdf", [s](const auto& req, auto& res) { on_pdf(*s, req, res); });
  server.Post("/api/alignment/test-page", [s](const auto& req, auto& res) { on_print(*s, req, res); });
}

}  // namespace web
