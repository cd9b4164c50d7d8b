// IBKR quotes through the adapter, against the TWS simulator:
//
//   latency  from the moment the simulator is told to set a new bid (which
//            makes it write a tickPrice) to the Quote event with that bid on
//            the adapter's channel. The clock runs on this side and starts
//            just before the control command goes out, so every figure also
//            holds that local HTTP round trip. Target p99 <= 5 ms.
//   burst    the simulator sends 10,000 ticks per second for 10 s to the
//            subscription while the screen thread prepares and draws a
//            120x40 frame every 16 ms; prints the frame times (target <= 16 ms)
//            and the resident memory before, at the end of and 5 s after the
//            burst (target: no growth after it).
//
// Usage: kelvaro_ibkr_quotes [SAMPLES]   (default 220)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "../harness_ibkr/latency_figures.hpp"
#include "../harness_ibkr/tws_sim_child.hpp"
#include "../sim_script/sim_script.hpp"
#include "app/app.hpp"
#include "app/frame_steps.hpp"
#include "app/screen/render.hpp"
#include "app/session/connection.hpp"
#include "config/config.hpp"
#include "ibkr/connect.hpp"
#include "net/http_client.hpp"
#include "ui/buffer.hpp"

namespace kelvaro::bench {
namespace {

using Clock = std::chrono::steady_clock;
using model::Result;
using namespace std::chrono_literals;

Result<model::BrokerSession> connect_to(const TwsSimChild& sim) {
    config::Config config;
    config.broker.broker_type = config::BrokerType::Ibkr;
    config.broker.gateway_address = sim.address();
    return ibkr::connect(config);
}

bool is_bid(const model::BrokerEvent& event, double bid) {
    const auto* quote = std::get_if<model::event::Quote>(&event);
    return quote != nullptr && quote->quote.symbol == "AAPL" && quote->quote.bid == bid;
}

Result<std::vector<std::chrono::microseconds>> measure_latency(const TwsSimChild& sim, int count) {
    auto session = connect_to(sim);
    if (!session) return std::unexpected(session.error());
    auto started = std::move(*session->streamer).start();
    if (!started) return std::unexpected(started.error());
    started->thread.detach();
    if (auto subscribed = session->handle->subscribe_quotes({"AAPL"}); !subscribed)
        return std::unexpected(subscribed.error());
    const net::HttpClient http(net::HttpClientOptions{.timeout = std::chrono::seconds(10)});
    std::mt19937 random(20261217);
    std::uniform_int_distribution<int> pause_ms(0, 50);
    std::vector<std::chrono::microseconds> samples;
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
        const double bid = 100.0 + 0.01 * (i % 500);
        const auto start = Clock::now();
        if (auto sent = send_control(http, sim.control_url(),
                                fmt::format(R"({{"cmd":"quote","symbol":"AAPL","bid":{:.2f},"ask":{:.2f}}})", bid, bid + 0.02));
            !sent)
            return std::unexpected(sent.error());
        bool seen = false;
        while (!seen && Clock::now() - start < 5s) {
            auto event = started->events.recv_timeout(50ms);
            if (event && is_bid(*event, std::round(bid * 100) / 100)) seen = true;
        }
        if (!seen) return std::unexpected(model::Error::config(fmt::format("no quote with bid {:.2f}", bid)));
        samples.push_back(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start));
    }
    (void)session->handle->disconnect();
    return samples;
}

double milliseconds(std::chrono::microseconds value) {
    return std::chrono::duration<double, std::milli>(value).count();
}

double resident_mib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// Frames every 16 ms for `duration`; their times in ms.
std::vector<double> run_frames(app::App& app, ui::Buffer& buffer, std::chrono::seconds duration) {
    std::vector<double> frames;
    const auto end = Clock::now() + duration;
    while (Clock::now() < end) {
        const auto started = Clock::now();
        app::prepare_frame(app);
        app::render(buffer, buffer.area(), app);
        frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        std::this_thread::sleep_until(started + 16ms);
    }
    return frames;
}

Result<void> measure_burst(const TwsSimChild& sim) {
    auto session = connect_to(sim);
    if (!session) return std::unexpected(session.error());
    auto started = std::move(*session->streamer).start();
    if (!started) return std::unexpected(started.error());
    started->thread.detach();
    app::App app;
    app.state = std::move(session->state);
    app.handle = session->handle;
    app.broker_name = "ibkr";
    app.event_rx = std::move(started->events);
    app.active_symbol = "AAPL";
    if (auto subscribed = session->handle->subscribe_quotes({"AAPL"}); !subscribed)
        return std::unexpected(subscribed.error());
    ui::Buffer buffer(ui::Rect{0, 0, 120, 40});
    (void)run_frames(app, buffer, 2s);
    const double before = resident_mib();
    const net::HttpClient http(net::HttpClientOptions{.timeout = std::chrono::seconds(10)});
    if (auto sent = send_control(http, sim.control_url(), R"({"cmd":"burst","rate":10000,"seconds":10,"symbol":"AAPL"})"); !sent)
        return sent;
    const std::vector<double> frames = run_frames(app, buffer, 10s);
    const double at_end = resident_mib();
    (void)run_frames(app, buffer, 5s);
    const double after = resident_mib();
    std::printf("burst of 10000 ticks/s for 10 s: %zu frames; p50 %.3f ms, p99 %.3f ms, max %.3f ms (target <= 16 ms)\n",
                frames.size(), percentile(frames, 0.5), percentile(frames, 0.99),
                *std::max_element(frames.begin(), frames.end()));
    std::printf("resident memory: %.1f MiB before, %.1f MiB at the end, %.1f MiB 5 s later (target: no growth after)\n",
                before, at_end, after);
    (void)session->handle->disconnect();
    return {};
}

}  // namespace
}  // namespace kelvaro::bench

int main(int argc, char** argv) {
    using namespace kelvaro::bench;
    const int samples = argc > 1 ? std::max(std::atoi(argv[1]), 20) : 220;
    auto sim = TwsSimChild::start(sim_script(), {"--md-ms", "0", "--pnl-ms", "0"});
    if (!sim) {
        std::fprintf(stderr, "cannot start the simulator: %s\n", sim.error().render().c_str());
        return 1;
    }
    auto latency = measure_latency(**sim, samples);
    if (!latency) {
        std::fprintf(stderr, "latency run failed: %s\n", latency.error().render().c_str());
        return 1;
    }
    const LatencyFigures figures = latency_figures(*latency);
    std::printf("tickPrice to Quote event, %zu samples: p50 %.3f ms, p99 %.3f ms, max %.3f ms (target p99 <= 5 ms)\n",
                latency->size(), milliseconds(figures.p50), milliseconds(figures.p99), milliseconds(figures.max));
    std::fflush(stdout);
    auto burst = measure_burst(**sim);
    if (!burst) std::fprintf(stderr, "burst run failed: %s\n", burst.error().render().c_str());
    std::fflush(stdout);
    sim->reset();  // ends the simulator by its PID
    std::_Exit(burst ? 0 : 1);  // the adapter's detached stream threads are left behind
}
