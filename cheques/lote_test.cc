// The batch over the selection and the per-entry reset.
#include <gtest/gtest.h>

#include "testing/run_fixture.h"

namespace {

using cheques_test::FaultyServices;
using cheques_test::order_with_lines;
using cheques_test::RunFixture;

// Holds no run fixture: each test prepares the selection and variables first and then builds its
// own, some of them one per case.
struct Lote : ::testing::Test {
  testing_support::Host host;
  FaultyServices svc{host.services};
  void SetUp() override { cheques_test::standard_site(host); }
};

TEST_F(Lote, OptionsAreReadOncePerRunWithTheirDefinitions) {
  host.select("MB-1", "MBC");
  host.select("MB-2", "MBC");
  RunFixture c(host, &svc);
  c.run->PROCESAR_LOTE();
  // Two entries but three reads, not six: the options are read ahead of the loop and not for each
  // entry.
  ASSERT_EQ(svc.variable_reads.size(), 3u) << "also when the selection holds only bank movements";
  // Names, descriptions and defaults must match the arguments in PROCESAR_LOTE byte for byte,
  // including letter case and spelling.
  const FaultyServices::VariableRead esperadas[] = {
      {"CIG:NRO_EGRESO", 0, "Forma de generar nro egreso", "Numerica", "1"},
      {"MCH:Cbte_Bco", 0, "Contabilizar Egresos por Comporbante de Cuenta Bancaria", "Numerica", "0"},
      {"Mch:Detalle", 0, "Detalle de Contabilizaci\xF3n por el Tercero", "Numerica", "0"},
  };
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(svc.variable_reads[i].name, esperadas[i].name);
    EXPECT_EQ(svc.variable_reads[i].option, 0);
    EXPECT_EQ(svc.variable_reads[i].description, esperadas[i].description);
    EXPECT_EQ(svc.variable_reads[i].type, "Numerica");
    EXPECT_EQ(svc.variable_reads[i].default_value, esperadas[i].default_value);
  }
  EXPECT_EQ(c.run->CTL.NRO_EGRESO, 1);
  EXPECT_EQ(c.run->CTL.CBTE_BCO, 0);
  EXPECT_EQ(c.run->CTL.DETALLE, 0);
  EXPECT_EQ(host.query_text("SELECT DESCRIPCION FROM VARSIS WHERE NOMBRE = 'Mch:Detalle'"),
            "Detalle de Contabilizaci\xF3n por el Tercero");
}

TEST_F(Lote, OptionTextsAreReadAsWholeNumbers) {
  // A fraction is cut, not rounded (2.7 gives 2), a leading blank is skipped, a sign is kept, and
  // an empty or non-numeric text gives 0.
  const struct {
    const char* texto;
    int32_t valor;
  } casos[] = {{"1", 1}, {"0", 0}, {"", 0}, {"2.7", 2}, {" 3", 3}, {"x", 0}, {"-1", -1}};
  for (const auto& k : casos) {
    host.variable("Mch:Detalle", k.texto);
    RunFixture c(host, &svc);
    // This test selects no entries; the options are set all the same, because they are read before
    // the loop starts.
    c.run->PROCESAR_LOTE();
    EXPECT_EQ(c.run->CTL.DETALLE, k.valor) << "\"" << k.texto << "\"";
  }
}

