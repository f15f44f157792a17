#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "platform/mail/address.h"
#include "platform/mail/mail.h"
#include "platform/mail/mime.h"
#include "platform/text/cp1252.h"
#include "testing/files.h"
#include "testing/mail.h"
#include "testing/programs.h"

using namespace mail;
using testing_support::Parsed;
using testing_support::TempDir;

namespace {

// Every byte value, three times over: what an attachment must carry intact.
std::string all_bytes() {
  std::string s;
  for (int r = 0; r < 3; ++r)
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s;
}

Message sample_message() {
  Message m;
  m.from = "pagos@empresa.com.co";
  m.to = {"proveedor@andina.co", "tesoreria@andina.co"};
  m.subject = "Pago de Facturas con Comprobante No. 000123";
  m.body = "Se\xF1ores proveedor:\n\nL\xEDnea larga " + std::string(90, 'x') + " fin.\nFrom here on.\n";
  m.attachments = {{"CHQ007.wmf", "image/wmf", all_bytes()},
                   {"Comprobante \xD1"
                    "and\xFA.pdf",
                    "application/pdf", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n"}};
  return m;
}

// The envelope of a message as the mail service makes it.
Envelope envelope_of(const Message& m, bool draft = false) {
  Envelope e{m.from.address, {}, draft};
  for (const auto& a : m.to) e.to.push_back(a.address);
  return e;
}

// The header section of a raw message and the lines of one field in it.
std::vector<std::string> field_lines(const std::string& raw, const std::string& name) {
  std::string head = raw.substr(0, raw.find("\r\n\r\n") + 2);
  std::vector<std::string> lines;
  bool in = false;
  for (size_t pos = 0; pos < head.size();) {
    size_t eol = head.find("\r\n", pos);
    std::string line = head.substr(pos, eol - pos);
    pos = eol + 2;
    if (line.rfind(name + ":", 0) == 0)
      in = true;
    else if (line.empty() || (line[0] != ' ' && line[0] != '\t'))
      in = false;
    if (in) lines.push_back(line);
  }
  return lines;
}

std::string save(const TempDir& dir, const std::string& raw) {
  std::string path = dir.path() + "/message.eml";
  testing_support::write_file(path, raw);
  return path;
}

}  // namespace

TEST(Addresses, SplitCheckedAndInjectionRefused) {
  const std::string local64(64, 'l'), local65(65, 'l');
  using Valid = std::vector<std::pair<std::string, std::string>>;  // display name (UTF-8), address
  const struct {
    std::string text;  // Windows-1252, as a supplier's record holds it
    Valid valid;
    std::vector<std::string> invalid;
  } cases[] = {
      {"a@b.co", {{"", "a@b.co"}}, {}},
      {"  uno@empresa.com.co ; dos@empresa.com.co,tres@x.org\t",
       {{"", "uno@empresa.com.co"}, {"", "dos@empresa.com.co"}, {"", "tres@x.org"}},
       {}},
      {"a@b.co;;, ;", {{"", "a@b.co"}}, {}},
      {"", {}, {}},
      {"   ", {}, {}},
      {"A@B.CO; a@b.co", {{"", "A@B.CO"}}, {}},
      {"o'brien+pagos@sub.b-c.co", {{"", "o'brien+pagos@sub.b-c.co"}}, {}},
      {local64 + "@b.co", {{"", local64 + "@b.co"}}, {}},
      // Display names, quoted or not, with the list's own separators inside quotes.
      {"Tesorer\xED"
       "a <pagos@empresa.example>",
       {{"Tesorer\xC3\xAD"
         "a",
         "pagos@empresa.example"}},
       {}},
      {"Juan <juan@b.co>; <pedro@b.co>", {{"Juan", "juan@b.co"}, {"", "pedro@b.co"}}, {}},
      {"\"P\xE9rez, Ana; Cartera\" <ana@x.co>, b@y.co",
       {{"P\xC3\xA9rez, Ana; Cartera", "ana@x.co"}, {"", "b@y.co"}},
       {}},
      {"Juan <juan@b.co>; juan@B.CO", {{"Juan", "juan@b.co"}}, {}},
      // A domain in its own letters goes in its IDNA form; the local part must be ASCII.
      {"cartera@compa\xF1\xED"
       "a.example.co",
       {{"", "cartera@xn--compaa-7va5a.example.co"}},
       {}},
      {"Cartera <cartera@COMPA\xD1\xCD"
       "A.example.co>",
       {{"Cartera", "cartera@xn--compaa-7va5a.example.co"}},
       {}},
      {"jos\xE9@b.co", {}, {"jos\xE9@b.co"}},
      // A header or a recipient smuggled inside one piece refuses the piece whole.
      {"a@b.co\r\nBcc: x@y.z", {}, {"a@b.co\r\nBcc: x@y.z"}},
      {"ok@b.co; a@b.co\nBcc: x@y.z", {{"", "ok@b.co"}}, {"a@b.co\nBcc: x@y.z"}},
      {"Juan\r\nBcc: x@y.z <juan@b.co>", {}, {"Juan\r\nBcc: x@y.z <juan@b.co>"}},
      {"=?UTF-8?B?SnVhbg0KQmNjOiB4QHkueg==?= <juan@b.co>", {}, {"=?UTF-8?B?SnVhbg0KQmNjOiB4QHkueg==?= <juan@b.co>"}},
      {"a@b.co\tx@y.z", {}, {"a@b.co\tx@y.z"}},
      {"x <a@b.co> y", {}, {"x <a@b.co> y"}},
      {"Grupo: a@b.co, c@d.co;", {{"", "c@d.co"}}, {"Grupo: a@b.co"}},
      {"juan perez@b.co", {}, {"juan perez@b.co"}},
      {"\"juan\"@b.co", {}, {"\"juan\"@b.co"}},
      {"juan@b", {}, {"juan@b"}},
      {"juan@[10.0.0.1]", {}, {"juan@[10.0.0.1]"}},
      {"juan@@b.co; @b.co; juan@", {}, {"juan@@b.co", "@b.co", "juan@"}},
      {".juan@b.co; juan.@b.co; ju..an@b.co", {}, {".juan@b.co", "juan.@b.co", "ju..an@b.co"}},
      {"juan@-b.co; juan@b-.co; juan@b..co; juan@b_c.co",
       {},
       {"juan@-b.co", "juan@b-.co", "juan@b..co", "juan@b_c.co"}},
      {local65 + "@b.co", {}, {local65 + "@b.co"}},
  };
  for (const auto& c : cases) {
    AddressList got = parse_addresses(c.text);
    Valid valid;
    for (const auto& m : got.valid) valid.emplace_back(m.name, m.address);
    EXPECT_EQ(valid, c.valid) << "text: " << printable(c.text);
    EXPECT_EQ(got.invalid, c.invalid) << "text: " << printable(c.text);
  }
  Mailbox sender;
  EXPECT_TRUE(
      parse_mailbox("Tesorer\xED"
                    "a <pagos@empresa.example>",
                    &sender));
  EXPECT_EQ(sender.name,
            "Tesorer\xC3\xAD"
            "a");
  EXPECT_EQ(sender.address, "pagos@empresa.example");
  EXPECT_FALSE(parse_mailbox("a@b.co, c@d.co", &sender));
  EXPECT_FALSE(parse_mailbox("a@b.co, nada", &sender));
  EXPECT_EQ(printable("a\r\nb\x01\xE9\x81"), "a\\r\\nb\\x01\xC3\xA9\\x81");
}

TEST(Compose, SubjectEncodedWordsAreShortAndDecodeBack) {
  const std::string accents =
      "Pago de Facturas con Comprobante No. 000123 - Compa\xF1\xED"
      "a Andina \x80";
  const struct {
    std::string subject;
    std::string decoded;  // what a reader must see (Windows-1252)
    bool plain;           // left as it is, no encoded-words
  } cases[] = {
      {"Pago de Facturas con Comprobante No. 000123", "Pago de Facturas con Comprobante No. 000123", true},
      {accents, accents, false},
      {accents + accents + accents + accents, accents + accents + accents + accents, false},
      {std::string(120, 'A') + " fin", std::string(120, 'A') + " fin", false},
      {"=?UTF-8?B?SG9sYQ==?=", "=?UTF-8?B?SG9sYQ==?=", false},
      {"Uno\r\nBcc: x@y.z", "Uno  Bcc: x@y.z", true},
      {"", "", true},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE("subject: " + printable(c.subject));
    Message m = sample_message();
    m.subject = c.subject;
    std::string raw;
    ASSERT_TRUE(compose(m, &raw).ok);
    std::vector<std::string> lines = field_lines(raw, "Subject");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(raw.find("=?UTF-8?B?") == std::string::npos, c.plain);
    for (const auto& line : lines) {
      EXPECT_LE(line.size(), 76u) << line;
      static const std::regex word(R"(=\?[^?]+\?[BbQq]\?[^?]*\?=)");
      for (std::sregex_iterator it(line.begin(), line.end(), word), end; it != end; ++it)
        EXPECT_LE(it->length(), 75) << it->str();
    }
    EXPECT_TRUE(field_lines(raw, "Bcc").empty());
    Parsed p = testing_support::parse_with_python(save(dir, raw));
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.header("subject"), text::to_utf8(c.decoded));
    EXPECT_EQ(decode_header_text(encode_header_text(c.subject, 9)), text::to_utf8(c.decoded));
    EXPECT_EQ(p.defects, 0);
    EXPECT_EQ(p.headers.count("bcc"), 0u);
  }
}

TEST(Compose, DisplayNamesGoAsPhrasesAndReadBack) {
  const std::string long_name =
      "Tesorer\xC3\xAD"
      "a " +
      std::string(90, 'x') +
      " Compa\xC3\xB1\xC3\xAD"
      "a";
  const struct {
    std::string name;         // UTF-8
    std::string header_part;  // what the To field holds for it
  } cases[] = {
      {"Juan Perez", "To: Juan Perez <a@b.co>"},
      {"Perez, Ana", "To: \"Perez, Ana\" <a@b.co>"},
      {"Ana \"la\" Perez", "To: \"Ana \\\"la\\\" Perez\" <a@b.co>"},
      {"=?UTF-8?B?SG9sYQ==?=", "To: =?UTF-8?B?PT9VVEYtOD9CP1NHOXNZUT09Pz0=?= <a@b.co>"},
      {"Tesorer\xC3\xAD"
       "a",
       "To: =?UTF-8?B?VGVzb3JlcsOtYQ==?= <a@b.co>"},
      {long_name, "To: =?UTF-8?B?"},
  };
  TempDir dir;
  std::unique_ptr<Transport> outbox;
  ASSERT_TRUE(NewOutboxTransport(dir.path() + "/salida", &outbox).ok);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Message m = sample_message();
    m.from.name =
        "Pagos Monta\xC3\xB1"
        "a";
    m.to = {Mailbox("a@b.co"), Mailbox("c@xn--compaa-7va5a.example.co")};
    m.to[0].name = c.name;
    std::string raw;
    ASSERT_TRUE(compose(m, &raw).ok);
    EXPECT_NE(raw.find("\r\n" + c.header_part), std::string::npos) << raw.substr(0, 600);
    for (const auto& line : field_lines(raw, "To")) EXPECT_LE(line.size(), 78u) << line;
    Parsed p = testing_support::parse_with_python(save(dir, raw));
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.defects, 0);
    // Read back as a kept message would be: the names and the envelope come back.
    std::string to_field;
    for (const auto& line : field_lines(raw, "To")) to_field += to_field.empty() ? line.substr(3) : line;
    AddressList back = parse_addresses_utf8(to_field);
    ASSERT_EQ(back.valid.size(), 2u) << to_field;
    EXPECT_EQ(back.valid[0].name, c.name);
    EXPECT_EQ(back.valid[1].address, "c@xn--compaa-7va5a.example.co");
    ASSERT_TRUE(outbox->send(envelope_of(m), raw).ok);
  }
  std::vector<std::string> kept;
  ASSERT_TRUE(ListKept(dir.path() + "/salida", false, &kept).ok);
  ASSERT_EQ(kept.size(), std::size(cases));
  KeptMessage k;
  ASSERT_TRUE(ReadKept(kept[0], &k).ok);
  EXPECT_EQ(k.envelope.from, "pagos@empresa.com.co");
  EXPECT_EQ(k.envelope.to, (std::vector<std::string>{"a@b.co", "c@xn--compaa-7va5a.example.co"}));
  // A name whose words hide a line end is refused like the address itself.
  Message bad = sample_message();
  bad.to[0].name = "Juan\r\nBcc: x@y.z";
  std::string raw = "untouched";
  EXPECT_FALSE(compose(bad, &raw).ok);
  EXPECT_EQ(raw, "untouched");
}

