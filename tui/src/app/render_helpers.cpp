// The small helpers that the screen and the key handlers share.
#include <algorithm>
#include <array>

#include "app/render.hpp"
#include "app/render_text.hpp"

namespace kelvaro::app {

std::string_view program_version() { return std::string_view{KELVARO_VERSION}; }

namespace {

// The start of a span of `wanted` cells centred in [start, start + available),
// or `start` when it does not fit.
std::uint16_t centred_start(std::uint16_t start, std::uint16_t available, std::uint16_t wanted) {
    if (available < wanted) return start;
    return static_cast<std::uint16_t>(start + (available - wanted) / 2);
}

}  // namespace

ui::Rect popup_rect(std::uint16_t width, std::uint16_t height, ui::Rect area) {
    return ui::Rect{
        .x = centred_start(area.x, area.width, width),
        .y = centred_start(area.y, area.height, height),
        .width = std::min(width, area.width),
        .height = std::min(height, area.height),
    };
}

std::pair<std::string, ui::Color> fmt_colored(std::optional<double> value) {
    if (!value) return {"--", ui::Color::DarkGray};
    // A NaN fails the comparison and is shown red like a loss.
    const ui::Color color = *value >= 0.0 ? ui::Color::Green : ui::Color::Red;
    return {two_decimals(*value), color};
}

std::string fmt(std::optional<double> value) { return value ? two_decimals(*value) : std::string("--"); }

bool is_final_status(const std::optional<std::string>& status) {
    static constexpr std::array<std::string_view, 6> final_statuses{
        "FILLED", "COMPLETED", "CANCELLED", "CANCELED", "REJECTED", "EXPIRED",
    };
    if (!status) return false;
    return std::ranges::find(final_statuses, std::string_view(*status)) != final_statuses.end();
}

}  // namespace kelvaro::app
