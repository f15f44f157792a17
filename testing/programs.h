// Programs a test starts, never through a shell: independent readers
// (wmf2svg, pdftotext, Python), the trv07 program itself, servers.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

struct ProgramResult {
  int exit_code = -1;  // -1: it could not be run, or it did not exit normally
  std::string output;  // its standard output (and error, from run_program_to_file)
};

// Runs argv[0] (looked up on PATH when it holds no slash) to its end, its
// standard output captured. `quiet`: its standard error goes to /dev/null.
ProgramResult run_program(const std::vector<std::string>& argv, bool quiet = false);

// Runs argv[0] to its end, standard input from /dev/null and standard output
// and error together into `output_path`; its exit code and what it wrote.
ProgramResult run_program_to_file(const std::vector<std::string>& argv, const std::string& output_path);

// A program running in the background, standard input from /dev/null and
// standard output and error into `output_path`; killed when dropped unfinished.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const std::string& output_path);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // True once the process has ended (without waiting).
  bool ended();
  // Waits for the end; the wait status.
  int wait();
  void kill();
  void terminate();

 private:
  pid_t pid_ = -1;
  bool done_ = false;
  int status_ = 0;
};

// The login running the tests: the user the trv07 program acts as by default.
std::string login_name();

// A TCP port on 127.0.0.1 that nothing listens on at the moment.
int unused_port();
// True when something accepts connections on 127.0.0.1:port.
bool listening(int port);

}  // namespace testing_support
