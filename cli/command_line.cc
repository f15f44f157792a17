/*
 * Turns the typed line into one command to run, and gathers what is wrong with it into a single
 * report. Commands::add fills a table of commands; parse walks the words to name unknown ones,
 * lets CLI11 parse, then merges the settings; run calls the function of the deepest command
 * parsed. Call them in that order, with run only after parse returned -1. The steps of parse put
 * what they find into one Problems object, which sorts it by word position. parse also remembers
 * the line, which position_of reads later when given just a name.
 */
#include "cli/command_line.h"

#include <sys/stat.h>

#include "cli/settings.h"
#include "platform/text/cp1252.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>

namespace cli {
namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Edits (insert, delete, change, swap of two neighbours) between a and b.
size_t distance(const std::string& a, const std::string& b) {
  // d[i][j] is the number of edits between the first i letters of a and the first j of b, so the
  // answer is the last cell.
  const size_t n = a.size(), m = b.size();
  std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
  for (size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (size_t i = 1; i <= n; ++i)
    for (size_t j = 1; j <= m; ++j) {
      size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // The swap: in "rnu" and "run" the last two letters are crossed, so d[3][3] becomes d[1][1]
      // + 1 = 1 instead of 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[n][m];
}

// The command as typed so far: "trv07 var set".
std::string command_path(const CLI::App* app) {
  std::string path;
  for (const CLI::App* a = app; a != nullptr; a = a->get_parent())
    path = a->get_name() + (path.empty() ? "" : " " + path);
  return path;
}

// Options of `app` that the line may name, with the words that name them.
CLI::Option* find_option(CLI::App* app, const std::string& word) {
  for (CLI::Option* o : app->get_options())
    if (o->nonpositional() && o->check_name(word)) return o;
  return nullptr;
}

std::vector<std::string> option_words(CLI::App* app, bool long_names) {
  std::vector<std::string> words;
  for (CLI::Option* o : app->get_options()) {
    if (!o->nonpositional()) continue;
    for (const auto& n : long_names ? o->get_lnames() : o->get_snames()) words.push_back((long_names ? "--" : "-") + n);
  }
  return words;
}

std::vector<std::string> subcommand_names(const CLI::App* app) {
  std::vector<std::string> names;
  for (const CLI::App* s : app->get_subcommands([](const CLI::App*) { return true; })) names.push_back(s->get_name());
  return names;
}

// A command with a positional argument of its own is not held to a subcommand name, so walk leaves
// its plain words to CLI11.
bool expects_command(const CLI::App* app) {
  if (subcommand_names(app).empty()) return false;
  for (const CLI::Option* o : const_cast<CLI::App*>(app)->get_options())
    if (!o->nonpositional()) return false;
  return true;
}

// Walks the line as CLI11 will, to name in reading order every word it
// cannot place: an unknown command ends the walk, an unknown option is noted
// and left out of the words handed to CLI11. The words kept are in `kept`.
void walk(CLI::App& app, int argc, const char* const* argv, Problems& problems, std::vector<int>& kept) {
  CLI::App* current = &app;
  bool only_values = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    // A dash before a digit begins a value, not an option: "-118,5" can be an offset. Empty words
    // and a lone "-" count as values too.
    if (only_values || word.size() < 2 || word[0] != '-' || (std::isdigit(static_cast<unsigned char>(word[1])))) {
      if (!only_values && expects_command(current)) {
        CLI::App* sub = nullptr;
        for (CLI::App* s : current->get_subcommands([](CLI::App*) { return true; }))
          if (s->check_name(word)) sub = s;
        // Without a known command the later words cannot be judged, so the walk stops. Under
        // "trv07 var" a wrong "stt" is named "var stt". The root is treated apart because its
        // path, "trv07", is shorter than the six characters cut off.
        if (sub == nullptr) {
          problems.add(
              i, "unknown command \"" + (current == &app ? word : command_path(current).substr(6) + " " + word) + "\"" +
                     did_you_mean(word, subcommand_names(current)) + "; see \"" + command_path(current) + " --help\"");
          return;
        }
        current = sub;
      }
      kept.push_back(i);
      continue;
    }
    if (word == "--") {
      only_values = true;
      kept.push_back(i);
      continue;
    }
    const bool long_word = word[1] == '-';
    const std::string name = long_word ? word.substr(0, word.find('=')) : word.substr(0, 2);
    CLI::Option* o = find_option(current, name);
    if (o == nullptr) {
      std::vector<std::string> choices = option_words(current, long_word);
      problems.add(
          i, "unknown option \"" + name + "\" for \"" + command_path(current) + "\"" + did_you_mean(name, choices));
      continue;
    }
    kept.push_back(i);
    const bool value_attached = long_word ? word.find('=') != std::string::npos : word.size() > 2;
    // An option that takes a value claims the next word unseen, so a value beginning with a dash
    // is not judged as an option. Type size 0 is a flag, which claims nothing. At the end of the
    // line there is no word to claim, and CLI11 is left to report the missing value.
    if (o->get_type_size() != 0 && !value_attached && i + 1 < argc) kept.push_back(++i);
  }
}

}  // namespace

std::string closest(const std::string& word, const std::vector<std::string>& choices) {
  std::string best;
  size_t best_distance = 0;
  const std::string w = lower(word);
  for (const auto& c : choices) {
    size_t d = distance(w, lower(c));
    if (best.empty() || d < best_distance) {
      best = c;
      best_distance = d;
    }
  }
  // A slip of one or two keys, or a third of the word in a long one.
  size_t allowed = std::max<size_t>(2, w.size() / 3);
  // Seven letters allow 2 edits, nine allow 3. A distance equal to the word's length means that
  // nothing typed need have matched, which also rules out an empty word.
  if (best.empty() || best_distance > allowed || best_distance >= w.size()) return "";
  return best;
}

std::string did_you_mean(const std::string& word, const std::vector<std::string>& choices) {
  std::string c = closest(word, choices);
  return c.empty() ? "" : " (did you mean \"" + c + "\"?)";
}

void Problems::add(int position, std::string message) { list_.push_back({position, std::move(message)}); }

std::vector<std::string> Problems::messages() const {
  std::vector<Problem> sorted = list_;
  // The sort is stable, so problems of one word keep the order they were added in. It works on a
  // copy and leaves the list as it was filled.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Problem& a, const Problem& b) { return a.position < b.position; });
  std::vector<std::string> out;
  for (const auto& p : sorted) out.push_back(p.message);
  return out;
}

int fail(const std::string& message, int code) {
  std::fprintf(stderr, "trv07: %s\n", message.c_str());
  return code;
}

int Problems::report() const {
  for (const auto& m : messages()) std::fprintf(stderr, "trv07: %s\n", text::printable_utf8(m).c_str());
  return 2;
}

std::string replaceable(const std::string& path, const std::string& kind,
                        const std::function<bool(const std::string& head)>& is_kind) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "";  // a new file (one that cannot be written is said when written)
  const std::string shown = "\"" + text::printable_utf8(path) + "\"";
  // A folder takes no file of that name: the writing fails and says so.
  if (S_ISDIR(st.st_mode)) return "";
  if (!S_ISREG(st.st_mode)) return shown + " is not a plain file, and " + kind + " replaces the file it names";
  std::ifstream in(path, std::ios::binary);
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // A file under 4096 bytes ends the read early. Cutting to gcount keeps the padding zeros away
  // from is_kind, since is_text, for one, would reject them.
  head.resize(static_cast<size_t>(in.gcount()));
  if (head.empty() || is_kind(head)) return "";
  return shown + " holds something other than " + kind + ", which would replace it whole: name another file";
}

