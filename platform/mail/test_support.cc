/*
 * Gives mail tests a scratch folder, a real SMTP server to send to and an independent reading of
 * what arrived. SmtpServer runs aiosmtpd as a child process on a loopback port, and its
 * constructor returns once that port accepts connections or the start has failed, with the cause
 * in `error_`. Accepted messages land in a maildir, messages() lists them, and parse_with_python()
 * has Python's email package take one apart. The Python script prints one escaped line per item,
 * which is turned back into a Parsed.
 */
#include "platform/mail/test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace mail_testing {
namespace fs = std::filesystem;

// A full path, because posix_spawn does not search PATH.
const char* kPython = "/usr/bin/python3";

// mkdtemp writes the final name over the X's, so it needs a writable buffer with its own ending
// null. If it fails, `path_` stays empty and the destructor removes nothing.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/trv07-mail-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data())) path_ = buf.data();
}

// The error_code form keeps a failed removal from throwing out of a destructor.
TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
}

// A file that can't be opened reads as empty, just like one with no bytes.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

// A folder that doesn't exist gives an empty list, through `ec`. The names are sorted because a
// directory is walked in no fixed order.
std::vector<std::string> files_in(const std::string& dir, const std::string& suffix) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::string name = e.path().filename().string();
    if (e.is_regular_file() && name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      names.push_back(e.path().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// The pointers lead into the strings of `argv`, which must outlive the result. The null at the end
// is how the spawned program's argument list is closed.
std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> v;
  for (const auto& a : argv) v.push_back(const_cast<char*>(a.c_str()));
  v.push_back(nullptr);
  return v;
}

// A completed connection is the proof; it is closed at once, so the server sees a session without
// commands.
bool listening(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// Undoes esc() of the Python script. It goes through once from the left, so an escaped backslash
// followed by "n" gives a backslash and an "n", not a line end; separate replacements could
// confuse the two. A lone backslash at the end is kept.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
  }
  return out;
}

// Two digits make one byte: "4a6b" gives "Jk". An odd digit at the end is ignored.
std::string from_hex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

// Prints "key=value" lines. Attachment bytes go as hex and other texts escaped, so neither can
// break a line or add a tab between fields. Header names are lowered and made unique, so a
// repeated field is printed once. The defect count comes last, after the walk over the parts.
const char* kReader = R"PY(
import sys, email, email.policy, email.utils
sys.stdout.reconfigure(encoding='utf-8')
def esc(v):
    return str(v).replace('\\', '\\\\').replace('\r', '\\r').replace('\n', '\\n').replace('\t', '\\t')
m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.default)
defects = 0
for name in set(k.lower() for k in m.keys()):
    print('h.' + name + '=' + esc(m[name]))
try:
    print('date-ok=' + ('1' if email.utils.parsedate_to_datetime(str(m['date'])) else '0'))
except Exception:
    print('date-ok=0')
for part in m.walk():
    defects += len(part.defects)
    if part.is_multipart():
        continue
    if part.get_content_disposition() == 'attachment':
        data = part.get_payload(decode=True) or b''
        print('part=' + esc(part.get_content_type()) + '\t' + esc(part.get_filename() or '') + '\t' + data.hex())
    elif part.get_content_type() == 'text/plain':
        print('text=' + esc(part.get_content()))
print('defects=%d' % defects)
)PY";

}  // namespace

// Returns the exit code, or -1 when the program could not be started or was ended by a signal.
// Both pipe ends close on exec; the child keeps just the copy made as its standard output. The
// parent must close its own write end before reading, or the end of the output would never come.
int run_program(const std::vector<std::string>& argv, std::string* out, bool quiet) {
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
  if (quiet) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  auto args = c_argv(argv);
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0].c_str(), &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(pipefd[1]);
  if (rc != 0) {
    ::close(pipefd[0]);
    return -1;
  }
  char buf[65536];
  ssize_t n;
  out->clear();
  // Read to the end before waiting: a child with more output than the pipe holds would block, and
  // waitpid with it.
  while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) out->append(buf, static_cast<size_t>(n));
  ::close(pipefd[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Binding to port 0 lets the system choose a free one, and getsockname tells which. Gives 0 when
// either call fails.
int unused_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// The extra options go before "-c", because the class name after it is followed by the handler's
// own argument, the maildir.
SmtpServer::SmtpServer(const std::string& dir, const std::vector<std::string>& options) {
  maildir_ = dir + "/maildir";
  log_ = dir + "/smtpd.log";
  port_ = unused_port();
  std::vector<std::string> argv = {kPython, "-m", "aiosmtpd", "-n", "-l", "127.0.0.1:" + std::to_string(port_)};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {"-c", "aiosmtpd.handlers.Mailbox", maildir_});

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Must follow the opening of the log as 1, so that errors go to the same file, which is quoted
  // when the start fails.
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  auto args = c_argv(argv);
  pid_t pid;
  int rc = posix_spawn(&pid, kPython, &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    error_ = "could not start " + std::string(kPython);
    return;
  }
  // Wait until it listens, or until it has died.
  for (int i = 0; i < 400; ++i) {
    int status;
    // Checked before the port in each round, 400 rounds of 50 ms or about 20 s. A child that ended
    // is also collected by this call, so it needs no kill.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      error_ = "aiosmtpd ended at start: " + read_file(log_);
      return;
    }
    if (listening(port_)) {
      // Set only for a server that came up; the failed starts have already dealt with their child,
      // and the destructor must not signal it.
      pid_ = pid;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  error_ = "aiosmtpd did not listen on port " + std::to_string(port_) + ": " + read_file(log_);
}

// Asks politely first, waits up to 100 times 50 ms, about 5 s, then kills. Either way waitpid
// collects the child, so no zombie stays behind.
SmtpServer::~SmtpServer() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status;
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
}

// A maildir keeps newly delivered messages in "new", one file each.
std::vector<std::string> SmtpServer::messages() const { return files_in(maildir_ + "/new"); }

Parsed parse_with_python(const std::string& path) {
  Parsed p;
  std::string out;
  int rc = run_program({kPython, "-c", kReader, path}, &out);
  if (rc != 0) {
    p.error = "python email reader failed (" + std::to_string(rc) + ") on " + path;
    return p;
  }
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // Only the first "=" divides, so "h.subject=a=b" gives the value "a=b".
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key.rfind("h.", 0) == 0) {
      p.headers[key.substr(2)] = unescape(value);
    } else if (key == "date-ok") {
      p.date_ok = value == "1";
    } else if (key == "text") {
      p.text = unescape(value);
    } else if (key == "defects") {
      p.defects = std::stoi(value);
    } else if (key == "part") {
      // Tabs inside the fields are escaped, so the plain ones are dividers. In "image/wmf", tab,
      // "logo.wmf", tab, "0102", t1 is 9 and t2 is 18, which makes the name 8 characters long.
      size_t t1 = value.find('\t'), t2 = value.find('\t', t1 + 1);
      p.attachments.push_back({unescape(value.substr(0, t1)), unescape(value.substr(t1 + 1, t2 - t1 - 1)),
                               from_hex(value.substr(t2 + 1))});
    }
  }
  p.ok = p.defects >= 0;
  if (!p.ok) p.error = "python email reader gave no result for " + path;
  return p;
}

}  // namespace mail_testing
