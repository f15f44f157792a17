// The command line of the host program: a table of commands declared with
// CLI11, a parse that reports every problem in the order a user reads the
// line (unknown commands and options named, with the closest valid name),
// and the refusals found later, after the settings are merged.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace cli {

// The closest of `choices` to `word` (capitals ignored), or "" when none is
// close enough to be a likely typing slip.
std::string closest(const std::string& word, const std::vector<std::string>& choices);
// " (did you mean X?)" when a choice is close, else "".
std::string did_you_mean(const std::string& word, const std::vector<std::string>& choices);

// Refusals of one command line, reported together in reading order: a
// problem of the word at argv[position] comes before those of later words;
// problems of values taken from the environment or a settings file come
// after every word of the line (kAfterLine), missing things last.
class Problems {
 public:
  static constexpr int kAfterLine = 1 << 20;
  static constexpr int kMissing = 1 << 21;

  void add(int position, std::string message);
  bool empty() const { return list_.empty(); }
  // Prints "trv07: MESSAGE" for each, in reading order; returns 2.
  int report() const;
  std::vector<std::string> messages() const;

 private:
  struct Problem {
    int position;
    std::string message;
  };
  std::vector<Problem> list_;
};

// Prints "trv07: MESSAGE" on standard error and returns `code`: how a
// command says why it refuses or fails.
int fail(const std::string& message, int code = 2);

// Whether a file a command writes may replace what `path` names: nothing,
// an empty plain file, or a file whose first bytes (at most 4 KiB) `is_kind`
// accepts (a folder is let through: the writing fails on it, and says so). Empty when it may; else why not, naming the file and `kind` (a
// database or another file named by mistake would be lost whole).
std::string replaceable(const std::string& path, const std::string& kind,
                        const std::function<bool(const std::string& head)>& is_kind);
// A file of text (no NUL or other control byte but tab and line ends).
bool is_text(const std::string& head);

// The position in argv of the option word `name` ("--copies", "-o"), as
// typed alone or as "--name=value"; kAfterLine when it is not on the line.
int position_of(int argc, const char* const* argv, const std::string& name);
// The same on the line being run (the one Commands::parse was given).
int position_of(const std::string& name);

// The commands of the program, each with what it runs once parsed.
class Commands {
 public:
  explicit Commands(CLI::App& app) : app_(app) {}
  // Declares the command `name` (under `parent`, or at the top) and what it
  // runs; declare its options on the returned App.
  CLI::App* add(const std::string& name, const std::string& help, std::function<int()> run, CLI::App* parent = nullptr);
  // Parses the line; on a usage problem prints every problem and returns 2,
  // on --help or --version prints it and returns 0; else -1.
  int parse(int argc, const char* const* argv, Problems& problems);
  // Runs the command that was parsed.
  int run() const;

 private:
  CLI::App& app_;
  std::vector<std::pair<CLI::App*, std::function<int()>>> commands_;
};

}  // namespace cli
