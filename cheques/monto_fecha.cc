// MONTO_FECHA: the computed fields of the cheque face.
//   1. the date: the bank movement's for a reprint, else the plain or the
//      global order's;
//   2. split into day, month and year, plain digits, left-aligned;
//   3. the amount rounded to whole units (LOC:VALOR);
//   4. the break of the amount in words: the last blank within the first 80
//      characters, when the words need more than 80;
//   5. the amount in figures protected by asterisks (VLRNET): "$" and
//      thousands right-aligned in 16, centred in 18, blanks become "*" and the
//      "$" a blank;
//   6. the two lines of the amount in words.
#include <string>

#include "platform/text/amounts.h"
#include "platform/text/cp1252.h"
#include "shell/run.h"

namespace trv07 {
namespace {

constexpr int kLinea = 80;  // characters of one line of the amount in words

}  // namespace

void Run::MONTO_FECHA() {
  // Step 1.
  text::Date fecha;
  if (QGCIG.FUENTE.clip() != std::string_view("CIG"))
    fecha = MBC.FECHA;
  else
    fecha = QGCIG.TIPO == "N" ? CIG.FECHA : CIGT.FECHA;

  // Step 2: a row without a date leaves the date blank.
  RPT.DIAPAG.clear();
  RPT.MESPAG.clear();
  RPT.ANOPAG.clear();
  if (fecha > 0) {
    int y, m, d;
    text::ymd_from_date(fecha, y, m, d);
    RPT.DIAPAG = std::to_string(d);
    RPT.MESPAG = std::to_string(m);
    RPT.ANOPAG = std::to_string(y);
  }

  // Step 3.
  LOC.VALOR = static_cast<double>(text::round_whole(LOC.NETO));

  // Step 4.
  const std::string letras = SVC.MONTOLETRAS(LOC.VALOR);
  const std::string_view w = text::ltrim(letras);
  CTL.CORTE = 0;
  CTL.LARGO = static_cast<int32_t>(letras.size());
  if (CTL.LARGO <= kLinea) {
    CTL.CORTE = kLinea;
  } else {
    const std::string_view primeros = w.substr(0, kLinea);
    for (CTL.CARACTER = 1; CTL.CARACTER <= static_cast<int32_t>(primeros.size()); ++CTL.CARACTER)
      if (primeros[static_cast<size_t>(CTL.CARACTER - 1)] == ' ') CTL.CORTE = CTL.CARACTER;
  }

  // Step 5.
  std::string cifra = "$" + text::group_thousands(static_cast<long long>(LOC.VALOR));
  if (cifra.size() < 16) cifra = std::string(16 - cifra.size(), ' ') + cifra;
  cifra = std::string(text::ltrim(text::rtrim(cifra)));
  if (cifra.size() < 18) {
    const size_t izquierda = (18 - cifra.size()) / 2;  // the odd blank goes to the right
    cifra = std::string(izquierda, ' ') + cifra + std::string(18 - cifra.size() - izquierda, ' ');
  }
  VLRNET = cifra;
  for (CTL.POS_VLR = 1; CTL.POS_VLR <= 18; ++CTL.POS_VLR) {
    char& c = VLRNET.b[CTL.POS_VLR - 1];
    if (c == ' ') c = '*';
    if (c == '$') c = ' ';
  }

  // Step 6.
  const size_t corte = static_cast<size_t>(CTL.CORTE);
  LINMNT1 = w.substr(0, corte);
  LINMNT2 = corte < w.size() ? w.substr(corte, kLinea) : std::string_view();
}

}  // namespace trv07
