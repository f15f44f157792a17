/*
 * Starts child programs without a shell, so arguments need no quoting, and collects their exit
 * codes and output. run_program reads a pipe until the child closes it, while Process writes to a
 * file and lets the caller poll, wait or signal. The port helpers serve tests that start a local
 * server: pick a port, launch, then poll until it accepts.
 */
#include "testing/programs.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "testing/files.h"

extern char** environ;

namespace testing_support {
namespace {

// The pointers borrow the strings of argv, which must outlive the spawn call. The closing null
// ends the list.
std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> v;
  for (const auto& a : argv) v.push_back(const_cast<char*>(a.c_str()));
  v.push_back(nullptr);
  return v;
}

}  // namespace

ProgramResult run_program(const std::vector<std::string>& argv, bool quiet) {
  ProgramResult r;
  if (argv.empty()) return r;
  int pipefd[2];
  // Close-on-exec keeps the pipe's own descriptors out of the child; the copy made on descriptor 1
  // does not inherit that flag and stays open.
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return r;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
  if (quiet) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  auto args = c_argv(argv);
  pid_t pid;
  int rc = ::posix_spawnp(&pid, argv[0].c_str(), &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(pipefd[1]);
  if (rc != 0) {
    ::close(pipefd[0]);
    return r;
  }
  char buf[65536];
  ssize_t n;
  // Drains the pipe before waiting, since a child blocked on a full pipe would never exit. End of
  // file comes only because the parent has closed its own write end. An interrupted read is
  // retried.
  while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) r.output.append(buf, static_cast<size_t>(n));
  ::close(pipefd[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal has no exit code and gives -1.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

ProgramResult run_program_to_file(const std::vector<std::string>& argv, const std::string& output_path) {
  ProgramResult r;
  Process p(argv, output_path);
  if (!p.started()) return r;
  const int status = p.wait();
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.output = read_file(output_path);
  return r;
}

Process::Process(const std::vector<std::string>& argv, const std::string& output_path) {
  if (argv.empty()) return;
  auto args = c_argv(argv);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Must follow the opening of descriptor 1. Sharing one open file gives both streams a common
  // position, so neither overwrites the other.
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  // Unlike run_program, this does not search PATH, so argv[0] must be a path.
  int rc = ::posix_spawn(&pid_, argv[0].c_str(), &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) pid_ = -1;
}

// Waiting after the kill reaps the child, so no zombie is left.
Process::~Process() {
  if (pid_ > 0 && !done_) {
    kill();
    wait();
  }
}

// Does not block. The status is kept once the child is reaped, because a process can be waited for
// only once.
bool Process::ended() {
  if (done_) return true;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    done_ = true;
    status_ = status;
  }
  return done_;
}

int Process::wait() {
  if (!done_) {
    while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    done_ = true;
  }
  return status_;
}

void Process::kill() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

void Process::terminate() {
  if (pid_ > 0) ::kill(pid_, SIGTERM);
}

std::string login_name() {
  const passwd* pw = ::getpwuid(::getuid());
  return pw ? pw->pw_name : "";
}

// Port 0 lets the kernel choose, and getsockname tells which it took. The port is not reserved
// after the close; 0 means failure.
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

// Makes a real connection and drops it, so the server sees a client that sends nothing.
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

}  // namespace testing_support
