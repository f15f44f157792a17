// batch_gen DB ORDERS [LINES]: writes a host database with ORDERS plain
// payment orders of LINES invoice lines each (default 3), and their
// selection file DB.sel next to it; the run is granted to the user "ana" of
// application "CXP" (the defaults of `trv07 run`), company "01":
//   trv07 run --db DB --selection DB.sel --param "01|0"
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "bench/batch_data.h"
#include "host/schema.h"
#include "services/host_services.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DB ORDERS [LINES]\n", argv[0]);
    return 2;
  }
  batch_data::Lote lote;
  lote.ordenes = std::atoi(argv[2]);
  if (argc > 3) lote.lineas = std::atoi(argv[3]);
  if (lote.ordenes < 1 || lote.lineas < 1) {
    std::fprintf(stderr, "%s: ORDERS and LINES must be positive whole numbers\n", argv[0]);
    return 2;
  }
  db::Status st;
  auto database = db::open_database(argv[1], false, &st);
  if (!database) {
    std::fprintf(stderr, "%s: %s\n", argv[0], st.message.c_str());
    return 1;
  }
  st = host::create_schema(*database);
  std::vector<host::QGCIG_t> seleccion;
  if (st.ok) st = batch_data::generar(*database, lote, &seleccion);
  std::string err;
  if (st.ok && !services::grant(*database, "ana", "CXP", "TRV06", &err)) st = db::Status::Error(1, err);
  if (!st.ok) {
    std::fprintf(stderr, "%s: %s\n", argv[0], st.message.c_str());
    return 1;
  }
  std::ofstream sel(std::string(argv[1]) + ".sel");
  for (const auto& e : seleccion) sel << e.CNS.str() << "\tCIG\tN\n";
  std::fprintf(stderr, "%s: %d orders of %d lines written to %s\n", argv[0], lote.ordenes, lote.lineas, argv[1]);
  return 0;
}
