// Page-image copies, their index, the marker file and the e-mail notices.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/files/text_file.h"
#include "shell/run.h"
#include "testing/fixture.h"

using testing_support::Host;
namespace fs = std::filesystem;

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void spit(const std::string& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

// A literal of the test's own, not shared with destinations.cc, so a change to the header there
// makes the index tests fail.
const char* const kHeader = "#REPORT,AT(271,479,7927,10063),PAPER(PAPER:USER,8500,11000)#DETAIL,AT()";

// The page list is filled by hand, so ENTREGAR_PAGINAS runs with no report loaded. The host is
// declared before the run because the run is built from its context; members are built in
// declaration order and destroyed in reverse.
struct Pages {
  Host h;
  trv07::Run run{h.ctx};
  std::string base;
  explicit Pages(const std::string& destination) {
    base = h.dir.file("CH");
    run.QRB.DESTINO = destination;
    run.QRB.TMPFILE = base;
  }
  // A page image of the report with the given content ("" for an empty file).
  void page(const std::string& content) {
    // The name comes from the list's length before the push, so the first image is page1.img and
    // the third page3.img, apart from the copies' CH001.wmf names.
    std::string path = h.dir.file("page" + std::to_string(run.QPREVIEW.size() + 1) + ".img");
    spit(path, content);
    trv07::QPREVIEW_t e;
    e.FILENAME = path;
    run.QPREVIEW.push_back(e);
  }
};

}  // namespace

// Page 2 is empty and is passed over before PAGINAS is raised, so page 3 becomes copy 2. The index
// must then hold the header and exactly two paths, each line ended by CR LF.
TEST(PageCopies, SkippedPagesTakeNoNumber) {
  Pages p("MetaFile");
  p.page("page one");
  p.page("");
  p.page("page three");
  p.run.ENTREGAR_PAGINAS();
  EXPECT_EQ(p.run.CTL.PAGINAS, 2);
  EXPECT_EQ(slurp(p.base + "001.wmf"), "page one");
  EXPECT_EQ(slurp(p.base + "002.wmf"), "page three");
  EXPECT_FALSE(fs::exists(p.base + "003.wmf"));
  EXPECT_EQ(slurp(p.base + ".wsy"), std::string(kHeader) + "\r\n" + p.base + "001.wmf\r\n" + p.base + "002.wmf\r\n");
  EXPECT_EQ(std::string(kHeader).size(), 71u);
}

TEST(PageCopies, NoticesFollowTheirPageWhenAnEarlierPageIsSkipped) {
  Pages p("Email");
  p.page("one");
  p.page("");
  p.page("three");
  // NRO goes in as a page number and comes out as a copy number. With page 2 empty, copy_of holds
  // 1, 0, 2 for pages 1 to 3, so the entries 1, 2, 3 become 1, 0, 2.
  for (int nro : {1, 2, 3}) {
    trv07::QUEEMAIL_t e;
    e.NRO = nro;
    p.run.QUEEMAIL.push_back(e);
  }
  p.run.ENTREGAR_PAGINAS();
  EXPECT_EQ(p.run.QUEEMAIL[0].NRO, 1);
  EXPECT_EQ(p.run.QUEEMAIL[1].NRO, 0) << "its page has no copy";
  EXPECT_EQ(p.run.QUEEMAIL[2].NRO, 2) << "page 3 is copy 2";
}

TEST(PageCopies, PageHeldByAnotherOpenerIsSkipped) {
  Pages p("Email");
  p.page("one");
  p.page("two");
  // A flock lock belongs to the open file description, so this shared lock conflicts with an
  // exclusive one even within the same process. The descriptor must stay open until
  // ENTREGAR_PAGINAS returns, since closing it gives the lock up.
  int fd = ::open(p.run.QPREVIEW[0].FILENAME.str().c_str(), O_RDONLY);
  ASSERT_EQ(::flock(fd, LOCK_SH), 0);
  p.run.ENTREGAR_PAGINAS();
  ::close(fd);
  EXPECT_EQ(p.run.CTL.PAGINAS, 1);
  EXPECT_EQ(slurp(p.base + "001.wmf"), "two");
}

TEST(PageCopies, DestinationsThatMakeCopies) {
  // Letter case and trailing blanks do not count in the comparison, but the whole word does:
  // "Meta" is no match for "MetaFile".
  const struct {
    const char* destination;
    bool copies;
  } cases[] = {{"MetaFile", true}, {"METAFILE", true}, {"metafile  ", true}, {"Email", true},    {"eMaIl", true},
               {"Meta", false},    {"Disco", false},   {"Archivo", false},   {"Pantalla", false}};
  for (const auto& c : cases) {
    Pages p(c.destination);
    p.page("x");
    p.run.ENTREGAR_PAGINAS();
    EXPECT_EQ(fs::exists(p.base + "001.wmf"), c.copies) << c.destination;
    EXPECT_EQ(fs::exists(p.base + ".wsy"), c.copies) << c.destination;
  }
}

