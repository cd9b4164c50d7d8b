#pragma once
// Market data for the panel tests: the trading App of render_fixture.hpp
// (AAPL active, bid 189.50 / ask 189.60) with a ten-level book a side in
// IBKR's one-row-per-venue form, own working orders at two levels and one
// off the ladder, and thirty prints over five minutes; plus the helpers that
// compare a region of the screen, text and styles, with a golden copy.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "model/broker.hpp"
#include "render_fixture.hpp"
#include "scripted_broker.hpp"

namespace kelvaro::app::market_test {

inline constexpr std::int64_t kPrintsStart = 1'714'572'000'000;  // 2024-05-01T14:00:00.000Z

inline model::DepthLevel venue_row(double price, std::int64_t size, std::string venue) {
    return model::DepthLevel{.price = price, .size = size, .exchanges = {{std::move(venue), size}}};
}

// Ten levels a side; the first three of each side quoted by two venues (two rows).
inline model::event::Depth aapl_depth() {
    constexpr std::array<std::int64_t, 10> ask_sizes{900, 300, 120, 450, 200, 800, 150, 600, 50, 1000};
    constexpr std::array<std::int64_t, 10> bid_sizes{400, 200, 700, 100, 350, 250, 500, 90, 1200, 60};
    model::event::Depth depth{.symbol = "AAPL", .bids = {}, .asks = {}};
    for (int i = 0; i < 10; ++i) {
        const double ask = 189.60 + i * 0.01;
        const double bid = 189.50 - i * 0.01;
        if (i < 3) {
            depth.asks.push_back(venue_row(ask, ask_sizes[i] - 100, "NSDQ"));
            depth.asks.push_back(venue_row(ask, 100, "ARCA"));
            depth.bids.push_back(venue_row(bid, bid_sizes[i] - 50, "BATS"));
            depth.bids.push_back(venue_row(bid, 50, "IEX"));
        } else {
            depth.asks.push_back(venue_row(ask, ask_sizes[i], "NSDQ"));
            depth.bids.push_back(venue_row(bid, bid_sizes[i], "EDGX"));
        }
    }
    return depth;
}

// Thirty prints, one every ten seconds from 14:00:00, against the quote
// 189.50 / 189.60: at the ask, between, at the bid, above the ask, below the bid.
inline std::vector<model::event::TimeAndSale> aapl_prints() {
    constexpr std::array<double, 30> prices{
        189.30, 189.32, 189.35, 189.33, 189.38, 189.42, 189.40, 189.45, 189.50, 189.48,
        189.52, 189.55, 189.53, 189.58, 189.60, 189.62, 189.59, 189.57, 189.61, 189.64,
        189.66, 189.63, 189.60, 189.58, 189.55, 189.57, 189.60, 189.62, 189.58, 189.60,
    };
    constexpr std::array<const char*, 4> exchanges{"NSDQ", "ARCA", "BATS", ""};
    std::vector<model::event::TimeAndSale> prints;
    for (int i = 0; i < 30; ++i) {
        prints.push_back(model::event::TimeAndSale{
            .symbol = "AAPL",
            .exchange = exchanges[static_cast<std::size_t>(i % 4)],
            .time = kPrintsStart + i * 10'000LL + i * 7,
            .price = prices[static_cast<std::size_t>(i)],
            .size = i % 5 == 4 ? 0.5 : 100.0 * (i % 7 + 1),
        });
    }
    return prints;
}

// The trading App with the book, the prints and three own working AAPL orders.
inline App market_app() {
    App app = render_test::trading_app();
    app.state.apply(aapl_depth());
    for (model::event::TimeAndSale& print : aapl_prints()) app.state.apply(std::move(print));
    render_test::add_orders(app, {
                                     render_test::working("m1", "AAPL", "BUY", 5, 189.45, "2024-05-01T14:06:00.000Z"),
                                     render_test::working("m2", "AAPL", "SELL", 3, 189.62, "2024-05-01T14:06:01.000Z"),
                                     render_test::working("m3", "AAPL", "BUY", 10, 180.00, "2024-05-01T14:06:02.000Z"),
                                 });
    return app;
}

// The broker double of scripted_broker.hpp, without instrument info unless
// a test scripts it.
class MarketBroker : public app::testing::MockBroker {
public:
    MarketBroker() {
        ON_CALL(*this, get_instrument_info)
            .WillByDefault(::testing::Return(std::unexpected(model::Error::http("no instrument in tests"))));
    }
};

// An App connected to a fresh MarketBroker, repeat guard off (keys come faster than a person's).
struct MarketConnected {
    std::shared_ptr<::testing::NiceMock<MarketBroker>> broker = std::make_shared<::testing::NiceMock<MarketBroker>>();
    App app;

