// DXtrade's connect tells its steps to the progress callback, against the
// simulator: login, push connection, account switch, settling — each once, in
// order, and no further than the connect got.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dxtrade/connect.hpp"
#include "push/sim_login.hpp"

namespace kelvaro::push_test {
namespace {

struct ReportedStep {
    std::string name;
    int index = 0;
    int count = 0;
    bool operator==(const ReportedStep&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ReportedStep& step) {
    return out << step.name << " (" << step.index << "/" << step.count << ")";
}

struct StepsCase {
    const char* name;
    std::vector<std::string> faults;
    std::optional<std::string> account;
    bool connects;
    std::vector<ReportedStep> steps;
};

TEST(DxTradeConnectSteps, AreReportedInOrderAsFarAsTheConnectGets) {
    const std::vector<ReportedStep> all{
        {"login", 1, 4}, {"push connection", 2, 4}, {"account switch", 3, 4}, {"settling", 4, 4}};
    const std::vector<StepsCase> cases{
        {"the server's account", {}, std::nullopt, true, all},
        // A refused switch keeps the server's account; the connect still settles.
        {"refused switch", {"--switch-forbidden"}, "10245672", true, all},
        {"login refused", {"--login-refused"}, std::nullopt, false, {{"login", 1, 4}}},
    };
    for (const StepsCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimWithLogin sim;
        if (!sim.start(c.faults)) return;
        std::vector<ReportedStep> reported;
        testing::internal::CaptureStderr();  // the connect's trace lines
        auto session = dxtrade::connect(sim.config(c.account, true), quick_session_timings(),
                                        [&](std::string_view step, int index, int count) {
                                            reported.push_back(ReportedStep{std::string(step), index, count});
                                        });
        (void)testing::internal::GetCapturedStderr();
        EXPECT_EQ(session.has_value(), c.connects) << (session ? "" : session.error().render());
        EXPECT_EQ(reported, c.steps);
    }
}

}  // namespace
}  // namespace kelvaro::push_test
