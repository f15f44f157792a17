/*
 * Checks the spelling suggestions and the reading order of problems with fixed words, without
 * building a CLI11 program. The first test runs a table of slips through closest; the second fills
 * a Problems list out of order, then looks up option positions in a made-up line.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

TEST(CommandLine, TheClosestNameIsSuggestedOnlyForASlip) {
  const std::vector<std::string> commands = {"init-db", "demo", "orders", "run", "errors", "grant", "revoke", "var"};
  const std::vector<std::string> destinations = {"Pantalla", "Disco", "Archivo", "MetaFile", "Email"};
  // "eror" is two edits from "errors", the most a short word may be away. "metafil" shows that
  // capitals are ignored in comparing while the result keeps them.
  const struct {
    const char* word;
    const std::vector<std::string>* choices;
    const char* expected;
  } cases[] = {
      {"rn", &commands, "run"},
      {"rnu", &commands, "run"},
      {"eror", &commands, "errors"},
      {"ordres", &commands, "orders"},
      {"initdb", &commands, "init-db"},
      {"Emial", &destinations, "Email"},
      {"metafil", &destinations, "MetaFile"},
      {"x", &commands, ""},
      {"postear", &commands, ""},
      {"", &commands, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cli::closest(c.word, *c.choices), c.expected) << c.word;
  EXPECT_EQ(cli::did_you_mean("rn", commands), " (did you mean \"run\"?)");
  EXPECT_EQ(cli::did_you_mean("zzzz", commands), "");
}

TEST(CommandLine, ProblemsComeInReadingOrderThenTheMissingOnes) {
  cli::Problems p;
  p.add(cli::Problems::kMissing, "no host database");
  p.add(5, "the fifth word");
  p.add(cli::Problems::kAfterLine, "from TRV07_USER");
  p.add(2, "the second word");
  p.add(5, "the fifth word again");
  EXPECT_EQ(p.messages(), (std::vector<std::string>{"the second word", "the fifth word", "the fifth word again",
                                                    "from TRV07_USER", "no host database"}));
  // The search for "--db" ends at the "--" in position 5, and "--output=x" is found by the part
  // before its equals sign.
  const char* argv[] = {"trv07", "run", "--copies", "2", "--output=x", "--", "--copies"};
  EXPECT_EQ(cli::position_of(7, argv, "--copies"), 2);
  EXPECT_EQ(cli::position_of(7, argv, "--output"), 4);
  EXPECT_EQ(cli::position_of(7, argv, "--db"), cli::Problems::kAfterLine);
}
