// Frame times of the screen thread while a broker call hangs: a hotkey sends
// an order to a broker whose answer takes 20 s; meanwhile the loop prepares
// and draws a 120x40 frame every refresh (100 ms) and a key moves the
// selection every second. Prints p50, p99 and max of the frame times.
//
// Usage: kelvaro_frame_while_hung [SECONDS]   (default 30)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "app/frame_steps.hpp"
#include "app/main_keys.hpp"
#include "app/screen/render.hpp"
#include "app/session/connection.hpp"
#include "model/broker.hpp"
#include "ui/buffer.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Every order takes 20 s; everything else answers at once.
class SlowBroker final : public kelvaro::model::BrokerHandle {
public:
    // Blocks whichever thread calls it for 20 s, then answers with a working order.
    kelvaro::model::Result<std::string> place_order(const kelvaro::model::KeyContext&, const std::string&,
                                                    const std::string&, double, const std::string&,
                                                    std::optional<double>, std::optional<double>, const std::string&,
                                                    std::optional<std::string>, std::optional<std::string>) const override {
        std::this_thread::sleep_for(20s);
        return std::string(R"({"orderId":1,"status":"WORKING"})");
    }
    kelvaro::model::Result<std::string> cancel_order(const std::string&, const std::string&) const override {
        return std::string("ok");
    }
    kelvaro::model::Result<std::string> close_position(const kelvaro::model::KeyContext&, const std::string&,
                                                       const std::string&) const override {
        return std::string("ok");
    }
    kelvaro::model::Result<std::vector<kelvaro::model::SymbolSuggest>> search_symbol(const std::string&) const override {
        return std::vector<kelvaro::model::SymbolSuggest>{};
    }
    kelvaro::model::Result<kelvaro::model::Instrument> get_instrument_info(const std::string&) const override {
        return kelvaro::model::Instrument{};
    }
    kelvaro::model::Result<void> switch_account(const std::string&) const override { return {}; }
    std::string broker_name() const override { return "slow"; }
};

// Takes the vector by value, so sorting leaves the caller's samples in order. The index truncates
// p times (n - 1): with 101 frames, p 0.99 gives 99.0, so index 99, and p 0.5 gives index 50.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    return values[index];
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kelvaro;
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    app::App app;
    app.handle = std::make_shared<SlowBroker>();
    app.broker_name = "slow";
    app.config.tui.repeat_guard_ms = 0;
    if (!app.worker.start_thread()) return 1;
    // Fifty positions of 10 units each get a quote keyed by their symbol, at bid 10.0 and ask
    // 10.1. This gives "j" rows to move through and gives the buy hotkey a price.
    for (int i = 0; i < 50; ++i) {
        model::Position position;
        position.symbol = "SYM" + std::to_string(i);
        position.quantity = 10.0;
        position.uid = "P" + std::to_string(i);
        app.state.positions.push_back(position);
        model::PriceQuote quote;
        quote.symbol = *position.symbol;
        quote.bid = 10.0;
        quote.ask = 10.1;
        app.state.quotes[quote.symbol] = quote;
    }
    // The Shift+! key on the next line is sent with SYM0 as the active symbol, and its result is
    // discarded. The frames below are measured while the slow broker holds that order.
    app.active_symbol = "SYM0";
    (void)app::normal_key(app, ui::KeyEvent{ui::KeyCode::character(U'!'), ui::Shift});

    // One 120x40 buffer is reused for every frame, so each measurement covers prepare_frame and
    // render over the same area.
    ui::Buffer buffer(ui::Rect{0, 0, 120, 40});
    std::vector<double> frames_ms;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    int turn = 0;
    while (Clock::now() < end) {
        // Only prepare_frame, render and the occasional key fall inside the timed span; the 100 ms
        // sleep is outside it.
        const auto started = Clock::now();
        app::prepare_frame(app);
        app::render(buffer, buffer.area(), app);
        // Every tenth turn, about once a second at 100 ms per turn, a plain "j" moves the
        // selection.
        if (++turn % 10 == 0) (void)app::normal_key(app, ui::KeyEvent{ui::KeyCode::character(U'j'), 0});
        frames_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        std::this_thread::sleep_for(100ms);
    }
    std::printf("frames while an order hangs: %zu over %d s; p50 %.3f ms, p99 %.3f ms, max %.3f ms (target p99 <= 50 ms)\n",
                frames_ms.size(), seconds, percentile(frames_ms, 0.5), percentile(frames_ms, 0.99),
                *std::max_element(frames_ms.begin(), frames_ms.end()));
    // stop is given only 10 ms. stdout is flushed by hand because _Exit below does not flush stdio
    // buffers.
    app.worker.stop(10ms);
    std::fflush(stdout);
    std::_Exit(0);  // the hung order is left behind, as quit leaves it
}
