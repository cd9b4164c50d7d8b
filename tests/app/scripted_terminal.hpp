#pragma once
// A terminal for the main loop that answers from a script: a size, and one
// poll answer per turn. When the script runs out, poll fails, so a loop that
// does not end on its own cannot hang a test.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ui/terminal.hpp"

namespace kelvaro::app::testing {

class ScriptedTerminal : public ui::Terminal {
public:
    using PollAnswer = model::Result<std::optional<ui::KeyEvent>>;

    ui::Rect area{0, 0, 100, 30};
    std::deque<ui::Rect> next_areas;  // answered one per call before `area`
    std::optional<model::Error> size_error;
    std::optional<model::Error> draw_error;
    std::deque<PollAnswer> polls;
    std::vector<std::vector<std::string>> frames;  // the text of every drawn buffer
    std::vector<ui::Rect> frame_areas;
    std::vector<std::chrono::milliseconds> poll_timeouts;
    // Answers the polls after the script; without it they fail.
    std::function<PollAnswer()> after_script;

    model::Result<ui::Rect> size() override {
        if (size_error) return std::unexpected(*size_error);
        if (!next_areas.empty()) {
            area = next_areas.front();
            next_areas.pop_front();
        }
        return area;
    }
    model::Result<void> draw(const ui::Buffer& buffer) override {
        if (draw_error) return std::unexpected(*draw_error);
        frames.push_back(buffer.lines());
        frame_areas.push_back(buffer.area());
        return {};
    }
    model::Result<std::optional<ui::KeyEvent>> poll_key(std::chrono::milliseconds timeout) override {
        poll_timeouts.push_back(timeout);
        if (polls.empty()) {
            if (after_script) return after_script();
            return std::unexpected(model::Error::io("script exhausted"));
        }
        PollAnswer answer = std::move(polls.front());
        polls.pop_front();
        return answer;
    }
};

}  // namespace kelvaro::app::testing