TEST(Compose, MessageReadsBackWithBodyAndAttachmentsIntact) {
  TempDir dir;
  Message m = sample_message();
  std::string raw;
  ASSERT_TRUE(compose(m, &raw).ok);
  // Lines stay within 78 characters everywhere: headers, quoted-printable, base64.
  for (size_t pos = 0; pos < raw.size();) {
    size_t eol = raw.find("\r\n", pos);
    ASSERT_NE(eol, std::string::npos) << "a line without CRLF at " << pos;
    EXPECT_LE(eol - pos, 78u) << raw.substr(pos, eol - pos);
    EXPECT_EQ(raw.substr(pos, eol - pos).find('\n'), std::string::npos);
    pos = eol + 2;
  }
  Parsed p = testing_support::parse_with_python(save(dir, raw));
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.defects, 0);
  EXPECT_EQ(p.header("from"), "pagos@empresa.com.co");
  EXPECT_EQ(p.header("to"), "proveedor@andina.co, tesoreria@andina.co");
  EXPECT_EQ(p.header("mime-version"), "1.0");
  EXPECT_TRUE(p.date_ok) << p.header("date");
  EXPECT_TRUE(std::regex_match(p.header("message-id"), std::regex(R"(<[^<>@ ]+@empresa\.com\.co>)")))
      << p.header("message-id");
  EXPECT_EQ(p.headers.count("x-unsent"), 0u);
  EXPECT_EQ(std::regex_replace(p.text, std::regex("\r\n"), "\n"), text::to_utf8(m.body));
  ASSERT_EQ(p.attachments.size(), 2u);
  EXPECT_EQ(p.attachments[0].content_type, "image/wmf");
  EXPECT_EQ(p.attachments[0].filename, "CHQ007.wmf");
  EXPECT_EQ(p.attachments[0].data, all_bytes());
  EXPECT_EQ(p.attachments[1].content_type, "application/pdf");
  EXPECT_EQ(p.attachments[1].filename, text::to_utf8("Comprobante \xD1"
                                                     "and\xFA.pdf"));
  EXPECT_EQ(p.attachments[1].data, m.attachments[1].data);

  // Two messages never share a Message-ID.
  std::string again;
  ASSERT_TRUE(compose(m, &again).ok);
  EXPECT_NE(field_lines(raw, "Message-ID"), field_lines(again, "Message-ID"));
}