bool is_text(const std::string& head) {
  // Bytes from 0x80 up pass, so accented letters count as text, and so does an empty head.
  for (unsigned char c : head)
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
  return true;
}

int position_of(int argc, const char* const* argv, const std::string& name) {
  for (int i = 1; i < argc; ++i) {
    std::string w = argv[i];
    if (w == "--") break;
    // The "=" is part of the prefix, so "--out" does not match "--output=x".
    if (w == name || w.rfind(name + "=", 0) == 0) return i;
  }
  return Problems::kAfterLine;
}

namespace {
// Set by Commands::parse. The pointer is kept, not the words, so argv has to live on; before a
// parse, position_of answers kAfterLine.
int line_argc = 0;
const char* const* line_argv = nullptr;
}  // namespace

int position_of(const std::string& name) {
  return line_argv ? position_of(line_argc, line_argv, name) : Problems::kAfterLine;
}

CLI::App* Commands::add(const std::string& name, const std::string& help, std::function<int()> run, CLI::App* parent) {
  CLI::App* cmd = (parent ? parent : &app_)->add_subcommand(name, help);
  // A command without a function is a group: run finds no entry for it and lists its subcommands
  // instead.
  if (run) commands_.push_back({cmd, std::move(run)});
  return cmd;
}

namespace {

// Where a problem CLI11 found lies on the line: at the first option word its
// message names, else after the line.
int place(const CLI::ParseError& e, int argc, const char* const* argv) {
  if (e.get_name() == "RequiredError") return Problems::kMissing;
  const std::string message = e.what();
  for (int i = 1; i < argc; ++i) {
    std::string w = std::string(argv[i]).substr(0, std::string(argv[i]).find('='));
    if (w.size() > 1 && w[0] == '-' && message.find(w) != std::string::npos) return i;
  }
  return Problems::kAfterLine;
}

}  // namespace

