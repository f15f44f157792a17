/*
 * Lists the payment orders waiting to be paid, either as a table on the standard output or as a
 * selection file for a later run. add_orders_options ties the filters to OrdersOptions, and
 * orders_command checks them, opens the database and fetches the matching orders once for either
 * form. The database is only read; the selection file is the one thing written.
 */
#include "cli/orders_command.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "cli/command_line.h"
#include "cli/settings.h"
#include "host/schema.h"
#include "platform/files/whole_file.h"
#include "platform/text/amounts.h"

namespace cli {

// The days are stored as plain text here and checked in orders_command. The options write straight
// into o, which must still exist when the command runs.
void add_orders_options(CLI::App* cmd, OrdersOptions& o) {
  add_db(cmd, &o.address);
  cmd->add_option("--supplier", o.filter.supplier, "only the orders of this supplier (its id, IDTERCERO)")
      ->type_name("ID");
  cmd->add_option("--from", o.filter.from, "only the orders dated on or after this day")->type_name("YYYY-MM-DD");
  cmd->add_option("--to", o.filter.to, "only the orders dated on or before this day")->type_name("YYYY-MM-DD");
  cmd->add_option("--bank", o.filter.bank, "only the orders with a line paid from this bank (its code)")
      ->type_name("CODE");
  cmd->add_option("--selection", o.selection_file,
                  "write the orders listed as a selection file for \"trv07 run --selection FILE\"")
      ->type_name("FILE");
}

// Bad days are refused before the database is opened, so a typing mistake is reported even when
// the database can't be reached.
int orders_command(const OrdersOptions& o) {
  Problems problems;
  // Both days are examined before anything is reported, so two mistakes show up in one go. An
  // empty value means no limit on that side.
  for (const auto& [flag, value] : {std::pair{"--from", o.filter.from}, std::pair{"--to", o.filter.to}})
    if (!value.empty() && !services::valid_date(value))
      problems.add(position_of(flag), std::string(flag) + ": \"" + value + "\" is not a day written YYYY-MM-DD");
  if (!problems.empty()) return problems.report();

  std::string error;
  auto database = cli::open_host_database(o.address, &error);
  if (!database) return fail(error);
  std::vector<services::PendingOrder> list;
  db::Status st = services::pending_orders(*database, o.filter, &list);
  if (!st.ok) return fail(st.message);

  // This branch comes before the test for an empty list on purpose: with no matching orders the
  // file is still written, holding just its heading line, and an older selection doesn't stay in
  // place.
  if (!o.selection_file.empty()) {
    if (std::string why = replaceable(o.selection_file, "the selection", is_text); !why.empty())
      return fail("--selection: " + why);
    // Written whole, so a reader never sees half a selection.
    std::string lines = "# payment orders waiting to be paid: consecutive, source, kind\n";
    // Three fields with tabs between them. The source is CIG for plain and global orders alike,
    // and the kind tells them apart, G being a global one.
    for (const auto& p : list) lines += p.consecutive + "\tCIG\t" + p.kind + "\n";
    if (const files::Status written = files::write_whole(o.selection_file, lines); !written.ok)
      return fail(written.message);
    std::fprintf(stderr, "trv07: %zu orders written to %s\n", list.size(), o.selection_file.c_str());
    return 0;
  }

  if (list.empty()) {
    // Filtered, the list says only that none matches: others may wait.
    std::string filters;
    // Each filter in use adds a space, its flag and its value, such as " --from 2026-12-01 --bank
    // 07", which is why the message below has no space before it.
    for (const auto& [flag, value] :
         {std::pair{"--supplier", o.filter.supplier}, std::pair{"--from", o.filter.from},
          std::pair{"--to", o.filter.to}, std::pair{"--bank", o.filter.bank}})
      if (!value.empty()) filters += std::string(" ") + flag + " " + value;
    if (filters.empty())
      std::fprintf(stderr, "no payment orders are waiting to be paid\n");
    else
      std::fprintf(stderr, "no payment order waiting to be paid matches%s\n", filters.c_str());
    return 0;
  }
  std::printf("%-16s %-6s %-12s %-32s %18s %-10s %5s\n", "CONSECUTIVE", "KIND", "SUPPLIER", "NAME", "AMOUNT", "DATE",
              "LINES");
  double total = 0;
  for (const auto& p : list) {
    // An order whose supplier has no name is still listed and counted, so it can be noticed before
    // a run.
    std::string name = p.supplier_name.empty() ? "(not on file)" : p.supplier_name;
    // Cut at a whole character, 32 of them at most.
    size_t chars = 0, cut = 0;
    // The text is UTF-8, so cut counts bytes and chars counts characters. The inner loop steps
    // over continuation bytes (those of the form 10xxxxxx), so a letter is never split:
    // "Papelería" gives chars 9 and cut 10.
    while (cut < name.size() && chars < 32) {
      ++chars;
      ++cut;
      while (cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) ++cut;
    }
    name.resize(cut);
    // printf pads by bytes, which would shift the columns after an accented name, so the spaces
    // are worked out from the characters: 23 for "Papelería", 0 for a name cut at 32.
    int pad = 32 - static_cast<int>(chars);
    std::printf("%-16s %-6s %-12s %s%*s %18s %-10s %5d\n", p.consecutive.c_str(), p.kind == 'G' ? "global" : "plain",
                p.supplier.c_str(), name.c_str(), pad, "", text::amount_text(p.amount).c_str(), p.date.c_str(),
                p.lines);
    total += p.amount;
  }
  std::printf("%zu orders, %s in all\n", list.size(), text::amount_text(total).c_str());
  return 0;
}

}  // namespace cli