TEST(Compose, RefusesWhatCouldBreakTheHeader) {
  const struct {
    const char* what;
    void (*spoil)(Message&);
  } cases[] = {
      {"recipient with a header", [](Message& m) { m.to = {"a@b.co\r\nBcc: x@y.z"}; }},
      {"no recipient", [](Message& m) { m.to.clear(); }},
      {"sender with a header", [](Message& m) { m.from = "a@b.co\nBcc: x@y.z"; }},
      {"header value with a line end",
       [](Message& m) {
         m.extra_headers = {{"X-Proceso", "TRV06\r\nBcc: x@y.z"}};
       }},
      {"header name with a colon",
       [](Message& m) {
         m.extra_headers = {{"Bcc: x@y.z\r\nX", "1"}};
       }},
      {"content type with a line end", [](Message& m) { m.attachments[0].content_type = "image/wmf\r\nBcc: x@y.z"; }},
  };
  for (const auto& c : cases) {
    Message m = sample_message();
    c.spoil(m);
    std::string raw = "untouched";
    Status st = compose(m, &raw);
    EXPECT_FALSE(st.ok) << c.what;
    EXPECT_EQ(raw, "untouched") << c.what;
    EXPECT_EQ(st.message.find('\n'), std::string::npos) << c.what << ": " << st.message;
  }
}

