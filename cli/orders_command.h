// `trv07 orders`: the payment orders waiting to be paid, as a table or as a
// selection file for `trv07 run --selection`.
#pragma once
#include <string>

#include "services/orders.h"

namespace CLI {
class App;
}

namespace cli {

struct OrdersOptions {
  std::string address;
  services::OrderFilter filter;
  std::string selection_file;
};

void add_orders_options(CLI::App* cmd, OrdersOptions& o);
int orders_command(const OrdersOptions& o);

}  // namespace cli
