// Runs of the trv07 program for the tests of this folder, each run's standard
// output and error kept in a file of its own in the test's folder.
#pragma once
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/programs.h"

namespace register_tests {

struct Result {
  int status = -1;
  std::string output;  // standard output and error
};

class Trv07Runs {
 public:
  explicit Trv07Runs(const testing_support::TempDir& dir) : dir_(dir) {}
  // trv07 with these arguments.
  Result operator()(std::vector<std::string> args) {
    args.insert(args.begin(), TRV07_EXE);
    const testing_support::ProgramResult r =
        testing_support::run_program_to_file(args, dir_.file("out-" + std::to_string(++runs_) + ".txt"));
    return {r.exit_code, r.output};
  }

 private:
  const testing_support::TempDir& dir_;
  int runs_ = 0;
};

}  // namespace register_tests
