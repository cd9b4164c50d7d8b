/*
 * Draws the market depth ladder of the active symbol, either in a bordered panel or in a popup
 * with a help row. Below a sparkline and a header, the asks run from the farthest down to the best
 * above a spread row, and the bids run from the best outward. Each level shows the trader's own
 * working orders at its price, its size as text and as a bar scaled to the largest shown size, and
 * its venues when the width allows. Own orders come from the session's working list, filtered to
 * the symbol and to a positive, finite limit price.
 */
#include "app/panels/depth_ladder_view.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/draw/render_bands.hpp"
#include "app/draw/render_text.hpp"
#include "app/market/market_feeds.hpp"
#include "app/market/market_text.hpp"
#include "app/orders/order_list.hpp"
#include "app/panels/market_side_panel.hpp"
#include "app/panels/sparkline_view.hpp"
#include "model/market_book.hpp"

namespace kelvaro::app {
namespace {

using model::BookSide;
using model::DepthLevel;
using ui::Color;
using ui::Span;

// Column widths of a level row: " own price size bar venues".
constexpr std::uint16_t kOwnWidth = 6;
constexpr std::uint16_t kPriceWidth = 9;
constexpr std::uint16_t kSizeWidth = 7;
constexpr std::uint16_t kVenuesWidth = 12;
// The inner width from which the venues column shows.
constexpr std::uint16_t kVenuesFromWidth = 56;
constexpr std::uint16_t kPopupWidest = 60;
constexpr std::uint16_t kPopupHelpRows = 1;
// Rows besides the levels: sparkline, header, spread.
constexpr std::uint16_t kLadderFixedRows = 3;

// Block characters from empty up to seven eighths wide, indexed by the eighths left over after the
// full blocks of a bar.
constexpr std::array<std::string_view, 8> kEighths{"", "▏", "▎", "▍", "▌", "▋", "▊", "▉"};

struct LadderLayout {
    std::uint16_t bar = 0;
    std::uint16_t venues = 0;
};

// kFixed counts the leading space, the own, price and size columns and the space after each:
// 1+6+1+9+1+7+1 = 26. Example: width 60 leaves 34, the venues take 12 plus a space, and the bar
// gets 21. Width 40 leaves 14, and the bar gets 13.
LadderLayout ladder_layout(std::uint16_t width) {
    constexpr std::uint32_t kFixed = 1 + kOwnWidth + 1 + kPriceWidth + 1 + kSizeWidth + 1;
    LadderLayout layout;
    std::uint32_t rest = width > kFixed ? width - kFixed : 0;
    if (width >= kVenuesFromWidth) {
        layout.venues = kVenuesWidth;
        // From width 56, rest is at least 30, so taking the venues' 13 columns cannot wrap.
        rest -= kVenuesWidth + 1;
    } else if (rest > 0) {
        --rest;  // the longest bar stops one column short of the border
    }
    layout.bar = static_cast<std::uint16_t>(rest);
    return layout;
}

std::string right_aligned(std::string_view text, std::size_t width) {
    const std::size_t count = char_count(text);
    // Text as wide as the column or wider is returned whole, not cut.
    return count >= width ? std::string(text) : std::string(width - count, ' ') + std::string(text);
}

Color book_side_color(BookSide side) { return side == BookSide::Bid ? Color::Green : Color::Red; }

// Own working orders at one level.
struct LevelMarks {
    double buy = 0.0;
    double sell = 0.0;
};

std::string own_text(const LevelMarks& marks) {
    // When both sides have orders, the × is dropped.
    if (marks.buy > 0.0 && marks.sell > 0.0)
        return fmt::format("B{} S{}", print_size_text(marks.buy), print_size_text(marks.sell));
    if (marks.buy > 0.0) return "B×" + print_size_text(marks.buy);
    if (marks.sell > 0.0) return "S×" + print_size_text(marks.sell);
    return "";
}

// The venues of a level in their order, "+n" for those that do not fit.
std::string venues_text(const DepthLevel& level, std::size_t width) {
    // A venue with an empty name is skipped. The "+n" count includes every venue from the first
    // one that does not fit, empty ones too.
    std::string text;
    for (std::size_t i = 0; i < level.exchanges.size(); ++i) {
        const std::string& venue = level.exchanges[i].first;
        if (venue.empty()) continue;
        const std::size_t left_after = level.exchanges.size() - i - 1;
        const std::size_t room_for_more = left_after > 0 ? 4 : 0;  // " +99"
        const std::size_t needed = char_count(text) + (text.empty() ? 0 : 1) + char_count(venue);
        // Example: width 12 with A, BB, CCC, DDDD. "A BB CCC" needs 8 plus the 4 kept, which fits.
        // DDDD, the last, needs 13, which does not, so the text ends "A BB CCC +1".
        if (needed + room_for_more > width) {
            text += fmt::format("{}+{}", text.empty() ? "" : " ", level.exchanges.size() - i);
            break;
        }
        if (!text.empty()) text += ' ';
        text += venue;
    }
    return text;
}

struct LevelRow {
    const DepthLevel* level = nullptr;
    BookSide side = BookSide::Bid;
    bool best = false;
    LevelMarks marks;
};

ui::Line level_line(const LevelRow& row, std::int64_t largest, const LadderLayout& layout) {
    const DepthLevel& level = *row.level;
    const Color color = book_side_color(row.side);
    // Only the best ask and the best bid get the bold inverted price and the bold size.
    const ui::Style price_style = row.best ? ui::bold(ui::on(Color::Black, color)) : ui::fg(color);
    const ui::Style size_style = row.best ? ui::bold(ui::fg(Color::White)) : ui::fg(Color::White);
    std::vector<Span> spans{
        {" ", {}},
        {right_aligned(own_text(row.marks), kOwnWidth), ui::bold(ui::fg(Color::Yellow))},
        {" ", {}},
        {right_aligned(market_price_text(level.price), kPriceWidth), price_style},
        {" ", {}},
        {right_aligned(level_size_text(level.size), kSizeWidth), size_style},
        {" ", {}},
        {pad_right(depth_bar(level.size, largest, layout.bar), layout.bar), ui::fg(color)},
    };
    if (layout.venues > 0) {
        // Appended, not " " + text: g++ 12 at -O3 cannot see the bound of
        // that concatenation's memcpy and warns.
        std::string venues(1, ' ');
        venues.append(venues_text(level, layout.venues));
        spans.push_back({std::move(venues), ui::fg(Color::DarkGray)});
    }
    return ui::Line(std::move(spans));
}

// The column names, and how many own orders have no level on screen (the
// venues need no name: NSDQ, ARCA… say what they are).
ui::Line ladder_header_line(std::size_t elsewhere) {
    const ui::Style style = ui::bold(ui::fg(Color::Yellow));
    // The spaces and widths match level_line's columns, so each name sits over its column.
    std::string text = fmt::format(" {} {} {}", right_aligned("Own", kOwnWidth), right_aligned("Price", kPriceWidth),
                                   right_aligned("Size", kSizeWidth));
    std::vector<Span> spans{{std::move(text), style}};
    if (elsewhere > 0) spans.push_back({fmt::format("  +{} own elsewhere", elsewhere), ui::fg(Color::Yellow)});
    return ui::Line(std::move(spans));
}

ui::Line spread_line(const std::vector<DepthLevel>& bids, const std::vector<DepthLevel>& asks) {
    // The indent skips the leading space, the own column and its gap (8 columns), so the text
    // starts under the prices.
    const std::string indent(1 + kOwnWidth + 1, ' ');
    const ui::Style label = ui::fg(Color::DarkGray);
    if (bids.empty()) return ui::Line(indent + "no bids", label);
    if (asks.empty()) return ui::Line(indent + "no asks", label);
    // The front level of each side is taken as its best price, as draw_ladder also assumes.
    const double bid = bids.front().price;
    const double ask = asks.front().price;
    // The spread in the precision of the prices it lies between.
    const bool cents = shows_cents(bid) && shows_cents(ask);
    const std::string spread = cents ? fmt::format("{:.2f}", ask - bid) : fmt::format("{:.4f}", ask - bid);
    return ui::Line(std::vector<Span>{
        {indent + "spread ", label},
        {spread, ui::bold(ui::fg(Color::White))},
        {"  mid ", label},
        {market_price_text((bid + ask) / 2.0), ui::fg(Color::White)},
    });
}

std::string no_depth_text(const App& app) {
    if (!app.active_symbol) return kNoActiveSymbolText;
    if (depth_unavailable(app, *app.active_symbol)) return "  no depth for this broker";
    return "  no depth yet";
}

// Adds each own order to the level of its price among those shown; the
// count of orders whose price has no level on screen.
std::size_t mark_own_orders(const std::vector<OwnOrder>& own, std::vector<LevelRow>& rows) {
    std::size_t elsewhere = 0;
    for (const OwnOrder& order : own) {
        const auto found = std::find_if(rows.begin(), rows.end(), [&](const LevelRow& row) {
            return model::same_price(row.level->price, order.price);
        });
        if (found == rows.end()) {
            ++elsewhere;
        } else {
            (order.buy ? found->marks.buy : found->marks.sell) += order.quantity;
        }
    }
    return elsewhere;
}

// The ladder inside `inner`, leaving `bottom_rows` rows at the bottom free.
void draw_ladder(ui::Buffer& buffer, ui::Rect inner, const App& app, std::uint16_t bottom_rows) {
    if (inner.empty()) return;
    draw_line(buffer, row_of(inner, 0), sparkline_row(app, inner.width));
    const std::uint16_t usable =
        inner.height > bottom_rows ? static_cast<std::uint16_t>(inner.height - bottom_rows) : std::uint16_t{0};
    const model::MarketBook* book = nullptr;
    if (app.active_symbol) {
        const auto found = app.state.books.find(*app.active_symbol);
        if (found != app.state.books.end() && !found->second.empty()) book = &found->second;
    }
    if (book == nullptr) {
        draw_line(buffer, row_of(inner, 1), ui::Line(no_depth_text(app), ui::fg(Color::Gray)));
        return;
    }
    // Each level row pairs with one on the other side, plus three fixed rows. Example: 13 usable
    // rows give (13-3)/2 = 5 levels per side.
    const std::size_t room = usable > kLadderFixedRows ? (usable - kLadderFixedRows) / 2U : 0U;
    const std::size_t per_side = std::min(room, model::MarketBook::kMaxLevels);
    const std::size_t asks = std::min(per_side, book->asks().size());
    const std::size_t bids = std::min(per_side, book->bids().size());

    // Asks from the farthest shown down to the best, then the bids from the best.
    std::vector<LevelRow> rows;
    rows.reserve(asks + bids);
    // Counting down places the farthest shown ask first and the best, index 0, last, next to the
    // spread.
    for (std::size_t i = asks; i-- > 0;) rows.push_back({&book->asks()[i], BookSide::Ask, i == 0, {}});
    for (std::size_t i = 0; i < bids; ++i) rows.push_back({&book->bids()[i], BookSide::Bid, i == 0, {}});
    const std::size_t elsewhere = mark_own_orders(own_working_orders(app, *app.active_symbol), rows);
    std::int64_t largest = 0;
    // One largest over both sides keeps bid and ask bars on the same scale.
    for (const LevelRow& row : rows) largest = std::max(largest, row.level->size);

    const LadderLayout layout = ladder_layout(inner.width);
    draw_line(buffer, row_of(inner, 1), ladder_header_line(elsewhere));
    // The asks end just above the spread row, whose place does not depend on
    // how many asks there are.
    const std::size_t spread_row = 2 + per_side;
    for (std::size_t i = 0; i < asks; ++i)
        draw_line(buffer, row_of(inner, spread_row - asks + i), level_line(rows[i], largest, layout));
    draw_line(buffer, row_of(inner, spread_row), spread_line(book->bids(), book->asks()));
    for (std::size_t i = 0; i < bids; ++i)
        draw_line(buffer, row_of(inner, spread_row + 1 + i), level_line(rows[asks + i], largest, layout));
}

}  // namespace

std::string depth_bar(std::int64_t size, std::int64_t largest, std::uint16_t width) {
    if (size <= 0 || largest <= 0 || width == 0) return "";
    // Capping the share at 1 keeps a size above `largest` within the width.
    const double share = std::min(1.0, static_cast<double>(size) / static_cast<double>(largest));
    // Counted in eighths of a column, with at least one so that any positive size shows. Example:
    // size 30 of 120 over width 10 gives 0.25 × 80 = 20 eighths, which is two full blocks and a
    // half block.
    const auto eighths = std::max<std::int64_t>(1, std::llround(share * width * 8.0));
    std::string bar;
    for (std::int64_t i = 0; i < eighths / 8; ++i) bar += "█";
    bar += kEighths[static_cast<std::size_t>(eighths % 8)];
    return bar;
}

std::vector<OwnOrder> own_working_orders(const App& app, const std::string& symbol) {
    std::vector<OwnOrder> own;
    for (const model::Order* working : app.session_orders.working()) {
        const model::Order& order = *working;
        // An order with no instrument compares unequal and is skipped.
        if (order.instrument != symbol) continue;
        if (!order.limitPrice || !std::isfinite(*order.limitPrice) || *order.limitPrice <= 0.0) continue;
        const double remaining = order.remainingQuantity.value_or(0.0);
        // The remaining quantity is used when it is positive, else the absolute order quantity, so
        // an order that reports no remaining count still marks its full size.
        const double quantity = remaining > 0.0 ? remaining : std::fabs(order.quantity.value_or(0.0));
        // Only the exact side "BUY" counts as a buy; any other side is marked as a sell.
        own.push_back({.price = *order.limitPrice, .buy = order.side == "BUY", .quantity = quantity});
    }
    return own;
}

void render_depth_ladder_panel(ui::Buffer& buffer, ui::Rect area, const App& app) {
    ui::Block{.border_style = ui::fg(Color::Gray), .title = market_panel_title("Depth", app)}.render(buffer, area);
    // The panel keeps no rows free below the ladder.
    draw_ladder(buffer, ui::Block::inner(area), app, 0);
}

void render_depth_ladder_popup(ui::Buffer& buffer, ui::Rect area, const App& app) {
    // Four columns and two rows are kept from the area's edges when there are that many. The popup
    // is at most 60 columns wide and as tall as the full panel plus the help row.
    const std::uint16_t room = area.width >= 4 ? static_cast<std::uint16_t>(area.width - 4) : area.width;
    const std::uint16_t tall = area.height >= 2 ? static_cast<std::uint16_t>(area.height - 2) : area.height;
    const ui::Rect rect = popup_rect(std::min(room, kPopupWidest),
                                     std::min<std::uint16_t>(tall, kLadderPanelFullHeight + kPopupHelpRows), area);
    const ui::Rect inner = popup_frame(buffer, rect, market_panel_title("Depth", app));
    if (inner.empty()) return;
    draw_ladder(buffer, inner, app, kPopupHelpRows);
    // The help text takes the last inner row, which draw_ladder left free through kPopupHelpRows.
    draw_line(buffer, row_of(inner, inner.height - 1U),
              ui::Line(" o/Esc:close  t:time & sales  ↑↓:symbol", ui::fg(Color::Gray)));
}

}  // namespace kelvaro::app
