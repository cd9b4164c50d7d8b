// The "[state]" trace lines and their switch, observed from a child process
// because the switch is read once per process.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/subprocess.hpp"
#include "support/test_paths.hpp"

namespace kelvaro {
namespace {

// The environment is built from scratch with only PATH, so a KELVARO_DEBUG set in the test runner
// cannot leak into the probe; the variable is added only when a value is given.
test::ProcessResult run_probe(std::vector<std::string> args, std::optional<std::string> debug_value) {
    std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
    if (debug_value) env.push_back("KELVARO_DEBUG=" + *debug_value);
    // The probe binary is put first, as the program to run, ahead of any mode arguments.
    args.insert(args.begin(), test::state_trace_probe());
    return test::run_process(args, env);
}

TEST(StateTrace, EveryLineWhenTheSwitchIsSetEvenToEmptyText) {
    const std::string expected =
        "[state] ACCOUNT_METRICS accountId=\"A\" current=None matches=true\n"
        "[state] Metrics values: equity=Some(100.0) bp=Some(50.5) openPl=None dayRpl=None\n"
        "[state] INSTRUMENT sym=Some(\"AAPL\") additionalFields=Some({\"k\": \"v\"})\n"
        "[state] ACCOUNTS: old_current=None new_current=Some(\"A\") available=2\n"
        "[state] Account changed — metrics_cached=true\n"
        "[state] Applying 1 buffered positions for account A\n"
        "[state] Applying 1 buffered orders for account A\n"
        "[state] ACCOUNT_SWITCHED: old=Some(\"A\") new=Z\n"
        "[state] ACCOUNT_SWITCHED: account Z not found in accounts list\n"
        "[state] ACCOUNT_SWITCHED: old=Some(\"A\") new=B\n"
        "[state] Switched to account B, same=false, metrics_cached=false\n"
        "[state] PRICE_UPDATE symbol=AAPL bid=Some(1.5) ask=Some(1.25) last=None\n"
        "[state] SHORT_LOCATE_DESTINATIONS: [\"L1\", \"L2\"]\n"
        "[state] SHORT_LOCATE_UPDATE: id=9 symbol=GME status=Quoted\n"
        "[state] ORDER_REJECTION: code=c symbol=AAPL reason=r\n"
        "[state] DEFAULT_ROUTES: {\"A\": {\"STOCK\": \"SMART\"}}\n"
        "[state] USER_SETTINGS: 2 keys\n";
    // The switch depends on whether the variable is set, not on its text, so an empty value and
    // "1" must both produce the full trace on stderr, in the same order.
    for (const char* value : {"", "1"}) {
        auto result = run_probe({}, value);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.err, expected) << "KELVARO_DEBUG=" << value;
    }
}

TEST(StateTrace, SilentWhenUnsetOrNotValidText) {
    // Both an unset variable and a value that is not valid text must leave stderr empty.
    for (std::optional<std::string> value : {std::optional<std::string>{}, std::optional<std::string>{"\xff\xfe"}}) {
        auto result = run_probe({}, value);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.err, "");
    }
}

TEST(StateTrace, SwitchIsReadOnceAndNeverChanges) {
    // In switch mode the probe prints the switch state twice; with the variable unset, both reads
    // must say off.
    auto result = run_probe({"switch"}, std::nullopt);
    EXPECT_EQ(result.out, "off off\n");
}

}  // namespace
}  // namespace kelvaro
