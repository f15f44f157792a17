/*
 * Runs the batch program as a child process for each request and follows it to its end from a
 * reader thread. Runs::start writes the selection into the run's own folder and spawns the program
 * with a socket as descriptor 3; JSON lines arriving there become the run's state, which snapshot
 * copies out, and answer sends the user's reply back over the same socket. One lock guards the
 * table of runs and another each run's state; where both are held, the table's is taken first. On
 * destruction the runs are signalled and their readers joined.
 */
#include "web/runs.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/files/modes.h"
#include "platform/files/whole_file.h"

// Handed to posix_spawn so that the run inherits the server's environment.
extern char** environ;

namespace web {

using json = nlohmann::json;

// The run's summary, in its folder.
const char* const kSummaryFile = "resumen.json";

// One child process and what is known of it. mu guards the changing parts of s and the two
// descriptors, which the reader thread and the request threads share. The id, user, selection and
// folder are set before the reader starts and not written again, so they may be read without it.
class Run {
 public:
  std::mutex mu;
  RunSnapshot s;
  pid_t pid = -1;
  int sock = -1;  // our end of the run's screen socket
  int err = -1;   // the run's standard error
  std::thread reader;

  // Entries match on consecutive and source together; kind is not compared. Consecutive 12 of
  // source A therefore does not clash with 12 of source B, and an empty list on either side
  // clashes with nothing.
  bool holds_any(const std::vector<Entry>& others) {
    for (const auto& a : s.selection)
      for (const auto& b : others)
        if (a.consecutive == b.consecutive && a.source == b.source) return true;
    return false;
  }

