#pragma once
// Fixtures for the screen tests: an App drawn into a cell buffer, a broker
// handle that only answers errors (so the App counts as connected), and
// builders for orders, positions and accounts.

#include <cstdint>
#include <expected>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/screen/render.hpp"
#include "model/broker.hpp"
#include "ui/buffer.hpp"

namespace kelvaro::app::render_test {

// A connected broker for drawing purposes: every operation fails.
class ErrorBroker final : public model::BrokerHandle {
public:
    explicit ErrorBroker(std::string name) : name_(std::move(name)) {}

    model::Result<std::string> place_order(const model::KeyContext&, const std::string&, const std::string&, double,
                                           const std::string&,
                                           std::optional<double>, std::optional<double>, const std::string&,
                                           std::optional<std::string>, std::optional<std::string>) const override {
        return refused();
    }
    model::Result<std::string> cancel_order(const std::string&, const std::string&) const override {
        return refused();
    }
    model::Result<std::string> close_position(const model::KeyContext&, const std::string&,
                                              const std::string&) const override {
        return refused();
    }
    model::Result<std::vector<model::SymbolSuggest>> search_symbol(const std::string&) const override {
        return refused();
    }
    model::Result<model::Instrument> get_instrument_info(const std::string&) const override { return refused(); }
    model::Result<void> switch_account(const std::string&) const override { return refused(); }
    std::string broker_name() const override { return name_; }

private:
    static std::unexpected<model::Error> refused() {
        return std::unexpected(model::Error::http("not available in screen tests"));
    }
    std::string name_;
};

inline void connect(App& app, const std::string& broker_name) {
    app.handle = std::make_shared<ErrorBroker>(broker_name);
    app.broker_name = broker_name;
}

// The App drawn once into a buffer of the given size.
class Screen {
public:
    Screen(App& app, std::uint16_t width, std::uint16_t height)
        : buffer_(ui::Rect{.x = 0, .y = 0, .width = width, .height = height}) {
        render(buffer_, buffer_.area(), app);
    }

    const ui::Buffer& buffer() const { return buffer_; }

    // Row `y` without its trailing spaces.
    std::string line(std::uint16_t y) const {
        std::string text = buffer_.row_text(y);
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }
    // `count` rows from `first`, each without trailing spaces.
    std::vector<std::string> lines(std::uint16_t first, std::uint16_t count) const {
        std::vector<std::string> rows;
        for (std::uint16_t y = first; y < first + count; ++y) rows.push_back(line(y));
        return rows;
    }
    std::vector<std::string> all_lines() const { return lines(0, buffer_.area().height); }

