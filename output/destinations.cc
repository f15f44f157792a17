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
//      then the path of each copy; copies and index are written under names
//      of the run's own and renamed into place only when all are written;
//      then the copies that the index replaced named beyond this run's last
//      copy, page images of an earlier, longer run, are removed;
//   4. the preview (every destination, also without pages);
//   5. the printing, when the user asked for it;
//   6. for "Archivo", close the marker file.
// B is QRB:TMPFILE without its trailing blanks.
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "output/copias.h"
#include "platform/files/text_file.h"
#include "platform/report/wmf.h"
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

namespace {

// The numbers of the copies beyond `ultima` that the index file `indice`
// names, when it is an index this base gives: the header line, then copy 1,
// 2, ... of this base, in order. Any other file, or none, names nothing.
std::vector<long> copias_mas_alla(files::TextFile& f, const std::string& indice, const std::string& base, long ultima) {
  std::vector<long> mas_alla;
  f.set_name(indice);
  if (!f.open(files::Mode::ExclusiveRead).ok) {
    f.close();
    return mas_alla;
  }
  bool del_indice = f.next().ok && f.STRING.clip() == kCabeceraIndice;
  for (long k = 1; del_indice; ++k) {
    const files::Status leida = f.next();
    if (!leida.ok) {
      del_indice = leida.code == ENODATA;
      break;
    }
    del_indice = f.STRING.clip() == RUTA_COPIA(base, k);
    if (k > ultima) mas_alla.push_back(k);
  }
  f.close();
  return del_indice ? mas_alla : std::vector<long>();
}

}  // namespace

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
  if (copias) COPIAR_PAGINAS(base);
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

// Steps 2 and 3. Every copy and the index are first written under a name of
// this run's own; only when all of them are written are they renamed into
// place, the index last. A failure thus leaves the files of an earlier run
// with the same base as they were, never an index naming another run's copies.
void Run::COPIAR_PAGINAS(const std::string& base) {
  const std::string own = "." + std::to_string(::getpid()) + ".part";
  const size_t pages = QPREVIEW.size();
  std::vector<int32_t> copy_of(pages + 1, 0);  // the copy number of each page, 0 for none
  std::vector<std::string> failures(1);        // why copy k (from 1) could not be written; empty when it was
  std::vector<size_t> page_of(1);              // the page of copy k (from 1)
  for (size_t p = 1; p <= pages; ++p) {
    H.ui->phase(ui::Phase::PageCopies, p, pages);
    ASC4_NAME = QPREVIEW[p - 1].FILENAME.str();
    ASC4.set_name(ASC4_NAME);
    if (!ASC4.open(files::Mode::ExclusiveRead).ok) {
      ASC4.close();
      continue;
    }
    if (ASC4.size() == 0) {
      ASC4.close();
      continue;
    }
    ASC4.close();
    ++CTL.PAGINAS;
    const files::Status copied = ASC4.copy_to(RUTA_COPIA(base, CTL.PAGINAS) + own);
    failures.push_back(copied.ok ? std::string() : copied.text());
    page_of.push_back(p);
    copy_of[p] = CTL.PAGINAS;
  }

  bool all_written = true;
  for (size_t k = 1; k < failures.size(); ++k) all_written = all_written && failures[k].empty();
  std::string index_failure;
  const std::string index = base + ".wsy";
  if (CTL.PAGINAS > 0) {
    ASC4_NAME = index + own;
    crear_de_nuevo(ASC4, ASC4_NAME);
    files::Status written = ASC4.is_open() ? files::Status::OK() : files::failure(ENOENT);
    ASC4.STRING = kCabeceraIndice;
    if (written.ok) written = ASC4.append();
    for (int k = 1; k <= CTL.PAGINAS && written.ok; ++k) {
      ASC4.STRING = RUTA_COPIA(base, k);
      written = ASC4.append();
    }
    const files::Status closed = ASC4.close();
    if (written.ok) written = closed;
    if (!written.ok) index_failure = written.text();
  }

  // Put everything in place, or nothing.
  const bool put_in_place = all_written && index_failure.empty();
  // An earlier, longer run under this base left copies beyond this run's
  // last; the index about to be replaced names them.
  const std::vector<long> earlier =
      put_in_place && CTL.PAGINAS > 0 ? copias_mas_alla(ASC4, index, base, CTL.PAGINAS) : std::vector<long>();
  for (int k = 1; k <= CTL.PAGINAS; ++k) {
    std::string reason = failures[static_cast<size_t>(k)];
    ASC4.set_name(RUTA_COPIA(base, k) + own);
    if (put_in_place) {
      const files::Status placed = ASC4.rename_to(RUTA_COPIA(base, k));
      if (!placed.ok) reason = placed.text();
    } else {
      ASC4.remove();
      if (reason.empty()) reason = "no se dej\xF3 en su lugar: otro archivo de la salida no se pudo escribir";
    }
    if (!reason.empty())
      for (int32_t& c : copy_of) c = c == k ? 0 : c;
    else if (H.deliveries)
      H.deliveries->page_copied(static_cast<int>(page_of[static_cast<size_t>(k)]), RUTA_COPIA(base, k));
    if (H.events) H.events->delivery(host::Delivery::PageCopy, RUTA_COPIA(base, k), reason.empty(), reason);
  }
  if (CTL.PAGINAS > 0) {
    ASC4.set_name(index + own);
    if (put_in_place) {
      const files::Status placed = ASC4.rename_to(index);
      if (!placed.ok) index_failure = placed.text();
    } else {
      ASC4.remove();
      if (index_failure.empty()) index_failure = "no se escribi\xF3: una copia de p\xE1gina no se pudo escribir";
    }
    if (H.events) H.events->delivery(host::Delivery::Index, index, index_failure.empty(), index_failure);
    // Once this run's index is in place, the earlier copies it no longer
    // names go, so that the files under the base are this run's alone; only
    // page images are removed, never a file of another kind under such a name.
    if (put_in_place && index_failure.empty()) QUITAR_COPIAS_ANTERIORES(base, earlier);
  }
  // A notice attaches the copy of its own order's page, whatever pages
  // before it were skipped; a page without a copy gives no attachment.
  for (size_t i = 0; i < QUEEMAIL.size(); ++i) {
    QUEEMAIL_t e = QUEEMAIL[i];
    e.NRO = e.NRO >= 1 && static_cast<size_t>(e.NRO) <= pages ? copy_of[static_cast<size_t>(e.NRO)] : 0;
    QUEEMAIL.set(i, e);
  }
}

void Run::QUITAR_COPIAS_ANTERIORES(const std::string& base, const std::vector<long>& numeros) {
  for (long k : numeros) {
    const std::string ruta = RUTA_COPIA(base, k);
    ASC4.set_name(ruta);
    std::string motivo;
    report::Page pagina;
    const files::TextFile::Kind tipo = ASC4.kind();
    if (tipo == files::TextFile::Kind::Missing) continue;
    if (tipo != files::TextFile::Kind::Plain)
      motivo = "no es un archivo com\xFAn";
    else if (!report::read_wmf(text::to_utf8(ruta), pagina).ok)
      motivo = "no es una imagen de p\xE1gina";
    else if (const files::Status quitada = ASC4.remove(); !quitada.ok)
      motivo = quitada.text();
    if (H.events) H.events->earlier_copy(ruta, motivo.empty(), motivo);
  }
}

}  // namespace trv07