TEST_F(Lote, EveryOrderIsPostedWithTheRunsOptionsNarrowedToAByte) {
  // 257 does not fit a byte and wraps to 257 - 256 = 1, which is the first digit of each "111"
  // expected below.
  host.variable("CIG:NRO_EGRESO", "257");
  host.variable("MCH:Cbte_Bco", "1");
  host.variable("Mch:Detalle", "1");
  order_with_lines(host, "OP-1", "P1", {{"FE-1", 10}});
  order_with_lines(host, "OP-2", "P1", {{"FE-2", 10}});
  host.select("OP-1");
  host.select("OP-2");
  RunFixture c(host, &svc);
  std::vector<std::string> opciones;
  // The options are noted at the moment of posting, since LIMPIAR_ITEM clears DTO after every
  // entry and nothing would be left to see once the batch ends. The real posting still runs.
  svc.posting = [&](const std::function<uint8_t()>& real) {
    const host::DTO_t& d = c.run->DTO;
    opciones.push_back(std::to_string(d.GEN_EGRESO) + std::to_string(d.EGRESO_BCO) + std::to_string(d.DETALLE));
    return real();
  };
  c.run->PROCESAR_LOTE();
  // The second "111" shows that the options are filled in again after the reset between the
  // orders.
  EXPECT_EQ(opciones, (std::vector<std::string>{"111", "111"}));
  EXPECT_EQ(svc.variable_reads.size(), 3u);
  EXPECT_EQ(c.paginas.size(), 2u);
  EXPECT_EQ(host.query_text("SELECT ULTIMO FROM CBTN WHERE CTA_BCO = '123-456'"), "2") << "per bank account";
}

TEST_F(Lote, EntriesGoByTheirSource) {
  // X-1 is a movement whose supplier is missing (a message) and no order (an error row).
  host::MBC_t m;
  m.CNSMBC = "X-1";
  m.IDTERCERO = "NADIE";
  host.put(host::defs::MBC, m);
  // Trailing blanks are clipped before the comparison, so "MBC   " still goes to the reprint.
  // Letter case and leading blanks count, so "mbc" and " MBC" are treated as orders, as is any
  // unknown source.
  const struct {
    const char* fuente;
    bool movimiento;
  } casos[] = {{"MBC", true}, {"MBC   ", true}, {"mbc", false}, {" MBC", false}, {"CIG", false}, {"XYZ", false}};
  for (const auto& k : casos) {
    host.G.GLO.QGCIG.clear();
    host.select("X-1", k.fuente);
    host.ui.messages.clear();
    // Messages are emptied for each case but error rows pile up in the host, so the new ones are
    // counted from here.
    const size_t errores = host.errors().size();
    RunFixture c(host, &svc);
    c.run->PROCESAR_LOTE();
    EXPECT_EQ(host.ui.messages.size(), k.movimiento ? 1u : 0u) << "\"" << k.fuente << "\"";
    EXPECT_EQ(host.errors().size(), errores + (k.movimiento ? 0 : 1)) << "\"" << k.fuente << "\"";
  }
}

