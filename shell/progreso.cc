// The progress window of the run: the upper line shows the share of the
// selection taken up; the bar and the lower line count steps against 500.
#include <cstdio>

#include "platform/ui/ui.h"
#include "shell/run.h"

namespace trv07 {

void Run::ACTUALIZAR_PROGRESO() {
  ++CTL.AVANCE;
  if (CTL.PORCENTAJE >= 100) return;
  // Whole percent, the fraction dropped.
  CTL.PORCENTAJE = static_cast<int32_t>(static_cast<long long>(CTL.AVANCE) * 100 / CTL.A_PROCESAR);
  if (CTL.PORCENTAJE > 100) CTL.PORCENTAJE = 100;
  if (CTL.PORCENTAJE == PROGRESS.THERMOMETER) return;
  PROGRESS.THERMOMETER = static_cast<uint8_t>(CTL.PORCENTAJE);
  char line[32];
  std::snprintf(line, sizeof line, "%3d%% Procesado", static_cast<int>(CTL.PORCENTAJE));
  PROGRESSWINDOW->set_progress(1, PROGRESS.THERMOMETER);
  PROGRESSWINDOW->set_text(3, line);
  PROGRESSWINDOW->repaint();
}

// One selection entry taken up: the count, GLO:TREG, the upper line.
void Run::AVANCE_ENTRADA() {
  ++CTL.PROCESADOS;
  GLO.TREG = CTL.SELECCION ? static_cast<int32_t>(static_cast<long long>(CTL.PROCESADOS) * 100 / CTL.SELECCION) : 0;
  PROGRESSWINDOW->set_text(2, "Generando Cheques " + std::to_string(GLO.TREG));
  ACTUALIZAR_PROGRESO();
  PROGRESSWINDOW->repaint();
}

}  // namespace trv07
