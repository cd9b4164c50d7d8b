#pragma once
// A thin owner of one ncurses SCREEN on standard output: every ncurses call
// of the backend goes through here. Opening it puts the terminal into raw
// mode (no echo, no CR translation) and the alternate screen with the cursor
// hidden; close() (and the destructor) leave both again.

#include <memory>
#include <string_view>

#include "model/error.hpp"
#include "ui/rect.hpp"

struct screen;  // ncurses' SCREEN

namespace kelvaro::ui {

class NcursesScreen {
public:
    static model::Result<NcursesScreen> open();

    // Leaves raw mode and the alternate screen, shows the cursor; idempotent.
    void close() { screen_.reset(); }

    Rect size() const;
    void resize(std::uint16_t rows, std::uint16_t columns);
    // Number of colours (0 when the terminal has none); the terminal's
    // default colours are available as -1.
    int colors() const { return colors_; }
    int color_pairs() const;
    bool init_pair(short pair, short foreground, short background);

    // Puts one grapheme (UTF-8) at (x, y); control characters and text that
    // ncurses refuses are shown as "?".
    void put(std::uint16_t x, std::uint16_t y, std::string_view grapheme, bool bold, short pair);
    // The next refresh repaints the whole screen.
    void invalidate();
    // Sends the differences to the terminal.
    model::Result<void> refresh();

private:
    struct Closer {
        void operator()(::screen* screen) const;
    };
    using Owned = std::unique_ptr<::screen, Closer>;

    NcursesScreen(Owned screen, int colors) : screen_(std::move(screen)), colors_(colors) {}

    Owned screen_;
    int colors_ = 0;
};

}  // namespace kelvaro::ui
