// The e-mail notices of a run: one per printed payment order, to its
// supplier, with the page image of its own cheque attached.
//
// ENVIAR_CORREOS:
//   1. read "RPT:AutoEmail" (whether notices go out at once);
//   2. read "RPT:DirEnviaPago" (the sender);
//   3. for every entry of QUEEMAIL, in order: the subject, the recipients,
//      the attachment B + nnn + ".wmf"; a blank sender or a supplier without
//      e-mail shows its message and the next entry follows; otherwise the
//      notice goes to O_CORREO.
#include "output/copias.h"
#include "platform/text/fields.h"
#include "shell/run.h"

namespace trv07 {

void Run::ENVIAR_CORREOS() {
  CTL.AUTOEMAIL = static_cast<uint8_t>(
      text::whole_number(SVC.LEERVARSIS("RPT:AutoEmail", 1, "Generar Email de Pagos Automatico", "Numerica", "1")));
  CTL.REMITENTE = SVC.LEERVARSIS("RPT:DirEnviaPago", 1, "Direccion que Remite Email de Pagos", "Alfanumerica", "");
  const size_t n = QUEEMAIL.size();
  for (CTL.INDICE = 1; static_cast<size_t>(CTL.INDICE) <= n; ++CTL.INDICE) {
    H.ui->phase(ui::Phase::Notices, static_cast<size_t>(CTL.INDICE), n);
    const QUEEMAIL_t e = QUEEMAIL[static_cast<size_t>(CTL.INDICE) - 1];
    CTL.ASUNTO = "Pago de Facturas con Comprobante No. " + e.COMPROBANTE.str();
    CTL.DESTINOS = e.EMAIL.clip();
    CTL.ADJUNTO = RUTA_COPIA(QRB.TMPFILE.clip(), e.NRO);
    // A notice that cannot be made is a delivery that failed, and the host is told so.
    const std::string aviso = "comprobante " + e.COMPROBANTE.str();
    if (CTL.REMITENTE.blank()) {
      H.ui->message("Defina el Email del Remiten del Correo", "Revise la Variable RPT:DirEnviaPago",
                    ui::Icon::Information);
      if (H.events) H.events->delivery(host::Delivery::Notice, aviso, false, "no hay remitente (RPT:DirEnviaPago)");
      continue;
    }
    if (CTL.DESTINOS.blank()) {
      H.ui->message("Defina el Email del Proveedor", "Email del Proveedor No Encontrado", ui::Icon::Information);
      if (H.events)
        H.events->delivery(host::Delivery::Notice, aviso, false,
                           "el proveedor " + e.IDTERCERO.str() + " no tiene direcci\xF3n de correo");
      continue;
    }
    if (e.EMAIL_LARGO) {
      RRU_ERROR("ERROR AVISO DE PAGO DEL COMPROBANTE " + e.COMPROBANTE.str() +
                " NO ENVIADO: LAS DIRECCIONES DE CORREO "
                "DEL TERCERO " +
                e.IDTERCERO.str() + " PASAN DE " + std::to_string(e.EMAIL.capacity) + " CARACTERES");
      if (H.events)
        H.events->delivery(host::Delivery::Notice, aviso, false,
                           "las direcciones de correo del proveedor " + e.IDTERCERO.str() + " pasan de " +
                               std::to_string(e.EMAIL.capacity) + " caracteres");
      continue;
    }
    SVC.O_CORREO(CTL.AUTOEMAIL, GLO.CIAUSR.view(), CTL.DESTINOS.clip(), CTL.REMITENTE.clip(), CTL.ASUNTO.clip(),
                 CTL.ADJUNTO.clip(), QRB.PROCESO.view(), 0);
  }
}

}  // namespace trv07
