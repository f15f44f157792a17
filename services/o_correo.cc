#include "services/o_correo.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/mail/address.h"
#include "platform/mail/mime.h"
#include "platform/text/cp1252.h"
#include "services/kept_notices.h"

namespace services {
namespace {

std::string_view trim(std::string_view s) { return text::rtrim(text::ltrim(s)); }

// Controls (line ends among them) become blanks: for texts that go into the
// body or into a report line. Works on Windows-1252 and UTF-8 alike.
std::string one_line(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return r;
}

std::string addresses(const std::vector<mail::Mailbox>& mailboxes) {
  std::vector<std::string> v;
  for (const auto& m : mailboxes) v.push_back(m.address);
  return text::join(v);
}

// The file's own name, after the last "/" or "\".
std::string file_name(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
  return name.empty() ? "comprobante.wmf" : name;
}

std::string pdf_name(const std::string& wmf_name) {
  size_t dot = wmf_name.rfind('.');
  if (dot != std::string::npos && text::same_upper(wmf_name.substr(dot), ".WMF"))
    return wmf_name.substr(0, dot) + ".pdf";
  return wmf_name + ".pdf";
}

bool read_whole_file(const std::string& path, std::string* data) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return false;
  *data = s.str();
  return true;
}

// The text of the notice, in Windows-1252.
std::string body_text(const std::string& company, const std::string& voucher, bool with_pdf) {
  std::string b = "Se\xF1ores:\n\n";
  b += company.empty() ? "Les informamos" : company + " les informa";
  b += " que se realiz\xF3 el pago de sus facturas";
  if (!voucher.empty()) b += " con el comprobante de egreso No. " + voucher;
  b += ".\n\n";
  b += with_pdf ? "Adjuntamos el cheque y su comprobante en PDF y como metarchivo de Windows (WMF).\n"
                : "Adjuntamos el cheque y su comprobante como metarchivo de Windows (WMF).\n";
  b += "\nCordialmente,\n";
  if (!company.empty()) b += "\n" + company + "\n";
  return b;
}

}  // namespace

MailService::MailService(std::unique_ptr<mail::Transport> transport, std::unique_ptr<mail::Transport> outbox,
                         PdfConverter to_pdf, MailReporter report)
    : transport_(std::move(transport)),
      outbox_(std::move(outbox)),
      to_pdf_(std::move(to_pdf)),
      report_(std::move(report)) {}

void MailService::set_deadline(std::chrono::steady_clock::time_point deadline) {
  deadline_ = deadline;
  if (transport_) transport_->set_deadline(deadline);
}

void MailService::say(const std::string& line_utf8) const {
  if (report_) report_(line_utf8);
}

void MailService::O_CORREO(uint8_t autoemail, std::string_view company, std::string_view recipient,
                           std::string_view sender, std::string_view subject, std::string_view attachment_path,
                           std::string_view proceso, uint8_t /*flag*/) {
  try {
    notice(autoemail, company, recipient, sender, subject, attachment_path, proceso);
  } catch (const std::exception& e) {
    ++counts_.failed;
    say("Aviso de pago no enviado: " + one_line(e.what()));
  } catch (...) {
    ++counts_.failed;
    say("Aviso de pago no enviado: error interno");
  }
}

