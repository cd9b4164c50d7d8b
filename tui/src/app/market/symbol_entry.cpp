// The symbol prompt's behaviour: typing, the paused search on the broker
// worker, the highlight, and making the chosen symbol the active one.
#include "app/market/symbol_entry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "app/app.hpp"
#include "app/session/connection.hpp"
#include "config/debug_log.hpp"
#include "model/text.hpp"

namespace kelvaro::app {
namespace {

// Longer text is no symbol; it also bounds what a paste can put in.
constexpr std::size_t kQueryLimit = 40;

bool is_query_char(char32_t ch) { return ch >= U' ' && ch != U'\x7f'; }

// The typed text changed: the highlight goes, and the search waits for the
// keys to pause. Emptied, the list goes too, and an answer still on its way
// is dropped.
void query_changed(SymbolEntry& entry) {
    entry.highlighted.reset();
    if (model::trim(entry.query).empty()) {
        entry.suggestions.clear();
        entry.message.clear();
        entry.search_due.reset();
        ++entry.search_serial;
        return;
    }
    entry.search_due = std::chrono::steady_clock::now() + kSearchPause;
}

void type_query_char(SymbolEntry& entry, char32_t ch) {
    if (!is_query_char(ch) || model::decode_utf8(entry.query).size() >= kQueryLimit) return;
    model::append_utf8(entry.query, ch);
    query_changed(entry);
}

std::optional<std::size_t> row_of_symbol(const std::vector<model::SymbolSuggest>& suggestions,
                                         std::string_view symbol) {
    for (std::size_t row = 0; row < suggestions.size(); ++row)
        if (suggestion_symbol(suggestions[row]) == symbol) return row;
    return std::nullopt;
}

// The answer to search number `serial` for `query`. Any answer but the one
// to the newest search is dropped, as is every answer once the prompt is
// closed.
void take_search_answer(App& app, std::uint64_t serial, const std::string& query,
                        model::Result<std::vector<model::SymbolSuggest>> found) {
    SymbolEntry& entry = app.symbol_entry;
    if (app.mode != Mode::SymbolEntry || serial != entry.search_serial) return;
    if (!found) {
        entry.suggestions.clear();
        entry.highlighted.reset();
        entry.message = fmt::format("Search failed: {}", found.error().render());
        app.log(fmt::format("{} (\"{}\")", entry.message, query));
        return;
    }
    // The highlight stays on its symbol, or goes.
    std::optional<std::string> kept;
    if (entry.highlighted && *entry.highlighted < entry.suggestions.size())
        kept = std::string(suggestion_symbol(entry.suggestions[*entry.highlighted]));
    entry.suggestions = std::move(*found);
    entry.highlighted = kept ? row_of_symbol(entry.suggestions, *kept) : std::nullopt;
    entry.message = entry.suggestions.empty() ? "No matches" : "";
}

void send_search(App& app) {
    SymbolEntry& entry = app.symbol_entry;
    entry.search_due.reset();
    const std::string query(model::trim(entry.query));
    if (query.empty() || !app.handle) return;
    const std::uint64_t serial = ++entry.search_serial;
    entry.message = "Searching…";
    app.worker.submit(fmt::format("Search \"{}\"", query),
                      [handle = app.handle, query, serial]() -> BrokerWorker::Completion {
                          auto found = handle->search_symbol(query);
                          return [serial, query, found = std::move(found)](App& screen) mutable {
                              take_search_answer(screen, serial, query, std::move(found));
                          };
                      },
                      app);
}

// ↑↓: the highlight moves (wrapping); the instrument description of the
// symbol it lands on is asked for once, for the info line.
void move_highlight(App& app, bool down) {
    SymbolEntry& entry = app.symbol_entry;
    const std::size_t rows = entry.suggestions.size();
    if (rows == 0) return;
    if (!entry.highlighted || *entry.highlighted >= rows) {
        entry.highlighted = down ? 0 : rows - 1;
    } else {
        entry.highlighted = down ? (*entry.highlighted + 1) % rows : (*entry.highlighted + rows - 1) % rows;
    }
    const std::string symbol(suggestion_symbol(entry.suggestions[*entry.highlighted]));
    if (!symbol.empty()) fetch_instrument_once(app, symbol);
}

// The chosen symbol becomes the active one: its instrument and quote follow
// it here; its depth and prints follow it in follow_market_feeds, only while a
// market panel is on screen.
void make_active(App& app, const std::string& symbol) {
    app.mode = Mode::Normal;
    if (app.active_symbol == symbol) {
        app.set_status(fmt::format("{} is already the active symbol", symbol));
        return;
    }
    config::write_debug_log(fmt::format("active symbol → {} (typed)\n", symbol));
    app.active_symbol = symbol;
    fetch_instrument_once(app, symbol);
    subscribe_quotes(app, symbol);
    app.set_status(fmt::format("Active symbol {}", symbol));
}

void choose_symbol(App& app) {
    SymbolEntry& entry = app.symbol_entry;
    std::string symbol;
    if (entry.highlighted && *entry.highlighted < entry.suggestions.size()) {
        symbol = suggestion_symbol(entry.suggestions[*entry.highlighted]);
        if (symbol.empty()) {
            entry.message = "The highlighted suggestion has no symbol";
            return;
        }
    } else {
        symbol = model::to_upper(model::trim(entry.query));
        if (symbol.empty()) {
            entry.message = "Type a symbol";
            return;
        }
    }
    make_active(app, symbol);
}

bool without_alt_or_control(const ui::KeyEvent& key) { return (key.modifiers & (ui::Alt | ui::Control)) == 0; }

}  // namespace

std::string_view suggestion_symbol(const model::SymbolSuggest& suggestion) {
    return suggestion.name ? std::string_view(*suggestion.name) : std::string_view();
}

void open_symbol_entry(App& app) {
    if (!app.connected()) {
        app.set_status("Not connected");
        return;
    }
    // A search answered after this point belongs to an earlier opening: the
    // next number is never one sent before.
    app.symbol_entry = SymbolEntry{.search_serial = app.symbol_entry.search_serial + 1};
    app.mode = Mode::SymbolEntry;
}

void symbol_entry_key(App& app, const ui::KeyEvent& key) {
    SymbolEntry& entry = app.symbol_entry;
    switch (key.code.key) {
    case ui::Key::Char:
        if (without_alt_or_control(key)) type_query_char(entry, key.code.ch);
        break;
    case ui::Key::Backspace:
        if (entry.query.empty()) break;
        model::erase_last_utf8(entry.query);
        query_changed(entry);
        break;
    case ui::Key::Down: move_highlight(app, true); break;
    case ui::Key::Up: move_highlight(app, false); break;
    case ui::Key::Enter: choose_symbol(app); break;
    case ui::Key::Esc: app.mode = Mode::Normal; break;
    default: break;
    }
}

void symbol_entry_paste(App& app, std::string_view text) {
    for (const char32_t ch : model::decode_utf8(text)) type_query_char(app.symbol_entry, ch);
}

void search_when_due(App& app, std::chrono::steady_clock::time_point now) {
    const std::optional<std::chrono::steady_clock::time_point> due = app.symbol_entry.search_due;
    if (app.mode != Mode::SymbolEntry || !due || now < *due) return;
    send_search(app);
}

}  // namespace kelvaro::app