TEST(Outbox, MessagesAndDraftsBecomeNewFiles) {
  TempDir dir;
  const std::string box = dir.path() + "/salida";
  std::unique_ptr<Transport> outbox;
  ASSERT_TRUE(NewOutboxTransport(box, &outbox).ok);

  Message m = sample_message();
  std::string raw;
  ASSERT_TRUE(compose(m, &raw).ok);
  Envelope env = envelope_of(m);
  ASSERT_TRUE(outbox->send(env, raw).ok);
  ASSERT_TRUE(outbox->send(env, raw).ok);
  // A draft envelope goes to drafts/ and is marked even if the text was not.
  Envelope draft = env;
  draft.draft = true;
  ASSERT_TRUE(outbox->send(draft, raw).ok);

  auto sent = testing_support::files_in(box, ".eml");
  auto drafts = testing_support::files_in(box + "/drafts", ".eml");
  ASSERT_EQ(sent.size(), 2u);
  ASSERT_EQ(drafts.size(), 1u);
  EXPECT_EQ(testing_support::files_in(box).size(), 2u);  // no temporary file left behind
  EXPECT_EQ(testing_support::files_in(box + "/drafts").size(), 1u);
  const std::regex name(R"(.*/\d{8}-\d{6}-\d+-\d{6}\.eml)");
  for (const auto& f : {sent[0], sent[1], drafts[0]}) EXPECT_TRUE(std::regex_match(f, name)) << f;
  EXPECT_EQ(testing_support::read_file(sent[0]), raw);

  Parsed p = testing_support::parse_with_python(drafts[0]);
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.header("x-unsent"), "1");
  EXPECT_EQ(p.defects, 0);
  ASSERT_EQ(p.attachments.size(), 2u);
  EXPECT_EQ(p.attachments[0].data, all_bytes());

  Envelope bad = env;
  bad.to = {"a@b.co\r\nBcc: x@y.z"};
  EXPECT_FALSE(outbox->send(bad, raw).ok);
  EXPECT_EQ(testing_support::files_in(box, ".eml").size(), 2u);
}