  // Reads the run's screen and its standard error until both end, then
  // collects its exit status.
  void read_all() {
    std::string screen, log;
    bool screen_open = true, err_open = true;
    while (screen_open || err_open) {
      // poll ignores a negative descriptor, so a stream that has ended drops out while the other
      // is still awaited. Without this the ended one would report a hang-up at once on every turn
      // and the loop would spin.
      pollfd fds[2] = {{screen_open ? sock : -1, POLLIN, 0}, {err_open ? err : -1, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      char buf[8192];
      for (int i = 0; i < 2; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // End of stream and a read error are treated alike: that stream is finished.
        if (n <= 0) {
          (i == 0 ? screen_open : err_open) = false;
          continue;
        }
        if (i == 1) {
          std::lock_guard<std::mutex> lock(mu);
          s.log.append(buf, static_cast<size_t>(n));
          continue;
        }
        screen.append(buf, static_cast<size_t>(n));
        size_t nl;
        // A read may end anywhere, so text stays in screen until its newline comes: '{"ev":'
        // followed by '"run"}' and a newline makes one line for on_line. One read may also bring
        // several lines. An unfinished line at the end of the stream is dropped.
        while ((nl = screen.find('\n')) != std::string::npos) {
          on_line(screen.substr(0, nl));
          screen.erase(0, nl + 1);
        }
      }
    }
    {
      // The descriptors are closed and set to -1 before waitpid, and this order matters:
      // signal_all skips a run whose sock is negative, so it cannot signal a process number
      // already collected and perhaps given to another process.
      std::lock_guard<std::mutex> lock(mu);
      ::close(sock);
      ::close(err);
      sock = err = -1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The outcome, as the run itself summed it up (absent when it ended
    // before its batch, or was killed).
    std::ifstream in(std::filesystem::path(s.folder) / kSummaryFile, std::ios::binary);
    // Parsing without exceptions: a missing or broken file gives a value that is not an object,
    // and the summary is then left unset.
    auto parsed = std::make_shared<json>(json::parse(in, nullptr, false));
    std::lock_guard<std::mutex> lock(mu);
    if (parsed->is_object()) {
      // The id announced by the "run" event wins; the summary's is used only when none came.
      if (s.run.empty() && (*parsed)["run"].is_string()) s.run = (*parsed)["run"];
      s.summary = std::move(parsed);
    }
    // The shell's convention: an exit with 3 is kept as 3, an end by signal 15 becomes 143.
    s.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    s.finished = true;
    s.has_dialog = false;
    s.window_open = false;
  }

  // Applies one event to the state. Lines that are not JSON objects and events of other names are
  // ignored, and a missing field takes the default given here.
  void on_line(const std::string& line) {
    json j = json::parse(line, nullptr, false);
    if (!j.is_object()) return;
    std::string ev = j.value("ev", "");
    std::lock_guard<std::mutex> lock(mu);
    if (ev == "run") {
      s.run = j.value("id", "");
    } else if (ev == "window") {
      s.window_open = j.value("open", false);
      s.title = j.value("title", "");
      s.upper = j.value("upper", "");
      s.percent = j.value("percent", "");
      s.bar = j.value("bar", 0);
      s.taken = j.value("taken", 0L);
    } else if (ev == "phase") {
      s.phase = j.value("name", "");
      s.phase_done = j.value("done", 0L);
      s.phase_total = j.value("total", 0L);
    } else if (ev == "message" || ev == "stop" || ev == "preview") {
      // A new dialog replaces the one before it. Its seq is what answer compares, so a reply to an
      // earlier dialog cannot reach this one.
      Dialog d;
      d.seq = j.value("seq", 0L);
      d.kind = ev;
      d.text = j.value("text", "");
      d.caption = j.value("caption", "");
      d.icon = j.value("icon", "");
      if (ev == "preview" && j.contains("pages") && j["pages"].is_array())
        for (const auto& p : j["pages"])
          if (p.is_string()) d.pages.push_back(p.get<std::string>());
      // Kept apart from the dialog, so the pages of the last preview remain when a later dialog
      // takes its place.
      if (ev == "preview") s.pages = d.pages;
      s.dialog = d;
      s.has_dialog = true;
    }
  }
};

namespace {

// UTC time to the second, then process number and counter: process 4321 starting its seventh run
// gives an id ending in "-4321-7". The counter separates runs begun within the same second.
std::string run_id(long counter) {
  char buf[32];
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return std::string(buf) + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter);
}

}  // namespace

// The readers use raw pointers to their runs, and destroying a thread that was not joined ends the
// program, so the members may go only after wait_all.
Runs::~Runs() {
  signal_all(SIGTERM);
  wait_all();
}

// mu_ is held from the check to the registration, so two requests for the same entry cannot both
// pass. On failure *error and *status are set and the run never enters the table.
bool Runs::start(const RunRequest& r, std::string* id, std::string* error, int* status) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& [other_id, other] : runs_) {
    std::lock_guard<std::mutex> other_lock(other->mu);
    if (!other->s.finished && other->holds_any(r.entries)) {
      *error = "Otro proceso en curso ya tiene una de estas entradas (" + other_id + "); espere a que termine.";
      *status = 409;
      return false;
    }
  }
  auto run = std::make_shared<Run>();
  run->s.id = run_id(++counter_);
  run->s.user = r.user;
  run->s.selection = r.entries;
  namespace fs = std::filesystem;
  std::error_code ec;
  // Made absolute because the child changes into this folder while the server, which later reads
  // the summary there, does not.
  fs::path folder = fs::absolute(fs::path(settings_.work_dir) / "runs" / run->s.id, ec);
  // The run's folder and its selection hold bank data: the owner's only,
  // as every file the program writes.
  if (platform::Status made = files::make_folders(folder.string()); !made.ok) {
    *error = "No se pudo crear la carpeta del proceso: " + made.message;
    *status = 500;
    return false;
  }
  run->s.folder = folder.string();
  {
    std::string sel;
    // One line for each entry, its three fields separated by tabs.
    for (const auto& e : r.entries) sel += e.consecutive + '\t' + e.source + '\t' + e.kind + '\n';
    if (platform::Status written = files::write_whole((folder / "seleccion.txt").string(), sel); !written.ok) {
      *error = "No se pudo escribir la selección: " + written.message;
      *status = 500;
      return false;
    }
  }

  // The bare file names are resolved in the run's folder, where the child is started. The value
  // after "--param" joins the bank and a flag that is 0 when r.post is set: bank 05 with post
  // gives "05|0", without it "05|1".
  std::vector<std::string> args = {settings_.program,
                                   "run",
                                   "--db",
                                   settings_.db_address,
                                   "--ui-fd",
                                   "3",
                                   "--selection",
                                   "seleccion.txt",
                                   "--user",
                                   r.user,
                                   "--app",
                                   settings_.application,
                                   "--company",
                                   settings_.company,
                                   "--param",
                                   r.bank + "|" + (r.post ? "0" : "1"),
                                   "--destination",
                                   r.destination,
                                   "--output",
                                   "cheques",
                                   "--copies",
                                   std::to_string(r.copies),
                                   "--summary",
                                   kSummaryFile};
  // Options without a value are left out altogether instead of being passed as empty arguments.
  if (!r.printer.empty()) args.insert(args.end(), {"--printer", r.printer});
  if (!r.font.empty()) args.insert(args.end(), {"--font", r.font});
  if (r.landscape) args.push_back("--landscape");
  if (!r.offset.empty()) args.insert(args.end(), {"--offset", r.offset});
  if (r.cancel) args.push_back("--cancel");
  if (!settings_.spool_dir.empty()) args.insert(args.end(), {"--spool-dir", settings_.spool_dir});
  if (!settings_.smtp_url.empty()) args.insert(args.end(), {"--smtp-url", settings_.smtp_url});
  if (!settings_.smtp_user.empty()) args.insert(args.end(), {"--smtp-user", settings_.smtp_user});
  if (!settings_.outbox.empty()) args.insert(args.end(), {"--outbox", settings_.outbox});

  // The socket carries events one way and answers the other; the pipe only brings output back.
  // Close-on-exec keeps these ends out of other children: a copy of a writing end held there would
  // delay the end of file the reader waits for.
  int sv[2], ep[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0 || ::pipe2(ep, O_CLOEXEC) != 0) {
    *error = std::string("No se pudo preparar el proceso: ") + std::strerror(errno);
    *status = 500;
    return false;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // Standard output and standard error share the pipe, so both end up in the run's log.
  posix_spawn_file_actions_adddup2(&fa, ep[1], 1);
  posix_spawn_file_actions_adddup2(&fa, ep[1], 2);
  posix_spawn_file_actions_adddup2(&fa, sv[1], 3);
  // Must follow the dup2 actions, since it closes the very descriptors they copy from. The copies
  // on 1, 2 and 3 do not inherit close-on-exec and so survive into the program.
  posix_spawn_file_actions_addclosefrom_np(&fa, 4);
  posix_spawn_file_actions_addchdir_np(&fa, run->s.folder.c_str());
  posix_spawnattr_t at;
  posix_spawnattr_init(&at);
  // Blocked and ignored signals pass through exec. The run starts with nothing blocked and these
  // three at their default action, whatever the server has done with them for itself.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&at, &none);
  posix_spawnattr_setsigdefault(&at, &defaults);
  // A group of its own: a Ctrl-C at the server's terminal reaches the run
  // once, passed on by the server, not twice.
  posix_spawnattr_setpgroup(&at, 0);
  // The mask, the defaults and the group set above take effect only through these flags.
  posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which must stay unchanged until posix_spawn
  // returns.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, settings_.program.c_str(), &fa, &at, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&at);
  ::close(sv[1]);
  ::close(ep[1]);
  // posix_spawn returns its error number instead of setting errno.
  if (rc != 0) {
    ::close(sv[0]);
    ::close(ep[0]);
    *error = std::string("No se pudo iniciar el proceso: ") + std::strerror(rc);
    *status = 500;
    return false;
  }
  // Set before the thread starts, since the reader uses them at once. The server's copies of the
  // child's ends are closed by now; otherwise the reader would never see the streams end.
  run->pid = pid;
  run->sock = sv[0];
  run->err = ep[0];
  Run* raw = run.get();
  run->reader = std::thread([raw] { raw->read_all(); });
  *id = run->s.id;
  runs_[*id] = run;
  order_.push_back(*id);
  return true;
}

// mu_ covers only the lookup; the shared pointer keeps the run alive while its state is copied
// under its own lock. Another user's run gives the same false as an unknown id.
bool Runs::snapshot(const std::string& id, const std::string& user, RunSnapshot* out) {
  std::shared_ptr<Run> run;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = runs_.find(id);
    if (it == runs_.end()) return false;
    run = it->second;
  }
  std::lock_guard<std::mutex> lock(run->mu);
  if (run->s.user != user) return false;
  *out = run->s;
  return true;
}

std::string Runs::latest(const std::string& user) {
  // order_ holds the ids as they were started, so walking it backwards finds the user's newest run
  // first, finished or not.
  std::lock_guard<std::mutex> lock(mu_);
  for (auto it = order_.rbegin(); it != order_.rend(); ++it)
    if (runs_[*it]->s.user == user) return *it;
  return "";
}

bool Runs::answer(const std::string& id, const std::string& user, long seq, const std::string& answer,
                  std::string* error) {
  std::shared_ptr<Run> run;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = runs_.find(id);
    if (it == runs_.end()) {
      *error = "Proceso desconocido.";
      return false;
    }
    run = it->second;
  }
  std::lock_guard<std::mutex> lock(run->mu);
  if (run->s.user != user) {
    *error = "Proceso desconocido.";
    return false;
  }
  // Refuses a late or repeated reply: with dialog 8 open an answer to 7 is turned away, and so is
  // a second answer to 8, because the first one cleared has_dialog.
  if (!run->s.has_dialog || run->s.dialog.seq != seq) {
    *error = "El proceso no espera esa respuesta.";
    return false;
  }
  const std::string& kind = run->s.dialog.kind;
  bool valid = (kind == "message" && answer == "ok") || (kind == "stop" && (answer == "go_on" || answer == "end")) ||
               (kind == "preview" && (answer == "print" || answer == "no_print"));
  if (!valid) {
    *error = "Respuesta no válida para este diálogo.";
    return false;
  }
  if (run->sock < 0) {
    *error = "El proceso ya no escucha.";
    return false;
  }
  std::string line = json({{"seq", seq}, {"answer", answer}}).dump() + "\n";
  // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE for the server. A partial
  // send counts as failure too, and the dialog then stays open.
  if (::send(run->sock, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
    *error = "El proceso ya no escucha.";
    return false;
  }
  // Still under the lock held during the send: the run may already be sending its next dialog, but
  // on_line has to wait for mu, so this cannot wipe out the new one.
  run->s.has_dialog = false;
  return true;
}

// Only asks the runs to end and does not wait for them; they count as finished once their readers
// have collected them.
void Runs::signal_all(int sig) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& [id, run] : runs_) {
    std::lock_guard<std::mutex> run_lock(run->mu);
    if (run->s.finished || run->sock < 0) continue;
    ::kill(run->pid, sig);
    // Nobody is left to answer: the run's dialogs end as at a terminal
    // nobody sits at.
    ::shutdown(run->sock, SHUT_WR);
  }
}

// Also true when no run was ever started.
bool Runs::all_finished() {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& [id, run] : runs_) {
    std::lock_guard<std::mutex> run_lock(run->mu);
    if (!run->s.finished) return false;
  }
  return true;
}

// Joins on a copy of the list, without mu_, so that other calls can go on while a run takes its
// time. It sends no signal itself and blocks until each reader ends; a reader already joined is
// skipped.
void Runs::wait_all() {
  std::vector<std::shared_ptr<Run>> all;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& [id, run] : runs_) all.push_back(run);
  }
  for (auto& run : all)
    if (run->reader.joinable()) run->reader.join();
}

}  // namespace web