TEST_F(Lote, ResetClearsTheEntrysDataAndKeepsTheRuns) {
  RunFixture c(host, &svc);
  trv07::Run& r = *c.run;
  r.QCIG.resize(2);
  r.QMCH.resize(2);
  r.QFCT.resize(2);
  // Filled to show that it survives: the mail list is gathered over the whole run, not per entry.
  r.QUEEMAIL.resize(1);
  r.LOC.NETO = 5;
  r.LOC.BENEFICIARIO = "b";
  r.LOC.CUENTA_PRO = "c";
  r.LOC.N_CBTE = "1";
  r.LOC.N_CHEQUE = "2";
  r.LOC.CTA_BCO = "3";
  r.LOC.RAZONSOCIAL = "*** x";
  r.LOC.ERROR = 1;
  // Fills every row held, counted from 1, and not just the 20 that the page shows, so a reset that
  // stopped early would be noticed.
  for (int n = 1; n <= trv07::kVoucherRowsHeld; ++n) {
    r.LOC.CUENTA[n] = "1105";
    r.LOC.VR_CUENTA[n] = n;
    r.LOC.TIPO[n] = "D";
    r.LOC.DCS_FCT[n] = "d";
  }
  r.VLRNET = "***1***";
  r.LINMNT1 = "UNO";
  r.LINMNT2 = "DOS";
  r.RPT.ANOPAG = "2024";
  r.RPT.MESPAG = "3";
  r.RPT.DIAPAG = "5";
  r.DTO.GEN_EGRESO = 1;
  r.DTO.BANCO = "01";
  r.DTO.EGRESOBCO = "C";
  r.CTL.POSICION = 7;
  r.LIMPIAR_ITEM();
  EXPECT_TRUE(r.QCIG.empty() && r.QMCH.empty() && r.QFCT.empty());
  EXPECT_EQ(r.LOC.NETO, 0);
  // A cleared BENEFICIARIO is 80 blanks and not an empty text, while the views of N_CBTE and
  // CTA_BCO are empty once cleared.
  EXPECT_EQ(std::string(r.LOC.BENEFICIARIO.view()), std::string(80, ' '));
  EXPECT_TRUE(r.LOC.CUENTA_PRO.blank() && r.LOC.N_CHEQUE.blank());
  EXPECT_TRUE(r.LOC.N_CBTE.view().empty() && r.LOC.CTA_BCO.view().empty());
  for (int n = 1; n <= trv07::kVoucherRowsHeld; ++n) {
    EXPECT_TRUE(r.LOC.CUENTA[n].blank()) << n;
    EXPECT_EQ(r.LOC.VR_CUENTA[n], 0) << n;
    EXPECT_TRUE(r.LOC.TIPO[n].view().empty()) << n;
    EXPECT_TRUE(r.LOC.DCS_FCT[n].view().empty()) << n;
  }
  EXPECT_TRUE(r.VLRNET.blank() && r.LINMNT1.blank() && r.LINMNT2.blank());
  EXPECT_TRUE(r.RPT.ANOPAG.blank() && r.RPT.MESPAG.blank() && r.RPT.DIAPAG.blank());
  EXPECT_EQ(r.DTO.GEN_EGRESO, 0);
  EXPECT_TRUE(r.DTO.BANCO.view().empty() && r.DTO.EGRESOBCO.view().empty());
  // What the reset leaves alone.
  EXPECT_EQ(r.QUEEMAIL.size(), 1u);
  EXPECT_EQ(r.LOC.ERROR, 1);
  // Not assigned above, so this is the value the run started with.
  EXPECT_EQ(r.LOC.IMPRIME.str(), "0");
  EXPECT_EQ(r.LOC.RAZONSOCIAL.str(), "*** x");
  // The batch loop counts with this field and calls LIMPIAR_ITEM inside its body; clearing it
  // would send the loop back to the start.
  EXPECT_EQ(r.CTL.POSICION, 7);
}

TEST_F(Lote, MailEntriesCarryTheNumberOfThePagePrintedForTheOrder) {
  order_with_lines(host, "OP-1", "P1", {{"FE-1", 10}});
  order_with_lines(host, "OP-2", "P2", {{"FE-2", 20}});
  host::MBC_t m;
  m.CNSMBC = "MB-1";
  m.IDTERCERO = "P2";
  m.IMPRESO = "1";
  host.put(host::defs::MBC, m);
  // Positions and page numbers drift apart from here: OP-404 takes position 1 without a page, so
  // OP-1 gets page 1, MB-1 page 2 and OP-2 page 3. The mail entries therefore carry 1 and 3, not 2
  // and 4.
  host.select("OP-404");  // fails: no page
  host.select("OP-1");
  host.select("MB-1", "MBC");  // a page, no mail
  host.select("OP-2");
  RunFixture c(host, &svc);
  c.run->PROCESAR_LOTE();
  ASSERT_EQ(c.paginas.size(), 3u);
  ASSERT_EQ(c.run->QUEEMAIL.size(), 2u);
  EXPECT_EQ(c.run->QUEEMAIL[0].IDTERCERO.str(), "P1");
  EXPECT_EQ(c.run->QUEEMAIL[0].NRO, 1) << "not its position 2 in the selection";
  EXPECT_EQ(c.run->QUEEMAIL[1].IDTERCERO.str(), "P2");
  EXPECT_EQ(c.run->QUEEMAIL[1].NRO, 3);
  // The list counts from 0, so index 2 is page 3, the number held by the second mail entry, and it
  // shows the name of that entry's supplier.
  EXPECT_EQ(c.paginas[2].razonsocial, "*** Transportes del Caribe **********");
}

}  // namespace
