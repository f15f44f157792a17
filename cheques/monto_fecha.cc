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
  const host::TableAccess* fila;
  if (QGCIG.FUENTE.clip() != std::string_view("CIG")) {
    fecha = MBC.FECHA;
    fila = &H.Access_MBC;
  } else {
    fecha = QGCIG.TIPO == "N" ? CIG.FECHA : CIGT.FECHA;
    fila = QGCIG.TIPO == "N" ? &H.Access_CIG : &H.Access_CIGT;
  }
  // An impossible date is held as no date, so it is never printed as another
  // day; where no error row tells it (printing only, a reprint), the summary does.
  if (const std::string* mala = fila->misfit("FECHA"); mala && (fila == &H.Access_MBC || LOC.IMPRIME != "0"))
    AVISO_DATOS(fila->name() + " " + text::to_utf8(QGCIG.CNS.clip()) + ": " + fila->name() + ".FECHA holds \"" +
                text::to_utf8(*mala) + "\", which is no day of the calendar: the cheque's date is left blank");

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

  // Step 3: an amount the cheque cannot show (not a number, or above
  // $999,999,999,999) is neither rounded nor written out in words.
  const bool cabe = text::fits_cheque(LOC.NETO);
  LOC.VALOR = cabe ? static_cast<double>(text::round_whole(LOC.NETO)) : LOC.NETO;

  // Step 4.
  const std::string letras = cabe ? SVC.MONTOLETRAS(LOC.VALOR) : std::string();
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

  // Step 5: the figure in its 16 positions ("#" when it does not fit), then
  // trimmed and centred.
  std::string cifra = std::string(text::ltrim(text::rtrim(text::cheque_figure(LOC.VALOR))));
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
