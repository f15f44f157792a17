// A whole run over a mixed selection: plain order, global order, a failing
// order, a missing order, a stored movement and the reprint of a cheque the
// run itself issued; then a second run over the same selection.
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/files.h"
#include "testing/programs.h"
#include "testing/run_fixture.h"

namespace {

using cheques_test::Page;
using cheques_test::text_of;
namespace B = cheques_test;

struct MixedBatch : ::testing::Test {
  testing_support::Host host;
  void SetUp() override {
    cheques_test::standard_site(host);
    host.grant_run();
    host.payment_form("TR", "T");
    host.bank("07", "Banco Siete");
    host.G.GLO.STRING99 = "01|0";
    host.services.choice().destination = "MetaFile";
    host.services.choice().base_path = host.dir.file("cheques");

    cheques_test::order_with_lines(host, "OP-1", "P1", {{"FE-1", 1250000}, {"FE-2", 280000}});
    // A global order over two plain orders of P2.
    host.global_order("OG-1", "P2", 2100000, 2024, 3, 22, "000201");
    cheques_test::order_with_lines(host, "OP-6", "P2", {{"SA-1", 1150000}}, "OG-1");
    cheques_test::order_with_lines(host, "OP-7", "P2", {{"SA-2", 950000}}, "OG-1");
    // An order with a transfer line: not a cheque.
    host.invoice("F-3", "FT-3", 845300, 0);
    host.order("OP-3", "P1", 845300);
    host.line("OP-3", "F-3", "FT-3", 845300, "TR");
    // A cheque issued before, to be reprinted.
    host::MBC_t m;
    m.CNSMBC = "MB-9";
    m.BANCO = "07";
    m.CTA_BCO = "260-1";
    m.N_CHEQUE = "7409";
    m.IDTERCERO = "P2";
    m.FECHA = text::date_from_ymd(2024, 2, 28);
    m.VALOR = 640000;
    m.IMPRESO = "0";
    m.N_CBTE = "1234";
    host.put(host::defs::MBC, m);
    for (int i = 1; i <= 2; ++i) {
      host::MBCD_t d;
      d.CNSMBC = "MB-9";
      d.ITEM = i;
      d.CUENTA = i == 1 ? "220505" : "111010";
      d.VALOR = 640000;
      d.TIPO = i == 1 ? "D" : "C";
      host.put(host::defs::MBCD, d);
    }

    host.select("OP-1");
    host.select("OG-1", "CIG", "G");
    host.select("OP-3");
    host.select("OP-404");
    host.select("MB-9", "MBC");
    host.select("OP-1", "MBC");  // the cheque this run issues for OP-1
  }

  struct Resultado {
    std::vector<Page> paginas;
    std::vector<trv07::QUEEMAIL_t> correos;
  };
  // The run as TRV07() makes it, with the pages and the e-mail list kept.
  Resultado correr() {
    Resultado res;
    trv07::Run run(host.ctx);
    run.AL_IMPRIMIR = [&res](trv07::Run& r) {
      Page p;
      p.valores = r.VALORES_BANDA();
      p.pagina = r.PAGINAS_IMPRESAS;
      res.paginas.push_back(std::move(p));
    };
    run.RUN();
    res.correos = run.QUEEMAIL;
    run.LIBERAR();
    return res;
  }
  std::string pagina_svg(int n) {
    char nombre[32];
    std::snprintf(nombre, sizeof nombre, "cheques%03d.wmf", n);
    const std::string svg = host.dir.file("pagina.svg");
    auto r = testing_support::run_program({"wmf2svg", "-o", svg, host.dir.file(nombre)});
    EXPECT_EQ(r.exit_code, 0) << nombre;
    return testing_support::read_file(svg);
  }
};

std::string filas(const Page& p, int n) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += text_of(p.valores[trv07::BIND_LOC_CUENTA + i]).substr(0, 6) + ":" +
         text_of(p.valores[trv07::BIND_LOC_TIPO + i]) + ":" +
         std::to_string(static_cast<long long>(B::number_of(p.valores[trv07::BIND_LOC_VR_CUENTA + i]))) + " ";
  return s;
}

