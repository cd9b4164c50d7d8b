#pragma once
// Turns the raw bytes that a terminal sends for key presses into KeyEvents.
//
// The decoder is pure: the caller says when bytes arrived, so whether an Esc
// stands alone or starts Alt+key or an escape sequence depends only on the
// time stamps it is given. An Esc followed by more input within the escape
// delay (in the same read or a later one) belongs to that input; an Esc with
// nothing after it for the escape delay is the Esc key. A bracketed paste
// (ESC[200~ … ESC[201~) becomes one Key::Paste event with the text, however
// many reads it spans.

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "ui/key.hpp"

namespace kelvaro::ui {

inline constexpr std::chrono::milliseconds ESCAPE_DELAY{40};

class KeyDecoder {
public:
    using Clock = std::chrono::steady_clock;

    explicit KeyDecoder(std::chrono::milliseconds escape_delay = ESCAPE_DELAY) : delay_(escape_delay) {}

    // Adds bytes that arrived at `now`. Incomplete input that had already
    // waited out the escape delay is settled before the new bytes join.
    void feed(std::string_view bytes, Clock::time_point now);

    // The next key, if one is complete at `now`.
    std::optional<KeyEvent> next(Clock::time_point now);

    // When the incomplete input settles by itself; nullopt when nothing waits.
    std::optional<Clock::time_point> deadline() const;

private:
    void settle_if_due(Clock::time_point now);
    // Decodes as much of `pending_` as is complete; with `final` set, no more
    // bytes will join, so incomplete input is decided now.
    void decode(bool final);
    std::size_t take_paste(std::string_view in);

    std::chrono::milliseconds delay_;
    std::string pending_;
    Clock::time_point pending_since_{};  // arrival of the newest pending bytes
    std::deque<KeyEvent> ready_;
    bool in_paste_ = false;
    std::string paste_;
};

}  // namespace kelvaro::ui
