#include "ui/ncurses_terminal.hpp"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <string_view>

#include "model/trace.hpp"
#include "ui/terminal_colors.hpp"
#include "ui/terminal_restore.hpp"

namespace kelvaro::ui {
namespace {

bool is_utf8_codeset() {
    std::string_view codeset = ::nl_langinfo(CODESET);
    return codeset == "UTF-8" || codeset == "utf8" || codeset == "UTF8" || codeset == "utf-8";
}

// The user's locale when it is UTF-8, else C.UTF-8: the screen is drawn in UTF-8.
void use_utf8_locale() {
    std::setlocale(LC_ALL, "");
    if (!is_utf8_codeset()) std::setlocale(LC_ALL, "C.UTF-8");
}

std::optional<Rect> window_size(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return std::nullopt;
    return Rect{0, 0, size.ws_col, size.ws_row};
}

}  // namespace

model::Result<std::unique_ptr<NcursesTerminal>> NcursesTerminal::open(std::chrono::milliseconds escape_delay) {
    if (::isatty(STDIN_FILENO) == 0 || ::isatty(STDOUT_FILENO) == 0)
        return std::unexpected(model::Error::io("standard input and output must be a terminal"));
    use_utf8_locale();
    termios saved{};
    if (::tcgetattr(STDOUT_FILENO, &saved) != 0) return std::unexpected(model::error_from_errno(errno));
    // Armed before ncurses changes anything, so that a crash in between restores too.
    arm_terminal_restore(STDOUT_FILENO, saved);
    auto screen = NcursesScreen::open();
    if (!screen) {
        disarm_terminal_restore();  // the failed screen has already put everything back
        return std::unexpected(screen.error());
    }
    model::begin_holding_trace_lines();
    return std::make_unique<NcursesTerminal>(Passkey{}, std::move(*screen), saved, escape_delay);
}

NcursesTerminal::NcursesTerminal(Passkey, NcursesScreen screen, const termios& saved,
                                 std::chrono::milliseconds escape_delay)
    : screen_(std::move(screen)), saved_(saved), input_(STDIN_FILENO, escape_delay), size_(screen_.size()) {
    // Bracketed paste: pasted text arrives marked, so it can never be taken
    // for typed keys (a pasted "!!!" must not fire three hotkeys).
    std::fputs("\x1b[?2004h", stdout);
    std::fflush(stdout);
}

// Disarmed only once the terminal is back, so that a signal on the way out
// still finds something to restore (restoring twice does no harm).
NcursesTerminal::~NcursesTerminal() {
    std::fputs("\x1b[?2004l", stdout);
    std::fflush(stdout);
    screen_.close();
    ::tcsetattr(STDOUT_FILENO, TCSANOW, &saved_);
    std::fflush(stdout);
    disarm_terminal_restore();
    model::release_held_trace_lines();
}

model::Result<Rect> NcursesTerminal::size() {
    std::optional<Rect> current = window_size(STDOUT_FILENO);
    if (!current || *current == size_) return size_;
    screen_.resize(current->height, current->width);
    size_ = *current;
    previous_.reset();
    return size_;
}

model::Result<void> NcursesTerminal::draw(const Buffer& buffer) {
    Rect area = buffer.area().intersection(size_);
    bool repaint = !previous_ || previous_->area() != buffer.area();
    if (repaint) {
        screen_.invalidate();
        previous_ = buffer;
    }
    bool changed = repaint;
    for (std::uint16_t y = area.y; y < area.bottom(); ++y) {
        if (!repaint && !row_changed(buffer, y, area)) continue;
        draw_row(buffer, y, area);
        if (!repaint) remember_row(buffer, y, area);
        changed = true;
    }
    if (!changed) return {};  // an idle turn sends nothing and costs no system call
    return screen_.refresh();
}

bool NcursesTerminal::row_changed(const Buffer& buffer, std::uint16_t y, Rect area) const {
    for (std::uint16_t x = area.x; x < area.right(); ++x)
        if (buffer.at(x, y) != previous_->at(x, y)) return true;
    return false;
}

void NcursesTerminal::remember_row(const Buffer& buffer, std::uint16_t y, Rect area) {
    for (std::uint16_t x = area.x; x < area.right(); ++x) previous_->at(x, y) = buffer.at(x, y);
}

// A changed row is written whole, so that wide characters and the
// continuation cells they cover never get out of step.
void NcursesTerminal::draw_row(const Buffer& buffer, std::uint16_t y, Rect area) {
    std::uint32_t covered_until = area.x;  // first column not covered by an earlier wide character
    for (std::uint16_t x = area.x; x < area.right(); ++x) {
        const Cell& cell = buffer.at(x, y);
        if (cell.symbol.empty() && x < covered_until) continue;
        bool bold = cell.bold;
        short pair = color_pair(cell, bold);
        std::string_view symbol = cell.symbol.empty() ? std::string_view(" ") : std::string_view(cell.symbol);
        std::size_t width = std::max<std::size_t>(display_width(symbol), 1);
        if (x + width > area.right()) {  // a wide character cut by the edge
            symbol = " ";
            width = 1;
        }
        screen_.put(x, y, symbol, bold, pair);
        covered_until = x + static_cast<std::uint32_t>(width);
    }
}

// The colour pair of the cell's colours; sets `bold` where bold stands in for
// a bright colour. Pairs are made on first use; when the terminal has no
// more, the default pair 0 is used.
short NcursesTerminal::color_pair(const Cell& cell, bool& bold) {
    int colors = screen_.colors();
    if (colors == 0) return 0;
    TerminalColor foreground = foreground_color(cell.fg, colors);
    short background = background_color(cell.bg, colors);
    bold = bold || foreground.bold;
    if (foreground.index == DEFAULT_COLOR && background == DEFAULT_COLOR) return 0;
    short& pair = pairs_[static_cast<std::size_t>((foreground.index + 1) * 17 + (background + 1))];
    if (pair == 0 && next_pair_ < screen_.color_pairs() &&
        screen_.init_pair(next_pair_, foreground.index, background))
        pair = next_pair_++;
    return pair;
}

model::Result<std::optional<KeyEvent>> NcursesTerminal::poll_key(std::chrono::milliseconds timeout) {
    return input_.poll_key(timeout);
}

}  // namespace kelvaro::ui
