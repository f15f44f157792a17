/*
 * Drives MailService through whole notices and checks three results against each other: the
 * messages handed over, the counters, and the Spanish report lines. Most tests use a transport
 * that records in memory and fails on demand; one sends through a running SMTP server; the outbox
 * is always a real folder under the test's temporary directory. The fixture owns the recordings
 * and the table of known pages, and the service reaches them through pointers and callbacks, so a
 * test may change them between calls. What was sent or kept is then read back from raw text or
 * files.
 */
#include "services/o_correo.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/text/cp1252.h"
#include "services/kept_notices.h"
#include "testing/files.h"
#include "testing/mail.h"
#include "testing/programs.h"

using services::MailService;
using testing_support::Parsed;
using testing_support::TempDir;

namespace {

// Five letters and 20 blanks make the 25 characters the host passes. The blanks must be trimmed
// before the header check, which accepts only 0x21 to 0x7E: one blank left over would drop the
// X-Proceso field, and the first test expects it to be "TRV06".
const std::string kProceso = "TRV06" + std::string(20, ' ');
// Windows-1252, as the service takes its texts. The literal is split after \xF1 because a hex
// escape takes in each hex digit that follows, and the next letter, "a", is one.
const std::string kCompany =
    "Distribuciones Monta\xF1"
    "a S.A.";
const std::string kSender = "pagos@empresa.com.co";

std::string subject_for(const std::string& voucher) { return "Pago de Facturas con Comprobante No. " + voucher; }

// Records what reaches it; fails the sends it is told to fail.
class RecordingTransport : public mail::Transport {
 public:
  // Copies, not references: the service builds the envelope and the raw text as locals of one
  // call, and the tests look at them after it returns.
  struct Sent {
    mail::Envelope envelope;
    std::string raw;
  };
  // Points into the fixture, since the service owns the transport and the test keeps no handle to
  // it. The vectors must outlive the service.
  std::vector<Sent>* sent;
  // How many of the next sends fail; each failure takes one off. Set to 1, the next notice fails
  // and the one after it goes through.
  int* fail_next;
  std::vector<Sent>* tried;  // every message handed over, sent or not
  RecordingTransport(std::vector<Sent>* s, int* f, std::vector<Sent>* t) : sent(s), fail_next(f), tried(t) {}
  // The service chooses by this value: with Smtp it hands over the bare message and counts it as
  // sent, while an Outbox carrier would get the copy with the cheque record and count as written.
  mail::Carrier carrier() const override { return mail::Carrier::Smtp; }
  mail::Status send(const mail::Envelope& e, const std::string& raw) override {
    // Recorded before the failure is decided, so that a test can compare a message that failed
    // with the copy kept in the outbox.
    tried->push_back({e, raw});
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
    // page(1) writes CHQ001.wmf. Byte i is (i * 7 + n) modulo 256, so for n = 1 byte 0 is 1 and
    // byte 37 is 260 - 256 = 4. Pages with different numbers differ, which shows up a mixed
    // attachment; the same number gives the same path and bytes again, so tests call this freely
    // to name a page already written.
    char name[32];
    std::snprintf(name, sizeof name, "/CHQ%03d.wmf", n);
    std::string path = dir.path() + name, data;
    for (int i = 0; i < 600; ++i) data += static_cast<char>((i * 7 + n) & 0xFF);
    testing_support::write_file(path, data);
    return path;
  }
  static bool fake_pdf(const std::string& wmf_path, std::string& pdf, std::string&) {
    // Depends on the path alone, so a test can call it again to get the bytes it expects, and two
    // pages never share a PDF.
    pdf = "%PDF-1.4\n% page of " + wmf_path + "\n%%EOF\n";
    return true;
  }
  // What the host's records say of each page: the voucher it shows (never
  // the subject's) and the company's name.
  services::PageFinder finder() {
    // Looks in the table at the time of each notice, not when the service is built, so pages may
    // be added later. The key is the exact path string; a page that is absent leaves the record
    // blank.
    return [this](const std::string& path, services::NoticePage* p) {
      auto it = known.find(path);
      if (it == known.end()) return false;
      *p = it->second;
      return true;
    };
  }
  MailService service_with(std::unique_ptr<mail::Transport> transport, services::PdfConverter pdf = fake_pdf) {
    MailService service(std::move(transport), outbox(), std::move(pdf), reporter());
    service.set_page_finder(finder());
    return service;
  }
  std::unique_ptr<mail::Transport> recorder() {
    return std::make_unique<RecordingTransport>(&sent, &fail_next, &tried);
  }
  std::unique_ptr<mail::Transport> outbox() {
    std::unique_ptr<mail::Transport> t;
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function with a
    // result does not allow.
    EXPECT_TRUE(mail::NewOutboxTransport(dir.path() + "/salida", &t).ok);
    return t;
  }
  services::MailReporter reporter() {
    return [this](const std::string& line) { lines.push_back(line); };
  }
  int lines_with(const std::string& part) const {
    int n = 0;
    // Counts lines, not occurrences: a line that holds the text twice adds one.
    for (const auto& l : lines) n += l.find(part) != std::string::npos;
    return n;
  }
  void no_line_breaks() const {
    for (const auto& l : lines) EXPECT_EQ(l.find_first_of("\r\n"), std::string::npos) << l;
  }

