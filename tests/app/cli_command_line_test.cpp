// The command line of the built program: help, version and usage errors.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "app/screen/render.hpp"
#include "startup_test_support.hpp"

namespace kelvaro::app::startup_test {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Both spellings run the built program as a child; the help text must go to standard output only,
// with nothing written to standard error.
TEST(CommandLine, HelpListsTheOptionsAndEndsWithStatusZero) {
    for (const char* flag : {"-h", "--help"}) {
        auto result = run_tui({flag}, child_env());
        EXPECT_EQ(result.exit_status, 0) << flag;
        EXPECT_EQ(result.err, "") << flag;
        EXPECT_THAT(result.out, HasSubstr("Kelvaro Trader TUI")) << flag;
        EXPECT_THAT(result.out, HasSubstr("kelvaro-tui")) << flag;
        // MatchesRegex must match the whole output, so the leading and trailing .* let the
        // option's line sit anywhere in it, and the \n ties the description to the end of that
        // line.
        EXPECT_THAT(result.out, MatchesRegex(".*-c,--config CONFIG +Path to config file\n.*")) << flag;
        EXPECT_THAT(result.out,
                    MatchesRegex(".*--debug-log DEBUG_LOG +Write debug logs to this file \\(overrides config "
                                 "tui\\.debug_log\\)\n.*"))
            << flag;
        EXPECT_THAT(result.out, HasSubstr("-V,--version")) << flag;
    }
}

TEST(CommandLine, VersionPrintsTheProgramVersionAndEndsWithStatusZero) {
    // The expected form is three dot-separated numbers, then a lowercase hex hash or the word
    // unknown in parentheses; the child must print exactly that string plus a newline.
    EXPECT_THAT(std::string(program_version()), MatchesRegex("[0-9]+\\.[0-9]+\\.[0-9]+ \\(([0-9a-f]+|unknown)\\)"));
    for (const char* flag : {"-V", "--version"}) {
        auto result = run_tui({flag}, child_env());
        EXPECT_EQ(result.exit_status, 0) << flag;
        EXPECT_EQ(result.out, std::string(program_version()) + "\n") << flag;
    }
}

TEST(CommandLine, UsageErrorsEndWithStatusTwoBeforeAnythingElse) {
    // An unknown option, two options missing their value, and a stray extra argument.
    const std::vector<std::string> cases[] = {
        {"--bogus"},
        {"--config"},
        {"--debug-log"},
        {"-c", "a.toml", "stray"},
    };
    TempDir home;  // no configuration in it: getting that far would be status 1
    for (const auto& args : cases) {
        auto result = run_tui(args, child_env({"HOME=" + home.path().string()}));
        // The first argument labels the case in a failure message.
        EXPECT_EQ(result.exit_status, 2) << args[0];
        EXPECT_EQ(result.out, "") << args[0];
        EXPECT_NE(result.err, "") << args[0];
        // Without "Config error" in the output, the program is shown to have stopped while reading
        // its arguments, before it looked for a configuration in the empty home.
        EXPECT_THAT(result.err, ::testing::Not(HasSubstr("Config error"))) << args[0];
    }
}

}  // namespace
}  // namespace kelvaro::app::startup_test