// The only page is empty, so PAGINAS stays 0 and the index is neither written nor renamed over the
// earlier one.
TEST(PageCopies, NoPageLeavesAnEarlierIndexAlone) {
  Pages p("MetaFile");
  spit(p.base + ".wsy", "earlier index");
  p.page("");
  p.run.ENTREGAR_PAGINAS();
  EXPECT_EQ(p.run.CTL.PAGINAS, 0);
  EXPECT_EQ(slurp(p.base + ".wsy"), "earlier index");
}

// The blanks must go before the number is added; otherwise the copy would be named "CH   001.wmf".
TEST(PageCopies, TrailingBlanksOfTheBaseAreDropped) {
  Pages p("MetaFile");
  p.run.QRB.TMPFILE = p.base + "   ";
  p.page("x");
  p.run.ENTREGAR_PAGINAS();
  EXPECT_TRUE(fs::exists(p.base + "001.wmf"));
  EXPECT_TRUE(fs::exists(p.base + ".wsy"));
}

// Both earlier files are longer than the new ones, so a tail of old text would show if they were
// overwritten in place instead of replaced by the rename. The old index does not start with the
// header, so it names no copies to remove.
TEST(PageCopies, ARerunOverTheSameBaseEndsWithItsOwnPages) {
  Pages p("MetaFile");
  spit(p.base + "001.wmf", "an earlier run's first page, longer than this one's");
  spit(p.base + ".wsy", "earlier index\r\nwith more lines\r\nthan this one\r\nhas\r\n");
  p.page("new one");
  p.run.ENTREGAR_PAGINAS();
  EXPECT_EQ(slurp(p.base + "001.wmf"), "new one");
  EXPECT_EQ(slurp(p.base + ".wsy"), std::string(kHeader) + "\r\n" + p.base + "001.wmf\r\n");
}

// The 3 in the format "%03ld" is a least width, not a limit: 999 fills it and 1000 is written
// whole.
TEST(PageCopies, MoreThan999PagesKeepTheirNumbers) {
  Pages p("MetaFile");
  for (int i = 1; i <= 1001; ++i) p.page("page " + std::to_string(i));
  p.run.ENTREGAR_PAGINAS();
  EXPECT_EQ(p.run.CTL.PAGINAS, 1001);
  EXPECT_EQ(slurp(p.base + "999.wmf"), "page 999");
  EXPECT_EQ(slurp(p.base + "1000.wmf"), "page 1000");
  EXPECT_EQ(slurp(p.base + "1001.wmf"), "page 1001");
}

// ABRIR_MARCA has to come first, because ENTREGAR_PAGINAS only closes the marker. ASC4 also serves
// the page copies, but this destination makes none, so it still holds the marker at that close.
// The size of 0 shows that the old content went.
TEST(Marker, ArchivoCreatesTheMarkerEmptyAndClosesIt) {
  Pages p("ARCHIVO");
  spit(p.base + ".syt", "left by an earlier run");
  p.run.ABRIR_MARCA();
  EXPECT_TRUE(p.run.ASC4.is_open());
  EXPECT_EQ(p.run.ASC4_NAME, p.base + ".syt");
  p.run.ENTREGAR_PAGINAS();
  EXPECT_FALSE(p.run.ASC4.is_open());
  EXPECT_TRUE(fs::exists(p.base + ".syt"));
  EXPECT_EQ(fs::file_size(p.base + ".syt"), 0u);
  EXPECT_FALSE(fs::exists(p.base + ".wsy"));
}

TEST(Marker, OtherDestinationsMakeNoMarker) {
  Pages p("MetaFile");
  p.run.ABRIR_MARCA();
  EXPECT_FALSE(fs::exists(p.base + ".syt"));
}