    MarketConnected() {
        app.handle = broker;
        app.broker_name = "scripted";
        app.state.current_account = model::Account{};
        app.state.current_account->id = "ACC1";
        app.state.current_account->paper_money = true;
        app.state.accounts = {*app.state.current_account};
        app.config.tui.repeat_guard_ms = 0;
    }
};

inline ui::KeyEvent letter_key(char32_t c, std::uint8_t modifiers = ui::NoModifier) {
    return {ui::KeyCode::character(c), modifiers};
}
inline ui::KeyEvent named_key(ui::Key key) { return {ui::KeyCode::named(key), ui::NoModifier}; }

// The trading App without any market data for AAPL.
inline App empty_market_app() { return render_test::trading_app(); }

// A cell's look as one character, for golden style maps:
//   .  default          d dark grey     a grey       w white      W white bold
//   g  green            G green bold    r red        R red bold
//   y  yellow           Y yellow bold   c cyan       C cyan bold
//   #  black on green, bold (best bid)  %  black on red, bold (best ask)
//   ?  any other look
inline char look_char(const ui::Cell& cell) {
    using ui::Color;
    if (cell.bg == Color::Green && cell.fg == Color::Black && cell.bold) return '#';
    if (cell.bg == Color::Red && cell.fg == Color::Black && cell.bold) return '%';
    if (cell.bg != Color::Reset) return '?';
    static const std::map<std::pair<Color, bool>, char> kChars{
        {{Color::Reset, false}, '.'}, {{Color::DarkGray, false}, 'd'}, {{Color::Gray, false}, 'a'},
        {{Color::White, false}, 'w'}, {{Color::White, true}, 'W'},    {{Color::Green, false}, 'g'},
        {{Color::Green, true}, 'G'},  {{Color::Red, false}, 'r'},     {{Color::Red, true}, 'R'},
        {{Color::Yellow, false}, 'y'}, {{Color::Yellow, true}, 'Y'},  {{Color::Cyan, false}, 'c'},
        {{Color::Cyan, true}, 'C'},
    };
    const auto found = kChars.find({cell.fg, cell.bold});
    return found == kChars.end() ? '?' : found->second;
}

// The text of the region [left, right) x [top, top + rows), one string per row.
inline std::vector<std::string> region_text(const render_test::Screen& screen, std::uint16_t left, std::uint16_t right,
                                            std::uint16_t top, std::uint16_t rows) {
    std::vector<std::string> lines;
    for (std::uint16_t y = top; y < top + rows; ++y) lines.push_back(screen.text(y, left, right));
    return lines;
}

// The looks of the same region, one character a cell (look_char).
inline std::vector<std::string> region_looks(const render_test::Screen& screen, std::uint16_t left,
                                             std::uint16_t right, std::uint16_t top, std::uint16_t rows) {
    std::vector<std::string> lines;
    for (std::uint16_t y = top; y < top + rows; ++y) {
        std::string row;
        for (std::uint16_t x = left; x < right; ++x) row += look_char(screen.cell(x, y));
        lines.push_back(row);
    }
    return lines;
}

// Compares with a golden copy; on a difference prints the actual rows ready to paste.
inline void expect_golden(const std::vector<std::string>& actual, const std::vector<std::string>& expected,
                          const std::string& what) {
    EXPECT_EQ(actual, expected) << what;
    if (actual == expected) return;
    std::string dump = "golden " + what + ":\n";
    for (const std::string& row : actual) dump += fmt::format("        \"{}\",\n", row);
    std::fputs(dump.c_str(), stderr);
}

}  // namespace kelvaro::app::market_test
