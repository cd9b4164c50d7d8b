// The top three bands: header line, metrics box, quote and hotkey line.
#include <array>
#include <chrono>

#include <fmt/format.h>

#include <cmath>
#include <cstdint>

#include "app/app.hpp"
#include "app/draw/render_bands.hpp"
#include "app/draw/render_text.hpp"
#include "app/market/market_text.hpp"
#include "ui/layout.hpp"

namespace kelvaro::app {
namespace {

using ui::Color;
using ui::Span;

// The adapter's own name while connected, else the configured broker's label.
std::string header_broker_text(const App& app) {
    // Connected, the name the adapter reports; otherwise the label of the broker type in the
    // configuration.
    if (app.connected()) return app.broker_name;
    return std::string(broker_label(app.config.broker.broker_type));
}

// No account yet: blank while connected (the account is on its way), else the hint to connect. The
// count of accounts is appended only from two accounts up, e.g. three give "  (3 accounts —
// a:switch)".
std::string account_text(const App& app) {
    const std::optional<model::Account>& account = app.state.current_account;
    if (!account) return app.connected() ? "" : "  press c to connect";
    const std::size_t count = app.state.accounts.size();
    const std::string accounts = count >= 2 ? fmt::format("  ({} accounts — a:switch)", count) : "";
    return fmt::format("  {}  {}{}", account_code_or_id(*account), paper_or_live(*account), accounts);
}

// Green CONNECTED only while the link is live; yellow STALE n s or
// RECONNECTING n, red LOST otherwise.
Span connection_badge(const App& app) {
    using model::event::LinkStatus;
    // The link badge text is computed once, with the current time, and shared by the branches
    // below.
    const std::string link = fmt::format(" {} ", link_badge_text(app.link, std::chrono::steady_clock::now()));
    // Reconnecting or a lost link takes precedence over the connecting flag and the connected
    // state; a lost link is red even while a reconnect runs, otherwise a reconnect is yellow.
    if (app.reconnect.active || app.link.status == LinkStatus::Lost) {
        if (app.link.status == LinkStatus::Lost) return {link, ui::bold(ui::on(Color::White, Color::Red))};
        return {link, ui::bold(ui::on(Color::Black, Color::Yellow))};
    }
    // Reached only without a reconnect in progress and with the link not lost.
    if (app.connecting) return {" CONNECTING… ", ui::bold(ui::on(Color::Black, Color::Yellow))};
    if (app.connected()) {
        if (app.link.live()) return {" CONNECTED ", ui::bold(ui::on(Color::Black, Color::Green))};
        // Connected but not live: the link's own text (stale or similar) on yellow instead of
        // CONNECTED.
        return {link, ui::bold(ui::on(Color::Black, Color::Yellow))};
    }
    return {" DISCONNECTED ", ui::bold(ui::on(Color::White, Color::Red))};
}

// The age of a quote older than 2 s ("5s old", "3m old"), and "STALE" when
// the link or the market-data feed is not live.
void append_quote_age(std::vector<Span>& spans, const App& app, const model::PriceQuote& quote) {
    const std::string& symbol = quote.symbol;
    // Delayed data is marked on every line that shows it: it is never live.
    if (quote.delayed) {
        spans.insert(spans.end(), {{"DELAYED", ui::bold(ui::on(Color::Black, Color::Magenta))}, {"  ", {}}});
    }
    // Either the link or the market-data feed not being live marks the quote STALE, however recent
    // it is.
    if (!app.link.live() || !app.link.quotes_live) {
        spans.insert(spans.end(), {{"STALE", ui::bold(ui::on(Color::Black, Color::Yellow))}, {"  ", {}}});
    }
    // A symbol with no recorded arrival time gets no age.
    const auto seen = app.quote_seen.find(symbol);
    if (seen == app.quote_seen.end()) return;
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - seen->second);
    // Ages of 0 to 2 s add nothing; 3 to 119 s show in seconds; from 120 s on in whole minutes,
    // truncated, e.g. 150 s gives "2m old".
    if (age.count() <= 2) return;
    const std::string text = age.count() < 120 ? fmt::format("{}s old", age.count())
                                               : fmt::format("{}m old", age.count() / 60);
    spans.insert(spans.end(), {{text, ui::fg(Color::Yellow)}, {"  ", {}}});
}

Span label(std::string text) { return {std::move(text), ui::fg(Color::Gray)}; }

// A metric in white whatever its sign ("--" when absent).
Span plain_metric(std::optional<double> value) {
    // Only the text of fmt_colored is used; its colour is dropped for the fixed white.
    return {fmt_colored(value).first, ui::bold(ui::fg(Color::White))};
}

// A metric coloured by its sign.
Span signed_metric(std::optional<double> value) {
    auto [text, color] = fmt_colored(value);
    return {std::move(text), ui::bold(ui::fg(color))};
}

// A quote holding only sizes, with no bid, ask or last, counts as no quote.
bool has_prices(const model::PriceQuote& quote) { return quote.bid || quote.ask || quote.last; }

// " ×300" after a price whose size is known.
void append_size(std::vector<Span>& spans, std::optional<double> size) {
    // Missing, non-finite and negative sizes are left out; a size of zero is shown.
    if (!size || !std::isfinite(*size) || *size < 0.0) return;
    // Sizes as the time & sales shows them: whole shares, or a fraction where there is one.
    spans.push_back({" ×" + print_size_text(*size), ui::fg(Color::DarkGray)});
}

// Each price that is present is followed by its own separator, so absent prices leave no gap and
// the line ends in one separator.
void append_quote(std::vector<Span>& spans, const model::PriceQuote& quote) {
    const Span separator{"  ", {}};
    const ui::Style label_style = ui::fg(Color::DarkGray);
    if (quote.bid) {
        spans.insert(spans.end(), {{"Bid ", label_style}, {two_decimals(*quote.bid), ui::bold(ui::fg(Color::Green))}});
        append_size(spans, quote.bid_size);
        spans.push_back(separator);
    }
    if (quote.ask) {
        spans.insert(spans.end(), {{"Ask ", label_style}, {two_decimals(*quote.ask), ui::bold(ui::fg(Color::Red))}});
        append_size(spans, quote.ask_size);
        spans.push_back(separator);
    }
    if (quote.last) {
        spans.insert(spans.end(), {{"Last ", label_style}, {two_decimals(*quote.last), ui::fg(Color::White)}, separator});
    }
}

// The hotkeys follow a vertical bar, two spaces apart; with none bound neither the bar nor a gap
// is added.
void append_hotkeys(std::vector<Span>& spans, const std::vector<config::HotkeyBinding>& hotkeys) {
    if (hotkeys.empty()) return;
    spans.push_back({"│  ", ui::fg(Color::DarkGray)});
    for (std::size_t i = 0; i < hotkeys.size(); ++i) {
        if (i > 0) spans.push_back({"  ", ui::fg(Color::DarkGray)});
        spans.push_back({hotkey_label(hotkeys[i]), ui::fg(Color::Cyan)});
    }
}

}  // namespace

