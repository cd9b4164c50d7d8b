// Store failures seen from a process of its own (the keyring probe), whose
// D-Bus environment the test chooses: no bus, a bus without a Secret Service
// provider, and a provider that takes its name and then never answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <ostream>
#include <string>
#include <vector>

#include "keyring/child_process.hpp"
#include "keyring/keyring_gate.hpp"
#include "keyring/private_session.hpp"
#include "support/test_paths.hpp"

namespace kelvaro::keyring_test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string PROBE = test::probe_dir() + "/keyring_probe";
constexpr const char* NO_STORE_HINT =
    " — No keyring backend available. Make sure gnome-keyring-daemon is running and that kelvaro-tui was "
    "built with its Secret Service support (libsecret).";
// Far above any deadline used here: only a hang reaches it.
constexpr auto PROBE_LIMIT = 60s;
// Still far above the 1 s deadline of the hung-provider calls, but below
// D-Bus's own 25 s reply timeout: a call that the deadline does not
// interrupt cannot end in time by that timeout instead.
constexpr auto HUNG_PROBE_LIMIT = 20s;

std::vector<std::string> probe_args(const std::string& command, const std::string& deadline_ms) {
    if (command == "save") return {PROBE, "save", deadline_ms, "trader"};
    return {PROBE, "load", deadline_ms};
}

Finished run_probe(const std::string& command, const std::string& deadline_ms, const std::vector<std::string>& env,
                   const std::filesystem::path& output_prefix, std::chrono::seconds limit = PROBE_LIMIT) {
    auto done = run_to_end(probe_args(command, deadline_ms), env, output_prefix, limit, "probe-password");
    if (!done) ADD_FAILURE() << "keyring_probe " << command << " did not end within " << limit.count() << " s";
    return done.value_or(Finished{-1, "", ""});
}

enum class Bus { DeadSocket, NoAddressNoDisplay, WithoutProvider };

struct NoStoreCase {
    const char* name;
    Bus bus;
    std::string command;
    std::string expected_prefix;
};

void PrintTo(const NoStoreCase& no_store, std::ostream* out) { *out << no_store.name; }

class NoStoreTest : public ::testing::TestWithParam<NoStoreCase> {
protected:
    void SetUp() override {
        if (!keyring_tests_enabled()) GTEST_SKIP() << KEYRING_SKIP_REASON;
    }

    // A child environment without DISPLAY, so that D-Bus cannot autolaunch a
    // bus; its session bus is the given one.
    std::vector<std::string> env_for(Bus bus) {
        session_.emplace(PrivateSession::Provider::None);
        auto env = session_->env();
        if (bus == Bus::WithoutProvider) return env;
        std::erase_if(env, [](const std::string& item) { return item.starts_with("DBUS_SESSION_BUS_ADDRESS="); });
        if (bus == Bus::DeadSocket)
            env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + session_->file("no-bus-here").string());
        return env;
    }

    std::optional<PrivateSession> session_;
};

TEST_P(NoStoreTest, ReportsThatNoKeyringBackendIsAvailable) {
    const auto& param = GetParam();
    const auto env = env_for(param.bus);
    auto result = run_probe(param.command, "5000", env, session_->file("probe"));
    EXPECT_EQ(result.exit_status, 1) << result.err;
    EXPECT_THAT(result.out, StartsWith(param.expected_prefix));
    if (param.command == "load") {
        EXPECT_THAT(result.out, HasSubstr(std::string(NO_STORE_HINT) + "\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Buses, NoStoreTest,
    ::testing::Values(NoStoreCase{"DeadSocket", Bus::DeadSocket, "load", "Failed to load credentials: "},
                      NoStoreCase{"NoAddressNoDisplay", Bus::NoAddressNoDisplay, "load", "Failed to load credentials: "},
                      NoStoreCase{"BusWithoutProvider", Bus::WithoutProvider, "load", "Failed to load credentials: "},
                      NoStoreCase{"SaveOnDeadSocket", Bus::DeadSocket, "save", "Failed to save username to keyring: "}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

struct HungProviderCase {
    const char* name;
    std::string command;
    std::string expected;
};

void PrintTo(const HungProviderCase& hung, std::ostream* out) { *out << hung.name; }

class HungProviderTest : public ::testing::TestWithParam<HungProviderCase> {
protected:
    void SetUp() override {
        if (!keyring_tests_enabled()) GTEST_SKIP() << KEYRING_SKIP_REASON;
    }
};

TEST_P(HungProviderTest, CallEndsWithTheDeadlineError) {
    PrivateSession session(PrivateSession::Provider::Keyring);
    session.keyring_daemon()->send_signal(SIGSTOP);

    auto result = run_probe(GetParam().command, "1000", session.env(), session.file("probe"), HUNG_PROBE_LIMIT);
    EXPECT_EQ(result.exit_status, 1) << result.err;
    EXPECT_EQ(result.out, GetParam().expected + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Calls, HungProviderTest,
    ::testing::Values(HungProviderCase{"Load", "load",
                                       "Failed to load credentials: The keyring did not answer within 1 second"
                                       " — Check that your OS keyring service is running."},
                      HungProviderCase{"Save", "save",
                                       "Failed to save username to keyring: The keyring did not answer within 1 "
                                       "second"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace kelvaro::keyring_test
