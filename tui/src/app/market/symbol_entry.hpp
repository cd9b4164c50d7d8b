#pragma once
// The symbol prompt (Mode::SymbolEntry): "/" on the main screen opens it.
// Typing searches the broker's instruments once the keys pause
// (kSearchPause); the search runs on the broker worker and only the answer
// to the newest search is shown. ↑↓ highlight a suggestion, Enter makes the
// highlighted suggestion's symbol (or the typed text when none is
// highlighted) the active symbol, Esc leaves without changing anything.
//
// The highlight belongs to a suggestion, not a row: typing removes it, and
// when an answer replaces the list it stays on the same symbol or goes away.
// Enter therefore never takes a suggestion the trader did not see
// highlighted.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.hpp"
#include "ui/buffer.hpp"
#include "ui/key.hpp"
#include "ui/rect.hpp"

namespace kelvaro::app {

struct App;

// How long the keys must pause before the typed text is searched.
inline constexpr std::chrono::milliseconds kSearchPause{150};

struct SymbolEntry {
    std::string query;  // as typed
    std::vector<model::SymbolSuggest> suggestions;
    std::optional<std::size_t> highlighted;  // a row of `suggestions`
    // "Searching…", "No matches", "Search failed: …", or a refusal of Enter.
    std::string message;
    // When the typed text is to be searched; absent: nothing waits.
    std::optional<std::chrono::steady_clock::time_point> search_due;
    // Number of the newest search sent; an answer to any other is dropped.
    // It keeps counting across openings of the prompt.
    std::uint64_t search_serial = 0;
};

// The symbol a suggestion stands for: its name (empty when it has none).
std::string_view suggestion_symbol(const model::SymbolSuggest& suggestion);

// "/" on the main screen: "Not connected" without a broker, else opens an
// empty prompt.
void open_symbol_entry(App& app);
// A key press while the prompt is open.
void symbol_entry_key(App& app, const ui::KeyEvent& key);
// Pasted text goes into the prompt as if typed (line ends and other control
// characters are dropped).
void symbol_entry_paste(App& app, std::string_view text);
// Once per turn of the main loop: sends the search whose pause is over at `now`.
void search_when_due(App& app, std::chrono::steady_clock::time_point now);
// Draws the prompt over `area` (the whole screen).
void render_symbol_entry(ui::Buffer& buffer, ui::Rect area, const App& app);

}  // namespace kelvaro::app