namespace {

// Stands in for the mail service and records what each notice was sent with. The arguments are
// copied into strings because ENVIAR_CORREOS fills the same CTL fields again for the next entry.
// System variables are still read through the base class.
class RecordingMail : public services::HostServices {
 public:
  RecordingMail() : HostServices({}) {}
  struct Call {
    int autoemail;
    std::string company, recipient, sender, subject, attachment, process;
    int flag;
  };
  std::vector<Call> calls;
  void O_CORREO(uint8_t a, std::string_view c, std::string_view r, std::string_view s, std::string_view subj,
                std::string_view att, std::string_view proc, uint8_t f) override {
    calls.push_back(
        {a, std::string(c), std::string(r), std::string(s), std::string(subj), std::string(att), std::string(proc), f});
  }
};

// The run is created in the constructor's body so that the context already points at the recording
// mail service. Since owner is declared after mail and h, it is destroyed before them.
struct Notices {
  Host h;
  RecordingMail mail;
  trv07::Run* run = nullptr;
  std::unique_ptr<trv07::Run> owner;
  Notices() {
    h.ctx.services = &mail;
    owner = std::make_unique<trv07::Run>(h.ctx);
    run = owner.get();
    run->QRB.TMPFILE = "C:\\TMP\\CHQ";
    run->QRB.PROCESO = "TRV06";
  }
  void sender(const std::string& s) { h.variable("RPT:DirEnviaPago", s); }
  // These tests do not call ENTREGAR_PAGINAS, so nro is already the copy number: 7 gives
  // CHQ007.wmf.
  void entry(const std::string& email, int nro, const std::string& voucher) {
    trv07::QUEEMAIL_t e;
    e.EMAIL = email;
    e.NRO = nro;
    e.COMPROBANTE = voucher;
    run->QUEEMAIL.push_back(e);
  }
};

}  // namespace

TEST(Notices, OneCallPerEntryWithItsSubjectAndPage) {
  Notices n;
  n.sender("pagos@empresa.example.co");
  n.entry("a@b.example.co", 7, "000123");
  n.run->ENVIAR_CORREOS();
  ASSERT_EQ(n.mail.calls.size(), 1u);
  const auto& c = n.mail.calls[0];
  // The test sets no RPT:AutoEmail, so the 1 is the default that ENVIAR_CORREOS passes to
  // LEERVARSIS.
  EXPECT_EQ(c.autoemail, 1);
  EXPECT_EQ(c.company, "01");
  EXPECT_EQ(c.recipient, "a@b.example.co");
  EXPECT_EQ(c.sender, "pagos@empresa.example.co");
  EXPECT_EQ(c.subject, "Pago de Facturas con Comprobante No. 000123");
  EXPECT_EQ(c.attachment, "C:\\TMP\\CHQ007.wmf");
  // PROCESO is passed with its padding, unlike the clipped fields: 5 letters and 20 blanks.
  EXPECT_EQ(c.process, "TRV06" + std::string(20, ' '));
  EXPECT_EQ(c.flag, 0);
}

// Both variables are read before the loop, so even a run without entries leaves their rows,
// holding the defaults.
TEST(Notices, EmptyListStillReadsBothVariables) {
  Notices n;
  n.run->ENVIAR_CORREOS();
  EXPECT_TRUE(n.mail.calls.empty());
  EXPECT_EQ(n.h.count("VARSIS", "NOMBRE = 'RPT:AutoEmail' AND VALOR = '1' AND OPCION = 1 AND TIPO = 'Numerica'"), 1);
  EXPECT_EQ(n.h.count("VARSIS", "NOMBRE = 'RPT:DirEnviaPago' AND VALOR = '' AND TIPO = 'Alfanumerica'"), 1);
}

// The sender is checked inside the loop, so three entries give three messages, and a sender made
// of blanks counts as missing.
TEST(Notices, BlankSenderShowsItsMessageForEveryEntry) {
  Notices n;
  n.sender("   ");
  for (int i = 1; i <= 3; ++i) n.entry("a@b.example.co", i, "1");
  n.run->ENVIAR_CORREOS();
  EXPECT_TRUE(n.mail.calls.empty());
  ASSERT_EQ(n.h.ui.messages.size(), 3u);
  EXPECT_EQ(n.h.ui.messages[2].text, "Defina el Email del Remiten del Correo");
  EXPECT_EQ(n.h.ui.messages[2].caption, "Revise la Variable RPT:DirEnviaPago");
  EXPECT_EQ(n.h.ui.messages[2].icon, ui::Icon::Information);
}

// The first entry's blank address ends that entry only. The second keeps its own number, so its
// attachment is copy 002 and not 001.
TEST(Notices, SupplierWithoutAddressIsSkippedAndTheNextStillGoes) {
  Notices n;
  n.sender("pagos@empresa.example.co");
  n.entry("  ", 1, "1");
  n.entry("x@y.example.co", 2, "2");
  n.run->ENVIAR_CORREOS();
  ASSERT_EQ(n.h.ui.messages.size(), 1u);
  EXPECT_EQ(n.h.ui.messages[0].text, "Defina el Email del Proveedor");
  EXPECT_EQ(n.h.ui.messages[0].caption, "Email del Proveedor No Encontrado");
  ASSERT_EQ(n.mail.calls.size(), 1u);
  EXPECT_EQ(n.mail.calls[0].attachment, "C:\\TMP\\CHQ002.wmf");
}