TEST(Transports, RefuseAnEnvelopeWithoutAPlausibleSenderOrRecipientBeforeCarryingIt) {
  TempDir dir;
  const std::string box = dir.path() + "/salida";
  std::unique_ptr<Transport> outbox, smtp;
  ASSERT_TRUE(NewOutboxTransport(box, &outbox).ok);
  // Nothing listens there: a refusal that names the address was made before any connection.
  ASSERT_TRUE(
      NewSmtpTransport({"smtp://127.0.0.1:" + std::to_string(testing_support::unused_port()), "", "", 30}, &smtp).ok);
  const struct {
    Envelope envelope;
    const char* says;
  } cases[] = {
      {{"pagos@empresa", {"a@b.co"}}, "remitente no v\u00e1lido: pagos@empresa"},
      {{"", {"a@b.co"}}, "remitente no v\u00e1lido: "},
      {{"pagos@empresa.co", {}}, "el mensaje no tiene destinatarios"},
      {{"pagos@empresa.co", {"a@b.co", "c@d.co\r\nBcc: x@y.z"}}, "destinatario no v\u00e1lido: c@d.co\\r\\nBcc: x@y.z"},
      {{"pagos@empresa.co", {"Ana <a@b.co>"}}, "destinatario no v\u00e1lido: Ana <a@b.co>"},
  };
  for (const auto& k : cases)
    for (Transport* t : {outbox.get(), smtp.get()}) {
      Status st = t->send(k.envelope, "Subject: x\r\n\r\nx\r\n");
      EXPECT_FALSE(st.ok) << k.says;
      EXPECT_EQ(st.message, k.says);
    }
  EXPECT_TRUE(testing_support::files_in(box, ".eml").empty());
}

