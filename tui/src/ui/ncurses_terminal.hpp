#pragma once
// The terminal backend on ncursesw: the screen on standard output, keys from
// standard input.
//
// Opening it sets a UTF-8 locale, saves the terminal settings, enters raw
// mode and the alternate screen and hides the cursor; the destructor undoes
// all of it (a crash does too, see terminal_restore.hpp). While it is open,
// core trace lines for a standard error that is a terminal are held and
// printed after the terminal is restored.
//
// Drawing copies the changed rows of our cell buffer into the ncurses screen;
// ncurses then sends only the differences. Keys are read as raw bytes and
// decoded by our own decoder, not by ncurses.

#include <termios.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>

#include "model/error.hpp"
#include "ui/buffer.hpp"
#include "ui/key_decoder.hpp"
#include "ui/ncurses_screen.hpp"
#include "ui/terminal.hpp"
#include "ui/terminal_input.hpp"

namespace kelvaro::ui {

class NcursesTerminal final : public Terminal {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    static model::Result<std::unique_ptr<NcursesTerminal>> open(
        std::chrono::milliseconds escape_delay = ESCAPE_DELAY);

    NcursesTerminal(Passkey, NcursesScreen screen, const termios& saved, std::chrono::milliseconds escape_delay);
    NcursesTerminal(const NcursesTerminal&) = delete;
    NcursesTerminal& operator=(const NcursesTerminal&) = delete;
    ~NcursesTerminal() override;

    // Follows window size changes: a new size is taken up here and the next
    // draw repaints the whole screen.
    model::Result<Rect> size() override;
    model::Result<void> draw(const Buffer& buffer) override;
    model::Result<std::optional<KeyEvent>> poll_key(std::chrono::milliseconds timeout) override;

private:
    bool row_changed(const Buffer& buffer, std::uint16_t y, Rect area) const;
    void remember_row(const Buffer& buffer, std::uint16_t y, Rect area);
    void draw_row(const Buffer& buffer, std::uint16_t y, Rect area);
    short color_pair(const Cell& cell, bool& bold);

    NcursesScreen screen_;
    termios saved_;
    TerminalInput input_;
    Rect size_;
    std::optional<Buffer> previous_;  // the last frame drawn; absent when a full repaint is due
    // Colour pair of each (foreground, background) palette index plus one,
    // allocated on first use; 0 means not allocated yet.
    std::array<short, 17 * 17> pairs_{};
    short next_pair_ = 1;
};

}  // namespace kelvaro::ui