    // The column where `text` starts in row `y` (counted in cells), if it is there.
    std::optional<std::uint16_t> column_of(std::uint16_t y, std::string_view text) const {
        const ui::Rect area = buffer_.area();
        for (std::uint16_t x = 0; x < area.width; ++x) {
            std::string run;
            for (std::uint16_t k = x; k < area.width && run.size() < text.size(); ++k) run += buffer_.at(k, y).symbol;
            if (run.starts_with(text)) return x;
        }
        return std::nullopt;
    }
    // The cell at `offset` cells into the first occurrence of `text` in row `y`.
    const ui::Cell& cell_of(std::uint16_t y, std::string_view text, std::uint16_t offset = 0) const {
        const std::optional<std::uint16_t> x = column_of(y, text);
        if (!x) throw std::runtime_error("text not on row " + std::to_string(y) + ": " + std::string(text));
        return buffer_.at(static_cast<std::uint16_t>(*x + offset), y);
    }
    const ui::Cell& cell(std::uint16_t x, std::uint16_t y) const { return buffer_.at(x, y); }
    // The symbols of the cells [from, to) of row `y`.
    std::string text(std::uint16_t y, std::uint16_t from, std::uint16_t to) const {
        std::string run;
        for (std::uint16_t x = from; x < to; ++x) run += buffer_.at(x, y).symbol;
        return run;
    }

private:
    ui::Buffer buffer_;
};

// A cell's look, for comparing styles in one expression.
struct Look {
    ui::Color fg = ui::Color::Reset;
    ui::Color bg = ui::Color::Reset;
    bool bold = false;
    bool operator==(const Look&) const = default;
};
// Plain gray and white text, the two looks most cells have.
inline const Look grey{ui::Color::Gray};
inline const Look white{ui::Color::White};

inline Look look(const ui::Cell& cell) { return Look{cell.fg, cell.bg, cell.bold}; }
inline std::ostream& operator<<(std::ostream& out, const Look& l) {
    return out << "{fg " << static_cast<int>(l.fg) << ", bg " << static_cast<int>(l.bg) << ", bold " << l.bold << "}";
}

// A final (filled) order with one leg carrying the position effect.
inline model::Order fill(std::string key, std::string symbol, std::string side, std::string effect, double quantity,
                         double price, std::string time) {
    return model::Order{
        .type = "LIMIT",
        .instrument = std::move(symbol),
        .status = "FILLED",
        .side = std::move(side),
        .legs = std::vector<model::OrderLeg>{model::OrderLeg{.positionEffect = std::move(effect)}},
        .transactionTime = std::move(time),
        .orderChainId = std::move(key),
        .quantity = quantity,
        .limitPrice = price,
        .averagePrice = price,
        .filledQuantity = quantity,
    };
}

// A working limit order without fills.
inline model::Order working(std::string key, std::string symbol, std::string side, double quantity, double limit,
                            std::string time) {
    return model::Order{
        .type = "LIMIT",
        .instrument = std::move(symbol),
        .status = "WORKING",
        .side = std::move(side),
        .legs = std::vector<model::OrderLeg>{model::OrderLeg{.positionEffect = "OPENING"}},
        .transactionTime = std::move(time),
        .orderChainId = std::move(key),
        .quantity = quantity,
        .limitPrice = limit,
    };
}

inline void add_orders(App& app, const std::vector<model::Order>& orders) {
    for (const model::Order& order : orders) {
        const std::string key = order.orderChainId ? *order.orderChainId : order.orderId.value_or("");
        app.session_orders.insert_or_assign(key, SessionOrder{.order = std::make_shared<const model::Order>(order), .first_seen = {}});
    }
}

inline model::Position position(std::string symbol, std::optional<double> quantity, std::optional<double> cost,
                                std::optional<double> cost_basis) {
    return model::Position{.quantity = quantity, .cost = cost, .costBasis = cost_basis, .symbol = std::move(symbol)};
}

inline model::Account account(std::string id, std::optional<std::string> code, std::optional<bool> paper) {
    return model::Account{.id = std::move(id), .accountCode = std::move(code), .paper_money = paper};
}

// A connected paper account with metrics, three positions, a quote for the
// active symbol and four orders: two opening fills, a closing fill with a
// realized P&L of +220.00 and a working order.
inline App trading_app() {
    App app;
    connect(app, "ibkr");
    app.state.current_account = account("DU123", "DU123", true);
    app.state.accounts = {account("DU123", "DU123", true), account("U9", std::nullopt, false)};
    app.state.metrics = model::AccountMetrics{
        .openPl = -12.3, .equity = 101234.5, .initialMargin = 2500, .stockBuyingPower = 400000, .dayClosedPl = 270};
    app.state.positions = {position("AAPL", 30, 330, 11), position("MSFT", -5, -1500, 300),
                           position("TSLA", 0, std::nullopt, std::nullopt)};
    app.active_symbol = "AAPL";
    app.state.quotes["AAPL"] = model::PriceQuote{.bid = 189.5, .ask = 189.6, .last = 189.55, .symbol = "AAPL"};
    add_orders(app, {
                        fill("o1", "AAPL", "BUY", "OPENING", 100, 10, "2024-05-01T14:00:01.000Z"),
                        fill("o2", "AAPL", "BUY", "OPENING", 50, 11, "2024-05-01T14:00:02.000Z"),
                        fill("c1", "AAPL", "SELL", "CLOSING", 120, 12, "2024-05-01T14:03:07.123Z"),
                        working("w1", "MSFT", "SELL", 5, 301.25, "2024-05-01T14:05:00.000Z"),
                    });
    return app;
}

}  // namespace kelvaro::app::render_test
