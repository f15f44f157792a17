#include "services/o_correo.h"

#include <gtest/gtest.h>

#include "platform/text/cp1252.h"
#include "testing/files.h"
#include "testing/mail.h"
#include "testing/programs.h"

using services::MailService;
using testing_support::Parsed;
using testing_support::TempDir;

namespace {

const std::string kProceso = "TRV06" + std::string(20, ' ');
const std::string kCompany =
    "Distribuciones Monta\xF1"
    "a S.A.";
const std::string kSender = "pagos@empresa.com.co";

std::string subject_for(const std::string& voucher) { return "Pago de Facturas con Comprobante No. " + voucher; }

// Records what reaches it; fails the sends it is told to fail.
class RecordingTransport : public mail::Transport {
 public:
  struct Sent {
    mail::Envelope envelope;
    std::string raw;
  };
  std::vector<Sent>* sent;
  int* fail_next;
  RecordingTransport(std::vector<Sent>* s, int* f) : sent(s), fail_next(f) {}
  mail::Carrier carrier() const override { return mail::Carrier::Smtp; }
  mail::Status send(const mail::Envelope& e, const std::string& raw) override {
    if (*fail_next > 0) {
      --*fail_next;
      return mail::Status::Error("el servidor no responde");
    }
    sent->push_back({e, raw});
    return mail::Status::OK();
  }
};

class MailServiceTest : public ::testing::Test {
 protected:
  // A page image of the run: CHQnnn.wmf with bytes of its own.
  std::string page(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "/CHQ%03d.wmf", n);
    std::string path = dir.path() + name, data;
    for (int i = 0; i < 600; ++i) data += static_cast<char>((i * 7 + n) & 0xFF);
    testing_support::write_file(path, data);
    return path;
  }
  static bool fake_pdf(const std::string& wmf_path, std::string& pdf, std::string&) {
    pdf = "%PDF-1.4\n% page of " + wmf_path + "\n%%EOF\n";
    return true;
  }
  std::unique_ptr<mail::Transport> recorder() { return std::make_unique<RecordingTransport>(&sent, &fail_next); }
  std::unique_ptr<mail::Transport> outbox() {
    std::unique_ptr<mail::Transport> t;
    EXPECT_TRUE(mail::NewOutboxTransport(dir.path() + "/salida", &t).ok);
    return t;
  }
  services::MailReporter reporter() {
    return [this](const std::string& line) { lines.push_back(line); };
  }
  int lines_with(const std::string& part) const {
    int n = 0;
    for (const auto& l : lines) n += l.find(part) != std::string::npos;
    return n;
  }
  void no_line_breaks() const {
    for (const auto& l : lines) EXPECT_EQ(l.find_first_of("\r\n"), std::string::npos) << l;
  }

  TempDir dir;
  std::vector<RecordingTransport::Sent> sent;
  int fail_next = 0;
  std::vector<std::string> lines;
};

TEST_F(MailServiceTest, SendsEachNoticeThroughARealSmtpServer) {
  testing_support::SmtpServer server(dir.path());
  ASSERT_TRUE(server.running()) << server.error();
  std::unique_ptr<mail::Transport> smtp;
  ASSERT_TRUE(mail::NewSmtpTransport({server.url(), "", "", 30}, &smtp).ok);
  MailService service(std::move(smtp), outbox(), fake_pdf, reporter());

  const struct {
    std::string recipient, voucher;
    int page;
    std::string rcpt_to;
  } notices[] = {
      {"compras@andina.co", "000123", 1, "compras@andina.co"},
      {"ventas@sur.com.co; cartera@sur.com.co, no es correo", "000124", 2, "ventas@sur.com.co, cartera@sur.com.co"},
      {"  tesoreria@norte.co  ", "000125", 7, "tesoreria@norte.co"},
  };
  for (const auto& n : notices)
    service.O_CORREO(1, kCompany, n.recipient, kSender, subject_for(n.voucher), page(n.page), kProceso, 0);

  EXPECT_EQ(service.counts().sent, 3);
  EXPECT_EQ(service.counts().failed, 0);
  EXPECT_EQ(lines_with("\"no es correo\""), 1);
  no_line_breaks();
  auto got = server.messages();
  ASSERT_EQ(got.size(), 3u);
  // Maildir names do not keep the order of arrival: match by subject.
  for (const auto& n : notices) {
    SCOPED_TRACE(n.voucher);
    const Parsed* match = nullptr;
    std::vector<Parsed> all;
    for (const auto& f : got) all.push_back(testing_support::parse_with_python(f));
    for (const auto& p : all)
      if (p.header("subject") == subject_for(n.voucher)) match = &p;
    ASSERT_NE(match, nullptr);
    const Parsed& p = *match;
    EXPECT_EQ(p.defects, 0);
    EXPECT_EQ(p.header("from"), kSender);
    EXPECT_EQ(p.header("x-rcptto"), n.rcpt_to);
    EXPECT_EQ(p.header("x-proceso"), "TRV06");
    EXPECT_NE(p.text.find(text::to_utf8(kCompany)), std::string::npos) << p.text;
    EXPECT_NE(p.text.find("No. " + n.voucher), std::string::npos) << p.text;
    ASSERT_EQ(p.attachments.size(), 2u);
    const std::string wmf = page(n.page);
    std::string pdf, err;
    fake_pdf(wmf, pdf, err);
    char name[16];
    std::snprintf(name, sizeof name, "CHQ%03d", n.page);
    EXPECT_EQ(p.attachments[0].content_type, "image/wmf");
    EXPECT_EQ(p.attachments[0].filename, std::string(name) + ".wmf");
    EXPECT_EQ(p.attachments[0].data, testing_support::read_file(wmf));
    EXPECT_EQ(p.attachments[1].content_type, "application/pdf");
    EXPECT_EQ(p.attachments[1].filename, std::string(name) + ".pdf");
    EXPECT_EQ(p.attachments[1].data, pdf);
  }
}