void MailService::notice(uint8_t autoemail, std::string_view company, std::string_view recipient,
                         std::string_view sender, std::string_view subject, std::string_view attachment_path,
                         std::string_view proceso) {
  (void)company;  // the code: the text names the company by the name its page's records give
  const std::string path_cp1252(trim(attachment_path));
  NoticePage page;
  const bool page_found = find_page_ && !path_cp1252.empty() && find_page_(path_cp1252, &page);
  const std::string voucher = one_line(trim(page.voucher));
  // "Aviso del comprobante 00000123": how every line about this notice begins (UTF-8).
  const std::string notice_name = !voucher.empty() ? "Aviso del comprobante " + mail::printable(voucher)
                                                   : "Aviso de pago " + mail::printable(file_name(path_cp1252));
  auto fail = [&](const std::string& why_utf8) {
    ++counts_.failed;
    say(notice_name + " no enviado: " + why_utf8);
  };

  mail::Mailbox from;
  if (trim(sender).empty()) return fail("no hay remitente");
  if (!mail::parse_mailbox(trim(sender), &from))
    return fail("el remitente \"" + mail::printable(trim(sender)) + "\" no es una direcci\u00f3n v\u00e1lida");

  mail::AddressList to = mail::parse_addresses(recipient);
  for (const auto& bad : to.invalid)
    say(notice_name + ": se omite la direcci\u00f3n no v\u00e1lida \"" + mail::printable(bad) + "\"");
  if (to.valid.empty()) {
    if (to.invalid.empty()) return fail("no hay direcci\u00f3n de destino");
    return fail("ninguna direcci\u00f3n v\u00e1lida en \"" + mail::printable(trim(recipient)) + "\"");
  }

  const std::string path = text::to_utf8(path_cp1252);
  std::string wmf;
  if (path.empty()) return fail("no se indic\u00f3 el archivo adjunto");
  if (!read_whole_file(path, &wmf))
    return fail("no se encontr\u00f3 el archivo adjunto " + mail::printable(path_cp1252));

  const std::string name = file_name(path_cp1252);
  mail::Message m;
  m.from = from;
  m.to = to.valid;
  m.subject = std::string(trim(subject));
  m.attachments.push_back({name, "image/wmf", std::move(wmf)});

  // The PDF is extra: without it the metafile still goes, said once per run.
  std::string pdf, pdf_error;
  bool with_pdf = false;
  if (to_pdf_) {
    try {
      with_pdf = to_pdf_(path, pdf, pdf_error);
    } catch (const std::exception& e) {
      pdf_error = e.what();
    }
  } else {
    pdf_error = "no hay conversor a PDF";
  }
  if (with_pdf) {
    m.attachments.push_back({pdf_name(name), "application/pdf", std::move(pdf)});
  } else {
    ++counts_.without_pdf;
    if (!pdf_reported_) {
      pdf_reported_ = true;
      say("Los avisos de pago van sin PDF, solo con el metarchivo: " +
          (pdf_error.empty() ? std::string("la conversi\u00f3n fall\u00f3") : one_line(pdf_error)));
    }
  }

  const std::string company_name = one_line(trim(page.company));
  if (page_found && company_name.empty() && !company_reported_) {
    company_reported_ = true;
    say(std::string("Los avisos de pago no nombran la empresa: su nombre va en la variable del sistema ") +
        kVarNombreEmpresa);
  }
  m.body = body_text(company_name, voucher, with_pdf);
  const std::string process(trim(proceso));
  bool process_ok = !process.empty();
  for (char c : process) process_ok = process_ok && c >= 0x21 && c <= 0x7E;
  if (process_ok) m.extra_headers.push_back({"X-Proceso", process});
  m.draft = autoemail == 0;

  std::string raw;
  mail::Status st = mail::compose(m, &raw);
  if (!st.ok) return fail(st.message);

  // A draft stays in the outbox on purpose; a held notice waits there to be
  // sent; any other goes out through the transport.
  mail::Transport* carrier = m.draft || held_ ? outbox_.get() : transport_.get();
  if (!carrier)
    return fail(m.draft || held_ ? "no hay bandeja de salida para guardarlo"
                                 : "no hay un medio de env\u00edo configurado");
  const std::string who = addresses(m.to);
  std::vector<std::string> envelope_to;
  for (const auto& a : m.to) envelope_to.push_back(a.address);
  // Kept in the outbox to be sent by the program, a notice records the
  // cheque it announces, so that sending it later can check that cheque
  // first; the program never sends that record. A draft carries none: the
  // clerk sends it from a mail program, which would send the record too.
  // The copy, attachments and all, is made only for a notice that is kept.
  auto kept_copy = [&] { return (page_found ? announced_fields({page.movement, page.cheque}) : "") + raw; };
  const mail::Envelope envelope{m.from.address, envelope_to, m.draft, ""};
  if (!m.draft && !held_ && deadline_ && std::chrono::steady_clock::now() >= *deadline_)
    st = mail::Status::Error("no se intent\u00f3: se agot\u00f3 el plazo para enviar los avisos");
  else if (carrier->carrier() == mail::Carrier::Outbox && !m.draft)
    st = carrier->send(envelope, kept_copy());
  else
    st = carrier->send(envelope, raw);
  if (!st.ok) {
    std::string why = st.message;
    if (why.find(m.to.front().address) == std::string::npos) why += " (para " + who + ")";
    // What could not be sent is kept, to be sent again with trv07 resend.
    if (!m.draft && carrier != outbox_.get() && outbox_) {
      mail::Status kept = outbox_->send({m.from.address, envelope_to, false, why}, kept_copy());
      if (kept.ok) {
        ++counts_.kept;
        why += "; guardado en " + std::string(mail::kFailedFolder) + "/ de la bandeja de salida";
      } else {
        why += "; tampoco se pudo guardar: " + kept.message;
      }
    }
    return fail(why);
  }
  if (m.draft) {
    ++counts_.drafted;
    say(notice_name + " guardado como borrador para " + who);
  } else if (carrier->carrier() == mail::Carrier::Outbox) {
    ++counts_.written;
    say(notice_name + " escrito en la bandeja de salida, sin enviar, para " + who);
  } else {
    ++counts_.sent;
    say(notice_name + " enviado a " + who);
  }
}

}  // namespace services
