#include "app/session/connect_progress_line.hpp"

#include <array>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/session/connect_table.hpp"

namespace kelvaro::app {
namespace {

constexpr std::array<std::string_view, 10> kSpinnerFrames{"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};

// "Connecting to dxTrade", or "Reconnecting to dxTrade (attempt 2)" while the
// program reconnects by itself.
std::string connect_doing(const App& app) {
    const std::string_view label = broker_label(app.config.broker.broker_type);
    if (app.reconnect.active) return fmt::format("Reconnecting to {} (attempt {})", label, app.reconnect.attempt);
    return fmt::format("Connecting to {}", label);
}

// Takes every step that arrived; true when there was one.
bool take_steps(App& app, std::string_view doing) {
    ConnectProgressView& view = app.connect_progress;
    bool stepped = false;
    while (view.steps) {
        auto step = view.steps->try_recv();
        if (!step) break;
        view.current = std::move(*step);
        app.log(connect_step_text(doing, *view.current));
        stepped = true;
    }
    return stepped;
}

}  // namespace

model::ConnectProgress begin_connect_progress(ConnectProgressView& view) {
    auto [sender, receiver] = model::make_channel<ConnectStep>();
    view = ConnectProgressView{.steps = std::move(receiver), .started = std::chrono::steady_clock::now()};
    return [sender = std::move(sender)](std::string_view step, int index, int count) {
        // The connect thread goes on whatever happens here: a receiver that
        // is gone (the attempt was abandoned) or a failed allocation only
        // loses the display of this step.
        try {
            (void)sender.send(ConnectStep{std::string(step), index, count});
        } catch (...) {
        }
    };
}

std::string connect_step_text(std::string_view doing, const ConnectStep& step) {
    return fmt::format("{}: {} ({}/{})", doing, step.name, step.index, step.count);
}

std::string_view spinner_frame(std::chrono::steady_clock::duration elapsed) {
    const auto turns = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 100;
    return kSpinnerFrames[static_cast<std::size_t>(turns < 0 ? 0 : turns) % kSpinnerFrames.size()];
}

void show_connect_progress(App& app) {
    ConnectProgressView& view = app.connect_progress;
    if (!app.connecting) {
        if (view.steps || view.current) view = {};
        return;
    }
    const std::string doing = connect_doing(app);
    const bool stepped = take_steps(app, doing);
    if (!view.current) return;
    if (!stepped && app.status_message != view.shown) return;
    view.shown = fmt::format("{} {}", connect_step_text(doing, *view.current),
                             spinner_frame(std::chrono::steady_clock::now() - view.started));
    // Not set_status: the spinner's turns stay out of the message log.
    app.status_message = view.shown;
}

}  // namespace kelvaro::app