TEST_F(MixedBatch, MixedSelectionPostsPrintsAndLogs) {
  Resultado r = correr();
  EXPECT_EQ(host.ctx.GLOBALRESPONSE, 1);
  EXPECT_EQ(host.errors(), (std::vector<std::string>{"ERROR FORMA DE PAGO TR NO ES CHEQUE",
                                                     "ERROR ORDEN NO ENCONTRADA PARA CONSECUTIVO OP-404"}));

  // Posted: OP-1 and the global order, each with its voucher, cheque and movement.
  EXPECT_EQ(host.count("MCH", "MCPCNS = 'OP-1'"), 3);
  EXPECT_EQ(host.count("MCH", "MCPCNS = 'OG-1'"), 3);
  EXPECT_EQ(host.count("MCH"), 6);
  EXPECT_EQ(host.query_text("SELECT CNSCIG, CONTABILIZADO FROM CIG ORDER BY CNSCIG"), "OP-1|1,OP-3|,OP-6|1,OP-7|1");
  EXPECT_EQ(host.query_text("SELECT CONTABILIZADO FROM CIGT"), "1");
  // Posted movements are not printed until their page reaches paper; the
  // reprint marks its own (OP-1 is reprinted in the same run).
  EXPECT_EQ(host.query_text("SELECT CNSMBC, N_CHEQUE, IMPRESO FROM MBC ORDER BY CNSMBC"),
            "MB-9|7409|1,OG-1|1002|0,OP-1|1001|1");
  EXPECT_EQ(host.query_text("SELECT ACUM_PAG FROM FCT WHERE CNSFCT = 'F-FE-1'"), "0") << "invoices are left alone";

  // The pages, as the report received them.
  ASSERT_EQ(r.paginas.size(), 4u);
  const Page& op1 = r.paginas[0];
  EXPECT_EQ(text_of(op1.valores[trv07::BIND_LOC_N_CBTE]), "00000001");
  EXPECT_EQ(text_of(op1.valores[trv07::BIND_LOC_N_CHEQUE]), "1001            ");
  EXPECT_EQ(text_of(op1.valores[trv07::BIND_VLRNET]), "**** 1,530,000****");
  EXPECT_EQ(text_of(op1.valores[trv07::BIND_LOC_RAZONSOCIAL]).substr(0, 22),
            "*** Papeler\xED"
            "a Andina *");
  EXPECT_EQ(text_of(op1.valores[trv07::BIND_GLO_USUARIO]), "ana");
  EXPECT_EQ(filas(op1, 4), "111005:C:1530000 220505:D:1250000 220505:D:280000       ::0 ");
  EXPECT_EQ(text_of(op1.valores[trv07::BIND_LOC_DCS_FCT + 1]), "ABONO A FAC FE-1");

  const Page& og1 = r.paginas[1];
  EXPECT_EQ(text_of(og1.valores[trv07::BIND_LOC_N_CBTE]), "00000002");
  EXPECT_EQ(text_of(og1.valores[trv07::BIND_VLRNET]), "**** 2,100,000****");
  EXPECT_EQ(text_of(og1.valores[trv07::BIND_LOC_DSC_TERCERO]), "Transportes del Caribe");
  EXPECT_EQ(filas(og1, 3), "111005:C:2100000 220505:D:1150000 220505:D:950000 ");

  const Page& mb9 = r.paginas[2];
  EXPECT_EQ(text_of(mb9.valores[trv07::BIND_LOC_N_CBTE]), "00001234");
  EXPECT_EQ(text_of(mb9.valores[trv07::BIND_LOC_BCO_DESCRIPCION]), "Banco Siete");
  EXPECT_EQ(filas(mb9, 2), "220505:D:640000 111010:C:640000 ");

  // The reprint of OP-1's cheque shows the cheque and the rows first printed.
  const Page& re1 = r.paginas[3];
  EXPECT_EQ(text_of(re1.valores[trv07::BIND_LOC_N_CBTE]), "00000001");
  EXPECT_EQ(text_of(re1.valores[trv07::BIND_LOC_N_CHEQUE]), text_of(op1.valores[trv07::BIND_LOC_N_CHEQUE]));
  EXPECT_EQ(text_of(re1.valores[trv07::BIND_VLRNET]), text_of(op1.valores[trv07::BIND_VLRNET]));
  EXPECT_EQ(text_of(re1.valores[trv07::BIND_LOC_CTA_BCO]), "123-456");
  EXPECT_EQ(filas(re1, 4), filas(op1, 4));

  // One e-mail entry per order printed, under the number of its page image;
  // the copy of that image is the supplier's own cheque.
  ASSERT_EQ(r.correos.size(), 2u);
  EXPECT_EQ(r.correos[0].IDTERCERO.str(), "P1");
  EXPECT_EQ(r.correos[0].NRO, 1);
  EXPECT_EQ(r.correos[0].COMPROBANTE.str(), "V-OP-1");
  EXPECT_EQ(r.correos[1].IDTERCERO.str(), "P2");
  EXPECT_EQ(r.correos[1].NRO, 2);
  EXPECT_EQ(r.correos[1].COMPROBANTE.str(), "000201");
  auto glifos = [](const std::string& svg) {
    std::string t;
    for (size_t p = 0; (p = svg.find("<text", p)) != std::string::npos; ++p) {
      size_t a = svg.find('>', p), b = svg.find("</text>", a);
      if (a != std::string::npos && b != std::string::npos) t += svg.substr(a + 1, b - a - 1);
    }
    return t;
  };
  EXPECT_NE(glifos(pagina_svg(1)).find("P1-1"), std::string::npos) << "P1's NIT on its own page";
  EXPECT_NE(glifos(pagina_svg(2)).find("P2-1"), std::string::npos) << "P2's NIT on its own page";
  EXPECT_EQ(glifos(pagina_svg(2)).find("P1-1"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(host.dir.file("cheques.wsy")));

  // A second run over the same selection posts nothing again.
  Resultado s = correr();
  auto e = host.errors();
  ASSERT_EQ(e.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(e.begin() + 2, e.end()),
            (std::vector<std::string>{"ERROR ORDEN OP-1 YA CONTABILIZADA", "ERROR ORDEN GLOBAL OG-1 YA CONTABILIZADA",
                                      "ERROR FORMA DE PAGO TR NO ES CHEQUE",
                                      "ERROR ORDEN NO ENCONTRADA PARA CONSECUTIVO OP-404"}));
  EXPECT_EQ(host.count("MCH"), 6);
  EXPECT_EQ(host.query_text("SELECT ULT_CHEQUE FROM BCT"), "1002");
  ASSERT_EQ(s.paginas.size(), 2u) << "only the two reprints";
  EXPECT_TRUE(s.correos.empty());
}

}  // namespace
