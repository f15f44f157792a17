/*
 * Writes failures and warnings to RRU, and probes beforehand whether that table takes a row.
 */
#include "host/error_log.h"

#include "host/tables.h"

namespace host {

db::Status log_row(Context& ctx, std::string_view message_cp1252, RowKind kind) {
  RRU_t row;
  row.MENSAJE = message_cp1252;
  row.CORRIDA = ctx.run_id;
  if (ctx.G) row.USUARIO = ctx.G->QRB.USUARIO.clip();
  row.FECHA = text::today();
  row.HORA = text::now_time();
  row.TIPO = kind == RowKind::Warning ? "AVISO" : "ERROR";
  if (!ctx.db) return db::Status::Error(db::kRefused, "no database");
  Context* c = &ctx;
  std::string message(message_cp1252);
  // The callback may run after this function has returned, so it holds its own copy of the
  // message; the context is held by pointer and must outlive the pending write.
  return ctx.db->insert(defs::RRU, &row, [c, message, kind](const db::Status& st) {
    if (!st.ok && c->db && c->db->lost(st)) c->error_log_lost = true;
    if (c->events) c->events->error_row(message, kind, st);
  });
}

std::string check_writable(db::Database& database) {
  // A neighbour's short transaction may hold a SQLite file for a moment.
  constexpr int kWaitMs = 30000;
  db::Status st = database.begin({"RRU"}, kWaitMs);
  if (!st.ok) return st.message;
  RRU_t row;
  row.MENSAJE = "TRV07: PRUEBA DE ESCRITURA";
  st = database.insert(defs::RRU, &row);
  // Runs whether or not the insert worked, so the test row is not kept.
  database.rollback();
  return st.ok ? std::string() : st.message;
}

}  // namespace host
