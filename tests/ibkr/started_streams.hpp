#pragma once
// A test fixture: the adapter connected to a fresh TWS simulator with short
// stream timers, its streams started and their events logged. The session
// is disconnected and the polling thread joined when the test ends.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ibkr/connect.hpp"
#include "model/broker.hpp"
#include "sim_session.hpp"

namespace kelvaro::ibkr_test {

class StartedStreams : public ::testing::Test {
protected:
    // Starts the simulator with `args`, connects and starts the streamer.
    void start(std::vector<std::string> args = {"--pnl-ms", "100"}) {
        sim.emplace(std::move(args));
        auto connected = ibkr::connect(config_for(*sim), fast_timings());
        ASSERT_TRUE(connected) << connected.error().render();
        session.emplace(std::move(*connected));
        auto started = std::move(*session->streamer).start();
        ASSERT_TRUE(started) << started.error().render();
        polling = std::move(started->thread);
        events.emplace(std::move(started->events));
    }

    // Disconnects (the streams end) and joins the polling thread.
    void stop() {
        if (session) (void)session->handle->disconnect();
        if (polling.joinable()) polling.join();
        session.reset();
    }

    ~StartedStreams() override { stop(); }

    const model::BrokerHandle& handle() const { return *session->handle; }

    // How many frames with this message id the simulator received.
    std::size_t frames_with_id(const std::string& id) const {
        std::size_t count = 0;
        for (const auto& frame : sim->frames()) count += frame.at(0) == id ? 1 : 0;
        return count;
    }

    std::optional<TwsSim> sim;
    std::optional<model::BrokerSession> session;
    std::thread polling;
    std::optional<EventLog> events;
};

}  // namespace kelvaro::ibkr_test
