#include "push/sim_login.hpp"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "config/credentials.hpp"
#include "support/test_keyring.hpp"

namespace kelvaro::push_test {

using namespace std::chrono_literals;

model::Result<void> save_test_credentials(const std::string& username, const std::string& password) {
    // CTest runs several of these tests at once against one keyring. A save
    // replaces the entry's other items, and two saves at the same moment can
    // find an item the other one has just deleted; the next attempt sees a
    // settled keyring.
    model::Result<void> saved;
    for (int attempt = 0; attempt < 3; ++attempt) {
        saved = config::save_credentials(username, password, TEST_STORE_DEADLINE);
        if (saved) return saved;
    }
    return saved;
}

bool SimWithLogin::start(std::vector<std::string> extra_args) {
    if (!kelvaro::test::test_keyring_available()) {
        // GTEST_SKIP returns from the function it is in, so it goes in a lambda.
        [] { GTEST_SKIP() << "run through scripts/with-test-keyring: the login reads the keyring"; }();
        return false;
    }
    password_file_ = std::filesystem::temp_directory_path() /
                     ("kelvaro-sim-pw-" + std::to_string(::getpid()) + "-" +
                      std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::ofstream(password_file_) << SIM_PASSWORD << "\n";
    std::vector<std::string> args{"--user", SIM_USER, "--password-file", password_file_.string()};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    sim_.emplace(args);
    if (auto saved = save_test_credentials(SIM_USER, SIM_PASSWORD); !saved) {
        ADD_FAILURE() << "saving the simulator's credentials: " << saved.error().render();
        return false;
    }
    return true;
}

void SimWithLogin::stop() { sim_.reset(); }

SimWithLogin::~SimWithLogin() {
    stop();
    if (!password_file_.empty()) std::filesystem::remove(password_file_);
}

config::Config SimWithLogin::config(std::optional<std::string> account, bool allow_live) const {
    config::Config config;
    config.broker.base_url = sim_->base_url() + "//";
    config.account.id = std::move(account);
    config.account.allow_live = allow_live;
    return config;
}

std::size_t SimWithLogin::requests_to(const std::string& path) const {
    std::size_t count = 0;
    for (const auto& request : sim_->record_of("http"))
        if (request.value("path", "") == path) ++count;
    return count;
}

std::vector<std::string> SimWithLogin::request_lines() const {
    std::vector<std::string> lines;
    for (const auto& request : sim_->record_of("http"))
        lines.push_back(request.value("method", "") + " " + request.value("path", ""));
    return lines;
}

dxtrade::SessionTimings quick_session_timings() {
    dxtrade::SessionTimings timings;
    timings.handshake = {.collect = 3s, .settle = 200ms, .read_timeout = 100ms, .connect_timeout = 5s};
    timings.pause_before_drain = 50ms;
    timings.drain = 300ms;
    timings.drain_read_timeout = 50ms;
    timings.after_settings_frame = 50ms;
    timings.request_timeout = 5s;
    timings.store_deadline = TEST_STORE_DEADLINE;
    return timings;
}

}  // namespace kelvaro::push_test