// A run makes its outbox with the first notice it keeps: an outbox that does
// not exist holds nothing to send; a path that is no folder is refused by its name.
TEST(Outbox, KeptNoticesOfAMissingOutboxAreNoneAndAFileIsRefused) {
  TempDir dir;
  const std::string box = dir.path() + "/salida";
  testing_support::write_file(dir.path() + "/archivo", "not a folder");
  std::filesystem::create_directories(box + "/failed");
  testing_support::write_file(box + "/failed/b.eml", "x");
  testing_support::write_file(box + "/a.eml", "x");
  struct Case {
    std::string dir;
    bool ok, exists;
    std::vector<std::string> paths;
    std::string message;
  } cases[] = {
      {dir.path() + "/nunca", true, false, {}, ""},
      {box, true, true, {box + "/failed/b.eml", box + "/a.eml"}, ""},
      {dir.path() + "/archivo", false, false, {}, dir.path() + "/archivo is not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    std::vector<std::string> paths = {"left from before"};
    bool exists = !c.exists;
    const Status st = ListKept(c.dir, false, &paths, &exists);
    EXPECT_EQ(st.ok, c.ok);
    EXPECT_EQ(st.message, c.message);
    EXPECT_EQ(exists, c.exists);
    EXPECT_EQ(paths, c.paths);
  }
}

// The program's own fields of a kept message are found by name whatever its
// case, unfolded; one present with no value is told from one that is absent.
TEST(Outbox, OwnFieldsOfAKeptMessageReadBackWithTheirPresence) {
  TempDir dir;
  const std::string path = dir.path() + "/a.eml";
  testing_support::write_file(path,
                              "X-Unsent: 1\r\nx-trv07-uno:  primero\r\n segundo \r\nX-TRV07-Vacio:\r\n"
                              "From: a@b.co\r\nTo: c@d.co\r\nX-TRV07-Uno: otro\r\n\r\ncuerpo\r\n");
  KeptMessage m;
  ASSERT_TRUE(ReadKept(path, &m).ok);
  EXPECT_EQ(m.raw, "From: a@b.co\r\nTo: c@d.co\r\n\r\ncuerpo\r\n");
  const struct {
    const char* name;
    bool present;
    const char* value;
  } cases[] = {
      {"X-TRV07-Uno", true, "primero segundo"},
      {"X-TRV07-Vacio", true, ""},
      {"X-TRV07-Otro", false, ""},
      {"X-TRV07-Un", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string value = "left from before";
    EXPECT_EQ(own_field(m, c.name, &value), c.present);
    EXPECT_EQ(value, c.value);
  }
}

TEST(Smtp, AddressesThatAreRefused) {
  const struct {
    const char* url;
    bool ok;
  } cases[] = {
      {"smtp://127.0.0.1:2525", true},
      {"smtps://mail.empresa.com.co:465", true},
      {"smtp://pagos@mail.empresa.com.co", true},
      {"http://mail.empresa.com.co", false},
      {"smtp://", false},
      {"smtp://pagos:Clave-Secreta@mail.empresa.com.co", false},
      {"", false},
  };
  for (const auto& c : cases) {
    std::unique_ptr<Transport> t;
    Status st = NewSmtpTransport({c.url, "", "", 30}, &t);
    EXPECT_EQ(st.ok, c.ok) << c.url << ": " << st.message;
    EXPECT_EQ(st.message.find("Clave-Secreta"), std::string::npos);
  }
}

TEST(Smtp, DeliversToEveryRecipientThroughARealServer) {
  TempDir dir;
  testing_support::SmtpServer server(dir.path());
  ASSERT_TRUE(server.running()) << server.error();
  std::unique_ptr<Transport> smtp;
  ASSERT_TRUE(NewSmtpTransport({server.url(), "", "", 30}, &smtp).ok);

  Message m = sample_message();
  m.subject =
      "Pago de Facturas con Comprobante No. 000123 - Compa\xF1\xED"
      "a";
  std::string raw;
  ASSERT_TRUE(compose(m, &raw).ok);
  Status st = smtp->send(envelope_of(m), raw);
  ASSERT_TRUE(st.ok) << st.message;

  // An envelope carrying a header in an address never reaches the server.
  Status bad = smtp->send({m.from.address, {"a@b.co\r\nBcc: x@y.z"}, false}, raw);
  EXPECT_FALSE(bad.ok);
  // Nor is a draft sent.
  EXPECT_FALSE(smtp->send(envelope_of(m, true), raw).ok);

  auto got = server.messages();
  ASSERT_EQ(got.size(), 1u);
  Parsed p = testing_support::parse_with_python(got[0]);
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.header("x-mailfrom"), "pagos@empresa.com.co");
  EXPECT_EQ(p.header("x-rcptto"), "proveedor@andina.co, tesoreria@andina.co");
  EXPECT_EQ(p.header("subject"), text::to_utf8(m.subject));
  ASSERT_EQ(p.attachments.size(), 2u);
  EXPECT_EQ(p.attachments[0].data, all_bytes());
  EXPECT_EQ(p.attachments[1].data, m.attachments[1].data);
}

TEST(Smtp, FailureNamesTheRecipientAndNeverThePassword) {
  const std::string password = "Zx9-no-debe-verse";
  ::setenv(kSmtpPasswordVariable, password.c_str(), 1);
  const int port = testing_support::unused_port();
  std::unique_ptr<Transport> smtp;
  ASSERT_TRUE(NewSmtpTransport({"smtp://127.0.0.1:" + std::to_string(port), "pagos", "", 30}, &smtp).ok);
  Message m = sample_message();
  std::string raw;
  ASSERT_TRUE(compose(m, &raw).ok);
  Status st = smtp->send({m.from.address, {"proveedor@andina.co"}, false}, raw);
  ::unsetenv(kSmtpPasswordVariable);
  EXPECT_FALSE(st.ok);
  EXPECT_NE(st.message.find("proveedor@andina.co"), std::string::npos) << st.message;
  EXPECT_NE(st.message.find("onnect"), std::string::npos) << st.message;  // curl's own words
  EXPECT_NE(st.message.find("smtp://127.0.0.1:" + std::to_string(port) + ":"), std::string::npos) << st.message;
  EXPECT_EQ(st.message.find(password), std::string::npos);
  EXPECT_EQ(st.message.find('\n'), std::string::npos);
}

TEST(Smtp, FailureNamesThePortEvenWhenTheAddressLeavesItOut) {
  std::unique_ptr<Transport> smtp;
  ASSERT_TRUE(NewSmtpTransport({"smtp://127.0.0.1", "", "", 5}, &smtp).ok);
  Message m = sample_message();
  std::string raw;
  ASSERT_TRUE(compose(m, &raw).ok);
  Status st = smtp->send({m.from.address, {"proveedor@andina.co"}, false}, raw);
  EXPECT_FALSE(st.ok);
  EXPECT_NE(st.message.find("smtp://127.0.0.1:25:"), std::string::npos) << st.message;
}

TEST(Smtp, UsesStartTlsWhenTheServerOffersIt) {
  TempDir dir;
  const std::string cert = dir.path() + "/cert.pem", key = dir.path() + "/key.pem";
  int rc =
      testing_support::run_program({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                    "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert, "-days",
                                    "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
                                   true)
          .exit_code;
  if (rc != 0) GTEST_SKIP() << "openssl could not make a test certificate";
  // The server refuses MAIL before STARTTLS: delivery proves the upgrade.
  testing_support::SmtpServer server(dir.path(), {"--tlscert", cert, "--tlskey", key});
  ASSERT_TRUE(server.running()) << server.error();

  Message m = sample_message();
  std::string raw;
  ASSERT_TRUE(compose(m, &raw).ok);
  std::unique_ptr<Transport> trusted, untrusted;
  ASSERT_TRUE(NewSmtpTransport({server.url(), "", cert, 30}, &trusted).ok);
  Status st = trusted->send(envelope_of(m), raw);
  EXPECT_TRUE(st.ok) << st.message;
  // A certificate nobody vouches for is not accepted.
  ASSERT_TRUE(NewSmtpTransport({server.url(), "", "", 30}, &untrusted).ok);
  EXPECT_FALSE(untrusted->send(envelope_of(m), raw).ok);
  EXPECT_EQ(server.messages().size(), 1u);
}
