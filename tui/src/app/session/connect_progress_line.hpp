#pragma once
// The connect's progress on the status line. The adapter's connect runs on
// the connect thread and reports each step it reaches
// (model/connect_progress.hpp); the steps come to the main loop through a
// channel, and each frame shows the latest with a spinner:
//
//     Connecting to dxTrade: push connection (2/4) ⠋
//     Reconnecting to IBKR (attempt 3): snapshot (3/3) ⠹
//
// Each step goes to the message log once; the spinner's turns do not. When
// something else writes the status line meanwhile (a refused key), that text
// stays until the next step arrives.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "model/channel.hpp"
#include "model/connect_progress.hpp"

namespace kelvaro::app {

struct App;

struct ConnectStep {
    std::string name;
    int index = 0;
    int count = 0;
};

struct ConnectProgressView {
    std::optional<model::Receiver<ConnectStep>> steps;
    std::optional<ConnectStep> current;
    std::string shown;  // the status text last written, spinner included
    std::chrono::steady_clock::time_point started{};
};

// A fresh channel for one connect attempt: its receiving end goes into
// `view`, and the callback returned (for the connect thread) sends into it.
// The callback never throws.
model::ConnectProgress begin_connect_progress(ConnectProgressView& view);

// "Connecting to dxTrade: push connection (2/4)" — `doing` is the part
// before the colon.
std::string connect_step_text(std::string_view doing, const ConnectStep& step);

// One of ten braille frames, turning every 100 ms of `elapsed`.
std::string_view spinner_frame(std::chrono::steady_clock::duration elapsed);

// Per frame, after the connect result was taken: shows the latest step, or
// forgets the display once no connect runs.
void show_connect_progress(App& app);

}  // namespace kelvaro::app
