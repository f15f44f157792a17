// Rights, system variables, SQL literals and the output dialog, on a real database.
#include <gtest/gtest.h>

#include "host/table.h"
#include "platform/text/cp1252.h"
#include "testing/fixture.h"

using testing_support::Host;

// A right is matched on user, application and process together, so the one grant to ana must
// answer 1 for exactly that triple and 0 as soon as one of the three differs.
TEST(Rights, OnlyTheGrantedTripleMayRun) {
  Host h;
  h.grant_run("ana", "CXP");
  EXPECT_EQ(h.services.O_PERMISO("ana", "CXP", "TRV06"), 1);
  // As stored in the globals: the application of 12 characters with its blanks.
  EXPECT_EQ(h.services.O_PERMISO("ana                 ", "CXP         ", "TRV06"), 1);
  EXPECT_EQ(h.services.O_PERMISO("ana", "CXP", "TRV07"), 0);
  // Capitals count in names: "ANA" is another user than "ana" and holds nothing.
  EXPECT_EQ(h.services.O_PERMISO("ANA", "CXP", "TRV06"), 0);
  EXPECT_EQ(h.services.O_PERMISO("bob", "CXP", "TRV06"), 0);
}

// The names go in as UTF-8 while the rights are stored in the host's single-byte text, so each
// case depends on the conversion as well as on the lookup.
TEST(Rights, TheRightToIssueChequesIsTheRunsOwnForNamesAsTyped) {
  Host h;
  h.grant_run("jos\xE9", "CXP");
  // A user really named "?" is granted on purpose: if a character the host lacks were turned into
  // "?", the last case would find this right and wrongly answer true.
  h.grant_run("?", "CXP");
  struct {
    const char *user, *application;
    bool may;
  } cases[] = {{"jos\xC3\xA9", "CXP", true},
               {"jos\xC3\xA9", "cxp", false},
               {"JOS\xC3\x89", "CXP", false},
               {"jose", "CXP", false},
               {"?", "CXP", true},
               // A name the host cannot hold is never taken for the one it would be stored as.
               {"\xE6\x9D\x8E", "CXP", false}};
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(services::may_issue_cheques(*h.database, c.user, c.application, &error), c.may)
        << c.user << " of " << c.application;
    // A refusal is an ordinary answer, so the error text stays empty for the false cases too; it
    // is set only when the database could not say.
    EXPECT_EQ(error, "");
  }
}

// The first read of an unknown name stores a row from the arguments and returns the default; later
// reads take the stored value.
TEST(SystemVariables, AMissingVariableIsCreatedWithItsDefault) {
  Host h;
  EXPECT_EQ(h.services.LEERVARSIS("Mch:Detalle", 0, "Detalle de Contabilizaci\xF3n por el Tercero", "Numerica", "0"),
            "0");
  host::VARSIS_t v;
  v.NOMBRE = "Mch:Detalle";
  bool found = false;
  // The row is looked up by the NOMBRE set above, past the service, to show that it was really
  // written with its description, type and value.
  ASSERT_TRUE(h.database->fetch(host::defs::VARSIS, &v, &found).ok);
  ASSERT_TRUE(found);
  EXPECT_EQ(v.DESCRIPCION.view(), "Detalle de Contabilizaci\xF3n por el Tercero");
  EXPECT_EQ(v.TIPO.view(), "Numerica");
  EXPECT_EQ(v.VALOR.view(), "0");
  std::string err;
  ASSERT_TRUE(services::set_variable(*h.database, "Mch:Detalle", "1", &err)) << err;
  // The default passed here is still "0", but the row now holds "1" and the stored value wins.
  EXPECT_EQ(h.services.LEERVARSIS("Mch:Detalle", 0, "other", "Numerica", "0"), "1");
  // Names are distinct by their capitals.
  EXPECT_EQ(h.services.LEERVARSIS("MCH:DETALLE", 0, "d", "Numerica", "7"), "7");
}

