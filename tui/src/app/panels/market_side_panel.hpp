#pragma once
// Where the market panels go. At kSidePanelMinWidth columns and more the
// depth ladder (above) and the time & sales (below) share a side panel at the
// right of the tables: the tables band is split across, the tables keep every
// column in the narrower space. Narrower screens show them as popups (keys
// `o` and `t`, market_popups.hpp); the main screen is then unchanged.

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/buffer.hpp"
#include "ui/rect.hpp"

namespace kelvaro::app {

struct App;

inline constexpr std::uint16_t kSidePanelMinWidth = 140;
// The panel's width: 30 % of the screen, between these bounds.
inline constexpr std::uint16_t kSidePanelNarrowest = 46;
inline constexpr std::uint16_t kSidePanelWidest = 64;

bool side_panel_fits(std::uint16_t screen_width);

struct SidePanelSplit {
    ui::Rect tables;
    ui::Rect panel;
};
// Splits the tables band of a screen `screen_width` wide (side_panel_fits).
SidePanelSplit split_side_panel(ui::Rect band, std::uint16_t screen_width);

// Draws the ladder above the time & sales into `panel`.
void render_market_side_panel(ui::Buffer& buffer, ui::Rect panel, const App& app);

// True when a market panel is drawn on a screen `screen_width` wide: the side
// panel, or either popup.
bool market_panels_on_screen(const App& app, std::uint16_t screen_width);

// " Depth AAPL ", with " — delayed" for a delayed quote and " — not live"
// while the link or the market-data feed is not live (as the tables say it).
std::string market_panel_title(std::string_view name, const App& app, std::string_view after_symbol = "");

}  // namespace kelvaro::app
