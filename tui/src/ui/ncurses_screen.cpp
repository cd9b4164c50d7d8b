#include "ui/ncurses_screen.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include <ncursesw/curses.h>

namespace kelvaro::ui {
namespace {

// ncurses spells its attribute constants and a few functions as macros with
// C casts; they are used only in these helpers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
attr_t bold_attribute(bool bold) { return bold ? A_BOLD : A_NORMAL; }
int screen_rows() { return LINES; }
int screen_columns() { return COLS; }
#pragma GCC diagnostic pop

constexpr wchar_t REPLACEMENT = L'?';

// Decodes one UTF-8 grapheme into at most `capacity` - 1 wide characters
// (the last place is the terminator). Malformed bytes and control characters
// become "?" so that nothing the buffer holds can steer the terminal.
void to_wide(std::string_view text, wchar_t* out, std::size_t capacity) {
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < text.size() && count + 1 < capacity) {
        auto lead = static_cast<std::uint8_t>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
        char32_t code = 0;
        if (length == 0 || i + length > text.size()) {
            code = REPLACEMENT;
            length = 1;
        } else {
            code = length == 1 ? lead : (lead & (0x7fu >> length));
            for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3fu);
        }
        bool control = code < 0x20 || (code >= 0x7f && code < 0xa0);
        out[count++] = control ? REPLACEMENT : static_cast<wchar_t>(code);
        i += length;
    }
    if (count == 0) out[count++] = L' ';
    out[count] = L'\0';
}

}  // namespace

void NcursesScreen::Closer::operator()(::screen* screen) const {
    set_term(screen);
    endwin();
    delscreen(screen);
}

model::Result<NcursesScreen> NcursesScreen::open() {
    SCREEN* raw_screen = newterm(nullptr, stdout, stdin);
    if (raw_screen == nullptr) {
        const char* type = std::getenv("TERM");
        return std::unexpected(model::Error::io(
            std::string("cannot open the terminal of type ") + (type != nullptr ? type : "(TERM not set)")));
    }
    Owned owned(raw_screen);
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, FALSE);  // keys are decoded by us, from raw bytes
    meta(stdscr, TRUE);
    typeahead(-1);  // never cut a screen update short because keys are waiting
    leaveok(stdscr, TRUE);
    curs_set(0);
    int colors = 0;
    if (has_colors() && start_color() == OK) {
        use_default_colors();
        colors = COLORS;
    }
    NcursesScreen result(std::move(owned), colors);
    result.invalidate();
    wclear(stdscr);
    if (auto shown = result.refresh(); !shown) return std::unexpected(shown.error());
    return result;
}

Rect NcursesScreen::size() const {
    return Rect{0, 0, static_cast<std::uint16_t>(screen_columns()), static_cast<std::uint16_t>(screen_rows())};
}

void NcursesScreen::resize(std::uint16_t rows, std::uint16_t columns) {
    resize_term(rows, columns);
    invalidate();
}

int NcursesScreen::color_pairs() const { return COLOR_PAIRS; }

bool NcursesScreen::init_pair(short pair, short foreground, short background) {
    return ::init_pair(pair, foreground, background) == OK;
}

void NcursesScreen::put(std::uint16_t x, std::uint16_t y, std::string_view grapheme, bool bold, short pair) {
    wchar_t wide[CCHARW_MAX + 1];
    to_wide(grapheme, wide, CCHARW_MAX + 1);
    cchar_t cell;
    if (setcchar(&cell, wide, bold_attribute(bold), pair, nullptr) != OK) {
        const wchar_t replacement[] = {REPLACEMENT, L'\0'};
        setcchar(&cell, replacement, bold_attribute(bold), pair, nullptr);
    }
    mvwadd_wch(stdscr, y, x, &cell);  // ERR at the bottom-right corner is expected: the cell is still set
}

void NcursesScreen::invalidate() { clearok(curscr, TRUE); }

model::Result<void> NcursesScreen::refresh() {
    if (wnoutrefresh(stdscr) == ERR || doupdate() == ERR)
        return std::unexpected(model::Error::io("failed to update the screen"));
    return {};
}

}  // namespace kelvaro::ui
