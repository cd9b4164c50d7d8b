#pragma once
// The short locates popup (Mode::ShortLocates): "g" on the main screen opens
// it for the active symbol. Digits type the quantity, Enter asks the broker
// for a locate of that many shares; the locates of the current account are
// listed with their state and offer. ↑↓ (or k/j) select a locate, "a"
// accepts and "d" declines the selected one when it holds a quoted offer;
// Esc or q close.
//
// The selection belongs to a locate (its id), not to a row: "a" and "d" act
// on the locate that was highlighted, wherever updates move it, and on
// nothing when it is gone.
//
// Locates carry no account. The one that was current when a locate was first
// seen is taken as its account (LocateAccounts), and the popup lists only
// those of the current account.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.hpp"
#include "ui/buffer.hpp"
#include "ui/key.hpp"
#include "ui/rect.hpp"

namespace kelvaro::app {

struct App;

struct ShortLocatesPopup {
    std::string symbol;    // the active symbol when the popup opened
    std::string quantity;  // digits as typed
    std::optional<std::string> selected_id;
    // The outcome of the last request, accept or decline, or a refusal.
    std::string message;
    // A request was sent and is not answered yet.
    bool request_pending = false;
    // Locates whose accept or decline was sent and is not answered yet.
    std::set<std::string> offers_answering;
};

// Locate id -> the account current when the locate was first seen.
using LocateAccounts = std::map<std::string, std::string>;

// The text shown when the broker offers no short locates at all.
inline constexpr std::string_view kLocatesNotOffered = "Short locates are not offered by this broker";

// Once per turn of the main loop, after the events: new locates are
// attributed to the current account, and locates the state no longer holds
// are forgotten.
void note_locate_accounts(App& app);
// The locates of the current account, in the state's order (first arrival).
std::vector<const model::ShortLocateRequest*> current_account_locates(const App& app);

// "g" on the main screen: "Not connected" without a broker, else opens the
// popup for the active symbol.
void open_short_locates(App& app);
// A key press while the popup is open.
void short_locates_key(App& app, const ui::KeyEvent& key);
// Pasted text fills the quantity when it is a whole number; anything else is
// refused.
void short_locates_paste(App& app, std::string_view text);
// Draws the popup over `area` (the whole screen).
void render_short_locates(ui::Buffer& buffer, ui::Rect area, const App& app);

}  // namespace kelvaro::app
