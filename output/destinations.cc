// Output destinations after the batch: the numbered page-image copies and
// their index, the preview, the printing, and the marker file.
//
// ABRIR_MARCA (before the report is opened):
//   for "Archivo", create B.syt afresh and keep it open.
// ENTREGAR_PAGINAS (after the last page is ended):
//   1. no page copied yet;
//   2. for "MetaFile" and "Email", copy every usable page image, in page
//      order, to B001.wmf, B002.wmf, ... (an image that cannot be opened
//      exclusively, or is empty, takes no number);
//   3. when a page was copied, write the index B.wsy afresh: the header line,
//      then the path of each copy;
//   4. the preview (every destination, also without pages);
//   5. the printing, when the user asked for it;
//   6. for "Archivo", close the marker file.
// B is QRB:TMPFILE without its trailing blanks.
#include <cstdio>

#include "output/copias.h"
#include "platform/files/text_file.h"
#include "shell/run.h"

namespace trv07 {
namespace {

const char* const kCabeceraIndice = "#REPORT,AT(271,479,7927,10063),PAPER(PAPER:USER,8500,11000)#DETAIL,AT()";

bool es_destino(const host::QRB_t& QRB, const char* nombre) { return text::same_upper(QRB.DESTINO.view(), nombre); }

}  // namespace

std::string RUTA_COPIA(std::string_view base, long n) {
  char num[16];
  std::snprintf(num, sizeof num, "%03ld", n);
  return std::string(base) + num + ".wmf";
}

// Creates a file afresh under the run's name for the work file, and leaves it open.
static void crear_de_nuevo(files::TextFile& f, const std::string& nombre) {
  f.set_name(nombre);
  f.open(files::Mode::SharedRead);
  f.close();
  f.remove();
  f.create();
  f.close();
  f.open(files::Mode::SharedRead);
}

void Run::ABRIR_MARCA() {
  if (!es_destino(QRB, "Archivo")) return;
  ASC4_NAME = QRB.TMPFILE.str() + ".syt";
  crear_de_nuevo(ASC4, ASC4_NAME);
}

void Run::ENTREGAR_PAGINAS() {
  const std::string base = QRB.TMPFILE.str();
  CTL.PAGINAS = 0;
  const bool copias = es_destino(QRB, "MetaFile") || es_destino(QRB, "Email");
  if (copias) {
    const size_t paginas = QPREVIEW.size();
    std::vector<int32_t> copia(paginas + 1, 0);  // the copy number of each page, 0 for none
    for (size_t p = 1; p <= paginas; ++p) {
      H.ui->phase(ui::Phase::PageCopies, p, paginas);
      ASC4_NAME = QPREVIEW[p - 1].FILENAME.str();
      ASC4.set_name(ASC4_NAME);
      if (ASC4.open(files::Mode::ExclusiveRead) != 0) {
        ASC4.close();
        continue;
      }
      if (ASC4.size() == 0) {
        ASC4.close();
        continue;
      }
      ASC4.close();
      ++CTL.PAGINAS;
      if (ASC4.copy_to(RUTA_COPIA(base, CTL.PAGINAS)) == 0) {
        copia[p] = CTL.PAGINAS;
        if (H.deliveries) H.deliveries->page_copied(static_cast<int>(p), RUTA_COPIA(base, CTL.PAGINAS));
      }
    }
    // A notice attaches the copy of its own order's page, whatever pages
    // before it were skipped; a page without a copy gives no attachment.
    for (size_t i = 0; i < QUEEMAIL.size(); ++i) {
      QUEEMAIL_t e = QUEEMAIL[i];
      e.NRO = e.NRO >= 1 && static_cast<size_t>(e.NRO) <= paginas ? copia[static_cast<size_t>(e.NRO)] : 0;
      QUEEMAIL.set(i, e);
    }
  }
  if (copias && CTL.PAGINAS > 0) {
    ASC4_NAME = base + ".wsy";
    crear_de_nuevo(ASC4, ASC4_NAME);
    ASC4.STRING = kCabeceraIndice;
    ASC4.append();
    for (int k = 1; k <= CTL.PAGINAS; ++k) {
      ASC4.STRING = RUTA_COPIA(base, k);
      ASC4.append();
    }
    ASC4.close();
  }
  H.ui->phase(ui::Phase::Preview, 0, 0);
  VISTA_PREVIA();
  if (CTL.IMPRIMIR != 0) {
    H.ui->phase(ui::Phase::Printing, 0, 0);
    IMPRIMIR_PAGINAS();
  }
  if (es_destino(QRB, "Archivo")) {
    ASC4.close();
  }
}

}  // namespace trv07