TEST(SqlLiterals, AnyTextReadsBackAsItself) {
  Host h;
  // Texts that would end the literal early, widen the condition or add a statement if quotes were
  // not doubled, besides a NUL, high bytes, an empty text and outer blanks. The literal with \xF1
  // is split because the "a" after it would be read as another hex digit.
  const std::string values[] = {"OP-1",
                                "O'Brien",
                                "' OR '1'='1",
                                "x'; DELETE FROM CIG; --",
                                "back\\slash\\'",
                                std::string("before\0after", 12),
                                "Pe\xF1"
                                "aloza \xC1\xE9\x80",
                                "",
                                "   trailing   "};
  for (const auto& v : values) {
    host::CIG_t o;
    // The row holds what the literal is expected to mean, the text before the NUL; without a NUL,
    // find() gives npos and substr() keeps it whole.
    o.CNSCIG = v.substr(0, v.find('\0'));
    o.N_CBTE = "1";
    h.insert(host::defs::CIG, &o);
  }
  h.order("OTHER", "800", 10);
  for (const auto& v : values) {
    std::string stored = v.substr(0, v.find('\0'));
    host::TableAccess t(host::defs::CIG, &h.ctx.CIG);
    t.attach(h.database.get());
    // The literal is built from the full value, NUL included, so the cut has to happen in
    // FMTSQLVAL.
    std::string sql = "SELECT * FROM CIG WHERE CIG.CNSCIG = " + h.services.FMTSQLVAL(v);
    ASSERT_EQ(t.sql(sql), 0) << sql << ": " << t.error_message();
    int rows = 0;
    while (t.next()) {
      ++rows;
      // Texts are written without their trailing blanks, which never count.
      EXPECT_EQ(h.ctx.CIG.CNSCIG.view(), text::rtrim(stored));
    }
    // One row each: none would mean the literal changed the text, more that it escaped its quotes,
    // as "' OR '1'='1" would by matching the whole table.
    EXPECT_EQ(rows, 1) << sql;
  }
  // Nine values and the order "OTHER" make ten.
  EXPECT_EQ(h.count("CIG"), 10) << "no statement changed the table";
}

TEST(SqlPassThrough, RefusesAnythingButOneRead) {
  Host h;
  h.order("OP-1", "800", 10);
  host::TableAccess t(host::defs::CIG, &h.ctx.CIG);
  t.attach(h.database.get());
  EXPECT_NE(t.sql("SELECT * FROM CIG; DELETE FROM CIG"), 0);
  EXPECT_NE(t.sql("DELETE FROM CIG"), 0);
  EXPECT_NE(t.sql("SELECT * FROM NOSUCH"), 0);
  // The message is compared in capitals, since the spelling of the table name in it is the
  // driver's.
  EXPECT_NE(text::upper(t.error_message()).find("NOSUCH"), std::string::npos)
      << "the driver's message: " << t.error_message();
  // The row outlives both DELETE attempts, so the refused texts were not run even in part.
  EXPECT_EQ(h.count("CIG"), 1);
}

TEST(OutputDialog, AnswersFromTheHostOptionsOrGivesUp) {
  services::OutputChoice c;
  c.destination = "MetaFile";
  c.base_path = "/tmp/x/CH";
  c.copies = 2;
  c.font = true;
  c.typeface = "Courier New";
  c.font_size = 10;
  c.landscape = true;
  Host h(c);
  h.G.QRB.PROCESO = "TRV06";
  h.services.O_SALIDA();
  EXPECT_EQ(h.ctx.GLOBALRESPONSE, 1);
  EXPECT_EQ(h.G.QRB.DESTINO.clip(), "MetaFile");
  EXPECT_EQ(h.G.QRB.TMPFILE.clip(), "/tmp/x/CH");
  EXPECT_EQ(h.G.QRB.NCOPIAS, 2);
  EXPECT_EQ(h.G.QRB.SLCFONT, 1);
  EXPECT_EQ(h.G.QRB.TYPEFACE.clip(), "Courier New");
  EXPECT_EQ(h.G.QRB.LANDSCAPE, 1);

  services::OutputChoice gave_up;
  gave_up.cancel = true;
  Host g(gave_up);
  // PROCESO is filled first so that finding it blank afterwards proves that giving up cleared it.
  g.G.QRB.PROCESO = "TRV06";
  g.services.O_SALIDA();
  EXPECT_TRUE(g.G.QRB.PROCESO.blank());
  EXPECT_EQ(g.ctx.GLOBALRESPONSE, 0);
}
