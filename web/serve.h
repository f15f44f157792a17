// `trv07 serve`: the clerk's screen, a local web host for the run.
#pragma once
#include <string>
#include <vector>

namespace web {

struct ServeOptions {
  std::string address;  // the host database
  std::string listen = "127.0.0.1:8070";
  std::string tls_cert, tls_key;        // required to listen beyond this machine
  std::vector<std::string> host_names;  // names the screen answers to beside its address
  std::string work_dir = "out/web";
  int session_idle_seconds = 1800;
  std::string application = "CXP", company = "01";
  std::string spool_dir, smtp_url, smtp_user, outbox;
};

// Serves until SIGINT or SIGTERM; the exit status of `trv07 serve`.
int serve(const ServeOptions& o);

}  // namespace web