TEST_F(MailServiceTest, InjectedHeadersNeverReachTheTransport) {
  MailService service(recorder(), outbox(), fake_pdf, reporter());
  service.O_CORREO(1, kCompany, "a@b.co\r\nBcc: x@y.z", kSender, subject_for("1"), page(1), kProceso, 0);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(service.counts().failed, 1);

  service.O_CORREO(1, kCompany, "ok@b.co; a@b.co\r\nBcc: x@y.z", kSender, subject_for("2"), page(2), kProceso, 0);
  service.O_CORREO(1, kCompany, "ok@b.co", "pagos@empresa.co\r\nBcc: x@y.z", subject_for("3"), page(3), kProceso, 0);
  service.O_CORREO(1, kCompany, "ok@b.co", kSender, subject_for("4\r\nBcc: x@y.z"), page(4), kProceso, 0);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].envelope.to, std::vector<std::string>{"ok@b.co"});
  for (const auto& s : sent) {
    // No header field begins with the smuggled name, and no envelope recipient is it.
    EXPECT_EQ(s.raw.find("\nBcc:"), std::string::npos);
    EXPECT_EQ(s.envelope.to, std::vector<std::string>{"ok@b.co"});
  }
  EXPECT_EQ(service.counts().sent, 2);
  EXPECT_EQ(service.counts().failed, 2);
  EXPECT_EQ(lines_with("a@b.co\\r\\nBcc: x@y.z"), 3);  // shown escaped, on one line
  no_line_breaks();
}

TEST_F(MailServiceTest, AutoemailOffLeavesADraftInTheOutbox) {
  MailService service(recorder(), outbox(), fake_pdf, reporter());
  service.O_CORREO(0, kCompany, "compras@andina.co", kSender, subject_for("000123"), page(5), kProceso, 0);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(service.counts().drafted, 1);
  EXPECT_EQ(service.counts().sent, 0);
  auto drafts = testing_support::files_in(dir.path() + "/salida/drafts", ".eml");
  ASSERT_EQ(drafts.size(), 1u);
  EXPECT_TRUE(testing_support::files_in(dir.path() + "/salida", ".eml").empty());
  Parsed p = testing_support::parse_with_python(drafts[0]);
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.header("x-unsent"), "1");
  EXPECT_EQ(p.header("to"), "compras@andina.co");
  EXPECT_EQ(p.header("subject"), subject_for("000123"));
  ASSERT_EQ(p.attachments.size(), 2u);
  EXPECT_EQ(p.attachments[0].data, testing_support::read_file(page(5)));
}

TEST_F(MailServiceTest, EachFailureIsOneLineAndTheNextNoticeStillGoes) {
  MailService service(recorder(), outbox(), fake_pdf, reporter());
  service.O_CORREO(1, kCompany, "uno@andina.co", kSender, subject_for("1"), dir.path() + "/CHQ404.wmf", kProceso, 0);
  service.O_CORREO(1, kCompany, "uno@andina.co", "   ", subject_for("2"), page(2), kProceso, 0);
  service.O_CORREO(1, kCompany, "no-es-correo; ; ", kSender, subject_for("3"), page(3), kProceso, 0);
  service.O_CORREO(1, kCompany, "   ", kSender, subject_for("4"), page(4), kProceso, 0);
  fail_next = 1;
  service.O_CORREO(1, kCompany, "dos@andina.co", kSender, subject_for("5"), page(5), kProceso, 0);
  service.O_CORREO(1, kCompany, "tres@andina.co", kSender, subject_for("6"), page(6), kProceso, 0);

  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].envelope.to, std::vector<std::string>{"tres@andina.co"});
  EXPECT_EQ(service.counts().failed, 5);
  EXPECT_EQ(service.counts().sent, 1);
  ASSERT_EQ(lines.size(), 7u);  // five failures, one skipped address, one sent
  EXPECT_EQ(lines_with("CHQ404.wmf"), 1);
  EXPECT_EQ(lines_with("comprobante 5 no enviado: el servidor no responde (para dos@andina.co)"), 1);
  EXPECT_EQ(lines_with("comprobante 6 enviado a tres@andina.co"), 1);
  no_line_breaks();
}

TEST_F(MailServiceTest, WithoutAPdfTheMetafileGoesAloneAndThisIsSaidOnce) {
  const struct {
    const char* what;
    services::PdfConverter converter;
    const char* reason;
  } cases[] = {
      {"no converter", nullptr, "no hay conversor"},
      {"failing converter",
       [](const std::string&, std::string&, std::string& error) {
         error = "fuente no encontrada";
         return false;
       },
       "fuente no encontrada"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sent.clear();
    lines.clear();
    MailService service(recorder(), outbox(), c.converter, reporter());
    service.O_CORREO(1, kCompany, "uno@andina.co", kSender, subject_for("1"), page(1), kProceso, 0);
    service.O_CORREO(1, kCompany, "dos@andina.co", kSender, subject_for("2"), page(2), kProceso, 0);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(service.counts().without_pdf, 2);
    EXPECT_EQ(lines_with("sin PDF"), 1);
    EXPECT_EQ(lines_with(c.reason), 1);
    const std::string path = dir.path() + "/sent.eml";
    testing_support::write_file(path, sent[1].raw);
    Parsed p = testing_support::parse_with_python(path);
    ASSERT_EQ(p.attachments.size(), 1u);
    EXPECT_EQ(p.attachments[0].content_type, "image/wmf");
    EXPECT_EQ(p.text.find("PDF"), std::string::npos) << p.text;
  }
}

}  // namespace
