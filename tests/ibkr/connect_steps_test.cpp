// IBKR's connect tells its steps to the progress callback, against the TWS
// simulator: handshake, accounts, snapshot — each once, in order, and no
// further than the connect got.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ibkr/connect.hpp"
#include "sim_session.hpp"

namespace kelvaro::ibkr {
namespace {

using ibkr_test::closed_port;
using ibkr_test::config_for;
using ibkr_test::fast_timings;
using ibkr_test::TwsSim;

// One call of the progress callback as a value; the defaulted == lets EXPECT_EQ compare whole
// vectors of steps.
struct IbkrStep {
    std::string name;
    int index = 0;
    int count = 0;
    bool operator==(const IbkrStep&) const = default;
};

// Lets gtest print a mismatched step readably, e.g. "accounts (2/3)".
std::ostream& operator<<(std::ostream& out, const IbkrStep& step) {
    return out << step.name << " (" << step.index << "/" << step.count << ")";
}

// setup edits a config built from the simulator, connects is the expected outcome, and steps is
// the exact list of callback calls expected.
struct IbkrStepsCase {
    const char* name;
    std::function<void(config::Config&)> setup;
    bool connects;
    std::vector<IbkrStep> steps;
};

// Each case lists the steps up to and including the one where the connect stopped. "live account
// refused" ends at accounts (2/3) and "nobody listening" ends at handshake (1/3), so a step is
// reported as it begins, even when it then fails.
TEST(IbkrConnectSteps, AreReportedInOrderAsFarAsTheConnectGets) {
    // One simulator serves all three cases; each case builds its own config from it.
    TwsSim sim;
    const std::vector<IbkrStepsCase> cases{
        {"paper account", [](config::Config&) {}, true, {{"handshake", 1, 3}, {"accounts", 2, 3}, {"snapshot", 3, 3}}},
        {"live account refused", [](config::Config& config) { config.account.id = "U7654321"; }, false,
         {{"handshake", 1, 3}, {"accounts", 2, 3}}},
        {"nobody listening",
         [](config::Config& config) { config.broker.gateway_address = "127.0.0.1:" + std::to_string(closed_port()); },
         false, {{"handshake", 1, 3}}},
    };
    for (const IbkrStepsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh config per case keeps one case's account id or address out of the next case.
        config::Config config = config_for(sim);
        c.setup(config);
        std::vector<IbkrStep> reported;
        // Captured only to keep the trace out of the test output; the text is thrown away right
        // after the connect.
        testing::internal::CaptureStderr();  // the connect's trace lines
        // Every call is appended, so a repeated, missing or reordered step shows up as a vector
        // mismatch.
        auto session = connect(config, fast_timings(), [&](std::string_view step, int index, int count) {
            reported.push_back(IbkrStep{std::string(step), index, count});
        });
        (void)testing::internal::GetCapturedStderr();
        EXPECT_EQ(session.has_value(), c.connects) << (session ? "" : session.error().render());
        EXPECT_EQ(reported, c.steps);
        // Only a successful session has a handle; closing it frees the simulator's connection
        // before the next case runs.
        if (session) {
            EXPECT_TRUE(session->handle->disconnect());
        }
    }
}

}  // namespace
}  // namespace kelvaro::ibkr
