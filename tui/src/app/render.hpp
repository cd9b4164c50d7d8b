#pragma once
// Drawing the whole screen from the App, and the helpers the key handlers share.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/records.hpp"
#include "ui/buffer.hpp"
#include "ui/rect.hpp"
#include "ui/style.hpp"

namespace kelvaro::app {

struct App;
struct SessionOrder;

// The program's version text, "X.Y.Z (shortsha)".
std::string_view program_version();

// Draws one screen. Only the two table states may change.
void render(ui::Buffer& buffer, ui::Rect area, App& app);

ui::Rect popup_rect(std::uint16_t width, std::uint16_t height, ui::Rect area);
std::pair<std::string, ui::Color> fmt_colored(std::optional<double> value);
std::string fmt(std::optional<double> value);
// Copies of the session orders, newest first (transactionTime, else issueTime, else "").
std::vector<model::Order> sorted_orders(const std::map<std::string, SessionOrder>& session_orders);
// FILLED, COMPLETED, CANCELLED, CANCELED, REJECTED, EXPIRED.
bool is_final_status(const std::optional<std::string>& status);
// Realized P&L per order key, first in, first out, over the given orders.
std::map<std::string, double> realized_pnl(const std::vector<model::Order>& orders_oldest_first);

}  // namespace kelvaro::app