void render_header(ui::Buffer& buffer, ui::Rect area, const App& app) {
    draw_line(buffer, area,
              ui::Line(std::vector<Span>{
                  {fmt::format(" {} ", header_broker_text(app)), ui::bold(ui::on(Color::Black, Color::Cyan))},
                  {account_text(app), ui::fg(Color::White)},
                  {"  ", {}},
                  connection_badge(app),
              }));
}

void render_metrics(ui::Buffer& buffer, ui::Rect area, const App& app) {
    // The border first; the two metric rows go inside it.
    ui::Block{.border_style = ui::fg(Color::Gray)}.render(buffer, area);
    // Without metrics a default AccountMetrics stands in, so the labels are still drawn.
    const model::AccountMetrics metrics = app.state.metrics.value_or(model::AccountMetrics{});
    const std::array lines{ui::Constraint::length(1), ui::Constraint::length(1)};
    // Two one-row bands inside the border; a box shorter than four rows leaves them fewer cells.
    const std::vector<ui::Rect> rows = ui::split_vertical(ui::Block::inner(area), lines);
    draw_line(buffer, rows[0],
              ui::Line(std::vector<Span>{
                  label("  Equity "), plain_metric(metrics.equity),
                  label("     BP "), plain_metric(metrics.stockBuyingPower),
                  label("     Open P&L "), signed_metric(metrics.openPl),
              }));
    draw_line(buffer, rows[1],
              ui::Line(std::vector<Span>{
                  label("  Day RPL "), signed_metric(metrics.dayClosedPl),
                  label("     Margin "), plain_metric(metrics.initialMargin),
              }));
}

void render_quote_line(ui::Buffer& buffer, ui::Rect area, const App& app) {
    // No active symbol: the line explains how to get one and shows no hotkeys.
    if (!app.active_symbol) {
        draw_line(buffer, area,
                  ui::Line("  navigate to a position or order — that symbol becomes active for hotkeys",
                           ui::fg(Color::DarkGray)));
        return;
    }
    std::vector<Span> spans{{"  ", {}}, {*app.active_symbol, ui::bold(ui::fg(Color::White))}, {"  ", {}}};
    // No entry for the symbol, or one without prices, gives "no quote" and no age or STALE marks.
    const auto quote = app.state.quotes.find(*app.active_symbol);
    if (quote != app.state.quotes.end() && has_prices(quote->second)) {
        append_quote(spans, quote->second);
        append_quote_age(spans, app, quote->second);
    } else {
        spans.insert(spans.end(), {{"no quote", ui::fg(Color::DarkGray)}, {"  ", {}}});
    }
    // The hotkeys are appended whether or not there is a quote.
    append_hotkeys(spans, app.config.hotkeys);
    draw_line(buffer, area, ui::Line(std::move(spans)));
}

}  // namespace kelvaro::app
