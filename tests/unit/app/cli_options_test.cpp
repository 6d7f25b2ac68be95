/*
 * Exercises the console's argument parser and the shared help formatter. app::cli::parse returns
 * either Options or an error string. Terminal help is laid out by help_section within 80 columns,
 * and the manual page text by scdoc_section. The last two cases search the full help text for
 * every option, variable and section, and for the wording about an unset cloud URL.
 */
#include "app/cli_options.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/cli_help.hpp"

namespace {

// Each case gives the arguments, whether parsing succeeds, and which flags it sets. Help and
// version may be combined, but bundled short flags, =value forms, empty arguments and stray
// positionals are all rejected.
TEST(CliOptions, ParsesShortAndLongFlagsAndRejectsTheRest) {
  struct Case {
    std::vector<const char*> args;
    bool ok;
    bool help = false;
    bool version = false;
  };
  const Case cases[] = {
      {{}, true},
      {{"-h"}, true, true},
      {{"--help"}, true, true},
      {{"-V"}, true, false, true},
      {{"--version"}, true, false, true},
      {{"-V", "--help"}, true, true, true},
      {{"-v"}, false},  // lower case is not the version
      {{"--help=1"}, false},
      {{"-hV"}, false},
      {{""}, false},
      {{"--help", "extra"}, false},
  };
  for (const Case& c : cases) {
    const auto parsed = app::cli::parse(c.args);
    const auto* options = std::get_if<app::cli::Options>(&parsed);
    // The message shows the argument count and the first argument, which is enough to identify the
    // failing row.
    ASSERT_EQ(options != nullptr, c.ok) << c.args.size() << (c.args.empty() ? "" : c.args[0]);
    if (!options) continue;
    EXPECT_EQ(options->help, c.help);
    EXPECT_EQ(options->version, c.version);
  }
  // --context and --gateway take the following argument as their value.
  const auto named = app::cli::parse(std::vector<const char*>{"--context", "staging", "--gateway", "ws://h:1"});
  ASSERT_TRUE(std::holds_alternative<app::cli::Options>(named));
  EXPECT_EQ(std::get<app::cli::Options>(named).context, "staging");
  EXPECT_EQ(std::get<app::cli::Options>(named).gateway, "ws://h:1");
  // Either flag given last, with no value, fails with "<flag> needs a value".
  for (const char* flag : {"--context", "--gateway"}) {
    const auto missing = app::cli::parse(std::vector<const char*>{flag});
    ASSERT_TRUE(std::holds_alternative<std::string>(missing)) << flag;
    EXPECT_EQ(std::get<std::string>(missing), std::string(flag) + " needs a value");
  }
  // An unknown flag fails even after a valid one, and the error names it.
  const auto bad = app::cli::parse(std::vector<const char*>{"-h", "--bogus"});
  ASSERT_TRUE(std::holds_alternative<std::string>(bad));
  EXPECT_NE(std::get<std::string>(bad).find("--bogus"), std::string::npos);
}

// Six lines are expected: the heading, "-a" with its text wrapped onto a second line, "--bb", and
// the long term on its own line with its text below.
TEST(CliHelp, TermsLineUpAndTextsWrapWithinEightyColumns) {
  const common::cli::Entry entries[] = {
      {"-a", "one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen"},
      {"--bb", "short"},
      {"A_VERY_LONG_VARIABLE_NAME_INDEED", "goes below"},
  };
  const std::string text = common::cli::help_section("Things", entries);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 6u) << text;
  EXPECT_EQ(lines[0], "Things:");
  // A two-space indent, plus "--bb" (the widest term that fits), plus a two-space gap puts every
  // text at column 8.
  EXPECT_EQ(lines[1].substr(0, 8), "  -a    ");
  EXPECT_EQ(lines[2], "        fourteen fifteen") << "a wrapped text stays in its column";
  EXPECT_EQ(lines[3], "  --bb  short");
  EXPECT_EQ(lines[4], "  A_VERY_LONG_VARIABLE_NAME_INDEED") << "a term too wide keeps the column narrow";
  EXPECT_EQ(lines[5], "        goes below");
  for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
}

TEST(CliHelp, ScdocKeepsNamesLiteral) {
  // Bold terms and escaped asterisks, underscores and backslashes keep names like TUI_PORT literal
  // in scdoc, and each text line is indented with a tab.
  const common::cli::Entry entries[] = {{"TUI_PORT", "a *star*, a back\\slash and _under_"}};
  EXPECT_EQ(common::cli::scdoc_section("ENVIRONMENT", entries),
            "# ENVIRONMENT\n\n*TUI\\_PORT*\n\ta \\*star\\*, a back\\\\slash and \\_under\\_\n");
}

TEST(CliHelp, ConsoleHelpFitsEightyColumnsAndNamesEveryOption) {
  const std::string text = app::cli::help();
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // A file's path is as long as the machine makes it.
    if (line.find('/') == std::string::npos) {
      EXPECT_LE(line.size(), 80u) << line;
    }
  }
  for (const char* part : {"usage: tarnel-console", "-h, --help", "-V, --version", "--context NAME",
                           "--gateway URL", "TARNEL_CONTEXT", "config.toml",
                           "Environment:", "Files (on this machine):", "Exit status:", "man tarnel-console"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
}

// --help named a default address that the setup portal never used: unset, the option only says
// it is coming soon.
TEST(CliHelp, CloudUrlSaysWhatHappensWhenUnset) {
  // Joining words with single spaces lets the phrase match however the help text wraps.
  std::string text;
  std::istringstream words(app::cli::help());
  for (std::string word; words >> word;) text += word + " ";
  const auto at = text.find("TARNEL_CLOUD_URL");
  ASSERT_NE(at, std::string::npos);
  // Only the 200 characters after the variable name are searched, so the phrase must belong to
  // this entry.
  EXPECT_NE(text.substr(at, 200).find("unset, the option says it is coming soon"), std::string::npos)
      << text.substr(at, 200);
  EXPECT_EQ(text.find("api.tarnel.cloud"), std::string::npos);
}

}  // namespace
