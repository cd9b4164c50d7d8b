#pragma once
// What the main loop needs of a terminal. The ncurses backend implements it;
// tests use a scripted one.

#include <chrono>
#include <optional>

#include "model/error.hpp"
#include "ui/buffer.hpp"
#include "ui/key.hpp"
#include "ui/rect.hpp"

namespace kelvaro::ui {

class Terminal {
public:
    virtual ~Terminal() = default;
    // The current size as a rectangle at (0, 0).
    virtual model::Result<Rect> size() = 0;
    // Shows the buffer, sending only what changed since the last draw.
    virtual model::Result<void> draw(const Buffer& buffer) = 0;
    // Waits at most `timeout` for one key press; nullopt when none arrived.
    virtual model::Result<std::optional<KeyEvent>> poll_key(std::chrono::milliseconds timeout) = 0;
};

}  // namespace kelvaro::ui