  TempDir dir;
  std::vector<RecordingTransport::Sent> sent, tried;
  int fail_next = 0;
  std::vector<std::string> lines;
  std::map<std::string, services::NoticePage> known;
};

TEST_F(MailServiceTest, SendsEachNoticeThroughARealSmtpServer) {
  testing_support::SmtpServer server(dir.path());
  ASSERT_TRUE(server.running()) << server.error();
  std::unique_ptr<mail::Transport> smtp;
  ASSERT_TRUE(mail::NewSmtpTransport({server.url(), "", "", 30}, &smtp).ok);
  MailService service = service_with(std::move(smtp));

  // Display names and domains in their own letters, as suppliers write them:
  // the envelope and the header carry the IDNA form, the names go as RFC 2047 words.
  const struct {
    std::string recipient, voucher, page_voucher;
    int page;
    std::string rcpt_to, to;
  } notices[] = {
      {"compras@andina.co", "000123", "00000001", 1, "compras@andina.co", "compras@andina.co"},
      {"ventas@sur.com.co; Cartera Sur <cartera@sur.com.co>, no es correo; espia@x.co\r\nBcc: espia@y.co", "000124",
       "00000002", 2, "ventas@sur.com.co, cartera@sur.com.co", "ventas@sur.com.co, Cartera Sur <cartera@sur.com.co>"},
      {"  Tesorer\xED"
       "a del Norte <tesoreria@compa\xF1\xED"
       "a.example.co>  ",
       "000125", "00000003", 7, "tesoreria@xn--compaa-7va5a.example.co",
       "Tesorer\xC3\xAD"
       "a del Norte <tesoreria@xn--compaa-7va5a.example.co>"},
  };
  // Filled by position: voucher, order, company; movement and cheque stay blank. The page's
  // voucher differs from the subject's number, and the third notice pairs voucher 3 with page 7,
  // so neither the subject nor the file name can pass for the right source.
  for (const auto& n : notices) known[page(n.page)] = {n.page_voucher, "OP-" + n.voucher, kCompany};
  const std::string sender =
      "Pagos Monta\xF1"
      "a <pagos@empresa.com.co>";
  for (const auto& n : notices)
    service.O_CORREO(1, "01", n.recipient, sender, subject_for(n.voucher), page(n.page), kProceso, 0);

  EXPECT_EQ(service.counts().sent, 3);
  EXPECT_EQ(service.counts().failed, 0);
  EXPECT_EQ(lines_with("\"no es correo\""), 1);
  // The report shows the line end as the four visible characters \r\n, hence the doubled
  // backslashes here.
  EXPECT_EQ(lines_with("\"espia@x.co\\r\\nBcc: espia@y.co\""), 1);
  no_line_breaks();
  auto got = server.messages();
  ASSERT_EQ(got.size(), 3u);
  // Maildir names do not keep the order of arrival: match by subject.
  for (const auto& n : notices) {
    SCOPED_TRACE(n.voucher);
    const Parsed* match = nullptr;
    std::vector<Parsed> all;
    // The vector is filled before a pointer into it is taken, since a later push_back could move
    // its elements.
    for (const auto& f : got) all.push_back(testing_support::parse_with_python(f));
    for (const auto& p : all)
      if (p.header("subject") == subject_for(n.voucher)) match = &p;
    ASSERT_NE(match, nullptr);
    const Parsed& p = *match;
    EXPECT_EQ(p.defects, 0);
    EXPECT_EQ(p.header("from"), text::to_utf8(sender));
    EXPECT_EQ(p.header("x-mailfrom"), kSender);
    EXPECT_EQ(p.header("x-rcptto"), n.rcpt_to);
    EXPECT_EQ(p.header("to"), n.to);
    EXPECT_EQ(p.header("x-proceso"), "TRV06");
    // The text names the company by its name and the voucher the page shows.
    EXPECT_NE(p.text.find(text::to_utf8(kCompany) + " les informa"), std::string::npos) << p.text;
    EXPECT_NE(p.text.find("comprobante de egreso No. " + n.page_voucher + "."), std::string::npos) << p.text;
    // The body's sentence ends right after the voucher, so the subject's number is searched for
    // with the full stop.
    EXPECT_EQ(p.text.find(n.voucher + "."), std::string::npos) << p.text;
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

TEST_F(MailServiceTest, NamesGoEncodedAndTheBodyNamesNothingItDoesNotKnow) {
  MailService service = service_with(recorder());
  // Known but with a blank company: the text still gives the voucher, and the missing name is
  // reported once. The second page is not found at all, which raises no such report.
  known[page(1)] = {"00000042", "OP-1", ""};
  service.O_CORREO(1, "01",
                   "Tesorer\xED"
                   "a <pagos@compa\xF1\xED"
                   "a.example.co>",
                   kSender, subject_for("000123"), page(1), kProceso, 0);
  // A page the records do not know: neither voucher nor company in the text.
  service.O_CORREO(1, "01", "uno@andina.co", kSender, subject_for("000124"), page(2), kProceso, 0);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].envelope.to, std::vector<std::string>{"pagos@xn--compaa-7va5a.example.co"});
  EXPECT_NE(sent[0].raw.find("\r\nTo: =?UTF-8?B?VGVzb3JlcsOtYQ==?= <pagos@xn--compaa-7va5a.example.co>\r\n"),
            std::string::npos)
      << sent[0].raw.substr(0, 400);
  EXPECT_EQ(lines_with("Aviso del comprobante 00000042 enviado"), 1);
  EXPECT_EQ(lines_with("no nombran la empresa"), 1);
  const std::string path = dir.path() + "/sent.eml";
  testing_support::write_file(path, sent[1].raw);
  Parsed p = testing_support::parse_with_python(path);
  // With no voucher the sentence closes right after "facturas", and with no company it opens with
  // "Les informamos".
  EXPECT_NE(p.text.find("Les informamos que se realiz\xC3\xB3 el pago de sus facturas."), std::string::npos) << p.text;
  EXPECT_EQ(p.text.find("000124"), std::string::npos) << p.text;
  EXPECT_EQ(lines_with("Aviso de pago CHQ002.wmf enviado"), 1);
}

TEST_F(MailServiceTest, InjectedHeadersNeverReachTheTransport) {
  // Built without a page finder, so the report lines name each notice by its file.
  MailService service(recorder(), outbox(), fake_pdf, reporter());
  // A line end does not separate addresses, so the whole text is one invalid address and no
  // recipient is left.
  service.O_CORREO(1, kCompany, "a@b.co\r\nBcc: x@y.z", kSender, subject_for("1"), page(1), kProceso, 0);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(service.counts().failed, 1);

  service.O_CORREO(1, kCompany, "ok@b.co; a@b.co\r\nBcc: x@y.z", kSender, subject_for("2"), page(2), kProceso, 0);
  service.O_CORREO(1, kCompany, "ok@b.co", "pagos@empresa.co\r\nBcc: x@y.z", subject_for("3"), page(3), kProceso, 0);
  // Unlike a bad sender, a line end in the subject does not stop the notice: it goes out, with no
  // header of its own made from it.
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
  // Two lines come from the first notice, the skipped address and the final failure that quotes
  // the recipient text, and one from the second, which only skips the address.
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
  // Notices waiting to be sent lie directly in the outbox folder, so a draft must not appear
  // there.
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
  MailService service = service_with(recorder());
  for (int n = 2; n <= 6; ++n) known[page(n)] = {std::to_string(n), "OP", kCompany};
  service.O_CORREO(1, kCompany, "uno@andina.co", kSender, subject_for("1"), dir.path() + "/CHQ404.wmf", kProceso, 0);
  service.O_CORREO(1, kCompany, "uno@andina.co", "   ", subject_for("2"), page(2), kProceso, 0);
  // One invalid address and two empty pieces: only the first is reported as skipped, so this
  // notice gives two lines and the others one each, seven in all.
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
  // The transport's message lacks the address, so the service adds it in brackets. The line goes
  // on to say where the notice was kept, which this search leaves open.
  EXPECT_EQ(lines_with("comprobante 5 no enviado: el servidor no responde (para dos@andina.co)"), 1);
  EXPECT_EQ(lines_with("comprobante 6 enviado a tres@andina.co"), 1);
  no_line_breaks();
}

// A notice kept in the outbox (failed, or held by a stopped run) records the
// cheque its page announces, so that sending it later can look that cheque up;
// the record never reaches a transport, and what is kept is otherwise the
// message as it was handed over, byte for byte.
TEST_F(MailServiceTest, AKeptNoticeRecordsItsChequeAndThatRecordNeverGoesOut) {
  MailService service = service_with(recorder());
  // The blank, the non-ASCII byte and the percent sign must all come back unchanged when the
  // record is read.
  known[page(1)] = {"00000001", "OP 7", kCompany, "OP 7\xF1%", "1001"};
  known[page(2)] = {"00000002", "OP-8", kCompany, "OP-8", "1002"};
  fail_next = 1;
  service.O_CORREO(1, kCompany, "uno@andina.co", kSender, subject_for("1"), page(1), kProceso, 0);
  service.O_CORREO(1, kCompany, "dos@andina.co", kSender, subject_for("2"), page(2), kProceso, 0);
  fail_next = 1;  // a page the journal does not know: kept without a record
  service.O_CORREO(1, kCompany, "tres@andina.co", kSender, subject_for("3"), page(3), kProceso, 0);
  service.hold();
  service.O_CORREO(1, kCompany, "dos@andina.co", kSender, subject_for("2"), page(2), kProceso, 0);
  // Two failures and one success; the held notice goes straight to the outbox and never reaches
  // the transport.
  ASSERT_EQ(tried.size(), 3u);
  for (const auto& t : tried) EXPECT_EQ(t.raw.find("X-TRV07-"), std::string::npos) << t.raw.substr(0, 400);

  auto kept = testing_support::files_in(dir.path() + "/salida/failed", ".eml");
  ASSERT_EQ(kept.size(), 2u);
  auto held = testing_support::files_in(dir.path() + "/salida", ".eml");
  ASSERT_EQ(held.size(), 1u);
  const struct {
    std::string path;
    std::string wire;  // what the transport was given; empty: none
    bool recorded;
    std::string movement, cheque;
  } cases[] = {
      {kept[0], tried[0].raw, true, "OP 7\xF1%", "1001"},
      {kept[1], tried[2].raw, false, "", ""},
      {held[0], "", true, "OP-8", "1002"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The second round reads the file that MarkFailed has just rewritten, at the same path, and
    // expects the same message and cheque.
    for (int again = 0; again < 2; ++again) {
      mail::KeptMessage m;
      ASSERT_TRUE(mail::ReadKept(c.path, &m).ok);
      if (!c.wire.empty()) EXPECT_EQ(m.raw, c.wire);
      EXPECT_EQ(m.raw.find("X-TRV07-"), std::string::npos);
      services::AnnouncedCheque a;
      ASSERT_EQ(services::announced_cheque(m, &a), c.recorded);
      EXPECT_EQ(a.movement, c.movement);
      EXPECT_EQ(a.cheque, c.cheque);
      // Failing once more keeps the record with the new reason.
      ASSERT_TRUE(mail::MarkFailed(m, "el servidor no responde otra vez").ok);
    }
  }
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
    // The recordings belong to the fixture and would carry over from the previous case. The
    // service is new each time, so its once-only PDF report is due again.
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
    // The second notice is the one read back: it gave no report line, yet must also go with the
    // metafile alone and a text that does not promise a PDF.
    testing_support::write_file(path, sent[1].raw);
    Parsed p = testing_support::parse_with_python(path);
    ASSERT_EQ(p.attachments.size(), 1u);
    EXPECT_EQ(p.attachments[0].content_type, "image/wmf");
    EXPECT_EQ(p.text.find("PDF"), std::string::npos) << p.text;
  }
}

}  // namespace
