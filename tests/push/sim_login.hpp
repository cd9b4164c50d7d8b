#pragma once
// The simulator started with a user and password of its own, and the same
// credentials saved in the private test keyring, so that a whole DXtrade
// login can run against it. Tests that use it skip outside the test keyring.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "dxtrade/session_open.hpp"
#include "push/dxtrade_sim.hpp"

namespace kelvaro::push_test {

inline constexpr const char* SIM_USER = "trader";
inline constexpr const char* SIM_PASSWORD = "sim-secret";

class SimWithLogin {
public:
    // Starts the simulator with `extra_args` (fault switches) and saves its
    // credentials in the keyring. Returns false, having skipped the test when
    // no test keyring runs or failed it when the keyring refused the
    // credentials; the caller then ends the test body at once.
    [[nodiscard]] bool start(std::vector<std::string> extra_args = {});
    ~SimWithLogin();
    // Stops the simulator; it closes its push connections first.
    void stop();

    DxTradeSim& sim() { return *sim_; }
    const DxTradeSim& sim() const { return *sim_; }
    // A configuration for the simulator: its base URL with trailing slashes
    // (the login must remove them), an optional account and allow_live.
    config::Config config(std::optional<std::string> account = std::nullopt, bool allow_live = false) const;

    // Requests the simulator recorded for one raw path (query included).
    std::size_t requests_to(const std::string& path) const;
    // The recorded HTTP requests as "METHOD /path?query".
    std::vector<std::string> request_lines() const;

private:
    std::filesystem::path password_file_;
    std::optional<DxTradeSim> sim_;
};

// The keyring's deadline in tests: a loaded machine (sanitizer builds on two
// cores) can keep the keyring daemon waiting for seconds.
inline constexpr std::chrono::milliseconds TEST_STORE_DEADLINE{30'000};

// Saves the keyring's user name and password, trying again when a test
// running at the same time changed the same entries.
model::Result<void> save_test_credentials(const std::string& username, const std::string& password);

// Session timings short enough for tests; the sequence stays the same.
dxtrade::SessionTimings quick_session_timings();

}  // namespace kelvaro::push_test
