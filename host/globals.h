// Globals of the host process that the run reads and writes, and the
// selection queue the user filled before calling the run.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/text/fields.h"
#include "platform/text/packed_list.h"

namespace host {

using text::Cstr;
using text::Fixed;

// One entry of the selection queue.
struct QGCIG_t {
  Cstr<41> CNS;     // consecutive: CIG.CNSCIG, CIGT.CNSCIGT or MBC.CNSMBC
  Cstr<11> FUENTE;  // source: "CIG" payment order, "MBC" bank movement
  Fixed<1> TIPO;    // "N" plain order, otherwise global order
};

// The selection queue, kept packed: a long one takes a few bytes an entry.
using Selection = text::PackedList<QGCIG_t>;

struct GLO_t {
  Cstr<256> STRING99;  // bank code, "|", print flag
  Cstr<21> CIAUSR;     // the user's company
  Cstr<31> USUARIO;    // user printed on the voucher
  text::Date FECHA = 0;
  text::Time HORA = 0;
  int32_t TREG = 0;  // percent of the batch done
  Selection QGCIG;   // the selection, read by position 1..count
};

struct QRB_t {
  Fixed<20> USUARIO;
  Fixed<12> APLICACION;
  Fixed<25> PROCESO;
  Fixed<9> DESTINO;
  Fixed<60> TMPFILE;
  int16_t NCOPIAS = 1;
  Fixed<31> GENPRINT;
  Fixed<30> SAVPRINTER;
  uint8_t SLCFONT = 0;
  Fixed<20> TYPEFACE;
  int32_t FONTSIZE = 0;
  int32_t FONTCOLOR = 0;
  int32_t FONTSTYLE = 0;
  uint8_t LANDSCAPE = 0;
};

// The globals shared by the whole host process.
struct Globals {
  GLO_t GLO;
  QRB_t QRB;
};

}  // namespace host