int Commands::parse(int argc, const char* const* argv, Problems& problems) {
  line_argc = argc;
  line_argv = argv;
  std::vector<int> kept;
  walk(app_, argc, argv, problems, kept);
  // Help and version win over everything else on the line, as users expect.
  for (int i : kept) {
    std::string w = argv[i];
    if (w == "--") break;
    // Kept words alone are looked at, so a misspelt command followed by --help is still reported:
    // the walk ended before --help.
    if (w == "--help" || w == "-h" || w == "--version") problems = Problems();
  }
  if (!problems.empty()) {
    // Let CLI11 find what else is wrong with the words that were placed.
    std::vector<const char*> words{argv[0]};
    for (int i : kept) words.push_back(argv[i]);
    try {
      app_.parse(static_cast<int>(words.size()), const_cast<char**>(words.data()));
    } catch (const CLI::ParseError& e) {
      int at = place(e, static_cast<int>(words.size()), words.data());
      // Leads from the shortened line back to argv: with "trv07 run --bad --copies x", kept is 1,
      // 3, 4, so "--copies" at 2 becomes kept[1] = 3. Positions past the words, such as kMissing,
      // stay as they are.
      if (at > 0 && at < static_cast<int>(words.size())) at = kept[static_cast<size_t>(at - 1)];
      problems.add(at, e.what());
    }
    return problems.report();
  }
  try {
    // The help and version classes derive from ParseError, so their handlers must stand before the
    // general one.
    app_.parse(argc, const_cast<char**>(argv));
  } catch (const CLI::CallForHelp& e) {
    return app_.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app_.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app_.exit(e);
  } catch (const CLI::ParseError& e) {
    problems.add(place(e, argc, argv), e.what());
    return problems.report();
  }
  // Merged once CLI11 has accepted the line itself, so problems of settings are reported on a line
  // that is otherwise in order.
  Settings::get().merge(argc, argv, problems);
  if (!problems.empty()) return problems.report();
  return -1;
}

int Commands::run() const {
  // The deepest command parsed is the one asked for.
  CLI::App* parsed = &app_;
  for (;;) {
    // Without a filter CLI11 returns the subcommands parsed, not all those declared, so the loop
    // follows the typed path: "var", then "set".
    std::vector<CLI::App*> subs = parsed->get_subcommands();
    if (subs.empty()) break;
    parsed = subs.front();
  }
  for (const auto& [cmd, fn] : commands_)
    if (cmd == parsed) return fn();
  std::string names;
  for (const std::string& n : subcommand_names(parsed)) names += (names.empty() ? "" : ", ") + n;
  const std::string path = command_path(parsed);
  std::fprintf(stderr, "trv07: %sa command is needed (%s); see \"%s --help\"\n",
               parsed == &app_ ? "" : (path.substr(6) + ": ").c_str(), names.c_str(), path.c_str());
  return 2;
}

}  // namespace cli
