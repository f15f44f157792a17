// The host context of one thread: its database connection, row buffers and
// table objects, GLOBALREQUEST/GLOBALRESPONSE, and the host's shared globals,
// services and platform objects. The host program sets it for the calling
// thread before it calls TRV07().
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/deliveries.h"
#include "host/globals.h"
#include "host/run_events.h"
#include "host/services.h"
#include "host/table.h"
#include "host/tables.h"

namespace ui {
class Ui;
}
namespace print {
class Printer;
class Preview;
}  // namespace print

namespace host {

struct Context {
  Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Connects every table object of the thread to its database connection.
  void attach(db::Database* database);
  // Every table object of the thread.
  std::vector<TableAccess*> tables();

  db::Database* db = nullptr;
  Globals* G = nullptr;  // shared by the host process
  Services* services = nullptr;
  ui::Ui* ui = nullptr;
  print::Printer* printer = nullptr;
  print::Preview* preview = nullptr;
  Deliveries* deliveries = nullptr;  // told of the run's pages; null: nobody records them
  RunEvents* events = nullptr;       // what the run tells the host as it goes; may be null
  // An error row could not be written because the database is lost: the
  // batch takes no more entries, as no further failure could be recorded.
  bool error_log_lost = false;
  // The run's name in the error log's rows (Windows-1252); the host sets it.
  std::string run_id;

  uint8_t GLOBALREQUEST = 0;
  uint8_t GLOBALRESPONSE = 0;
  // Lines the run leaves for the host's summary about data it could not
  // take as stored where no error row is written (UTF-8, each once per run).
  std::vector<std::string> data_warnings;
  std::set<std::string> data_fields_told;  // "TABLE.COLUMN" already in data_warnings

  // Row buffers of the thread (CIG, CIGD, ...) and their table objects
  // (Access_CIG, Access_CIGD, ...), one pair per table of the host list.
#define TRV07_ROW_BUFFER(NAME) \
  NAME##_t NAME;               \
  TableAccess Access_##NAME{defs::NAME, &NAME};
  TRV07_HOST_TABLES(TRV07_ROW_BUFFER, TRV07_SKIP_TABLE)
#undef TRV07_ROW_BUFFER

  // Table groups open for a run, and the tables whose use was declared.
  void open_group(const std::string& table);
  void close_group(const std::string& table);
  void declare_use(const std::string& table, int kind);
  int open_groups() const;  // groups open now
  std::map<std::string, int> groups;
  std::vector<std::string> declared;
  std::vector<std::string> group_log;  // "open X" / "close X", in order, for the host's audit

  // Values published to the runtime's expression evaluator by name.
  std::map<std::string, std::string> published;
};

// The calling thread's host context (null until the host sets one).
Context*& current();

}  // namespace host
