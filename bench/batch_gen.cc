// batch_gen DB ORDERS [LINES [SELECTION]]: writes a host database with
// ORDERS plain payment orders of LINES invoice lines each (default 3), and
// their selection file SELECTION (default: DB.sel next to a database file,
// batch.sel in the current folder for a server address); the run is granted
// to the user "ana" and to the login running batch_gen, of application "CXP"
// (the default of `trv07 run`), company "01":
//   trv07 run --db DB --selection DB.sel --param "01|0"
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "bench/batch_data.h"
#include "host/schema.h"
#include "services/host_services.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DB ORDERS [LINES [SELECTION]]\n", argv[0]);
    return 2;
  }
  batch_data::Batch batch;
  batch.orders = std::atoi(argv[2]);
  if (argc > 3) batch.lines = std::atoi(argv[3]);
  if (batch.orders < 1 || batch.lines < 1) {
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
  std::vector<host::QGCIG_t> entries;
  if (st.ok) st = batch_data::generate(*database, batch, &entries);
  std::string err;
  if (st.ok && !services::grant(*database, "ana", "CXP", services::kChequeProcess, &err))
    st = db::Status::Error(1, err);
  // The login may then run the batch, and give the right to others (a login
  // longer than a right's user holds is left out, as the demo does).
  const passwd* pw = ::getpwuid(::getuid());
  if (st.ok && pw && std::string(pw->pw_name).size() <= host::QRB_t{}.USUARIO.capacity &&
      !services::grant(*database, pw->pw_name, "CXP", services::kChequeProcess, &err))
    st = db::Status::Error(1, err);
  if (!st.ok) {
    std::fprintf(stderr, "%s: %s\n", argv[0], st.message.c_str());
    return 1;
  }
  // A server address names no folder to put the selection beside.
  const std::string selection = argc > 4                           ? argv[4]
                                : db::is_postgres_address(argv[1]) ? std::string("batch.sel")
                                                                   : std::string(argv[1]) + ".sel";
  std::ofstream sel(selection);
  for (const auto& e : entries) sel << e.CNS.str() << "\tCIG\tN\n";
  sel.close();
  if (!sel) {
    std::fprintf(stderr, "%s: the orders are in the database, but the selection file %s cannot be written\n", argv[0],
                 selection.c_str());
    return 1;
  }
  std::fprintf(stderr, "%s: %d orders of %d lines written to %s; their selection to %s\n", argv[0], batch.orders,
               batch.lines, host::describe_address(argv[1]).c_str(), selection.c_str());
  return 0;
}
