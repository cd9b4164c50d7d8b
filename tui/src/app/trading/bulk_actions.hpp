#pragma once
// Cancel-all, cancel-symbol and flatten-all: hotkey actions ("cancel_all",
// "cancel_symbol", "flatten_all") on every working order, the active
// symbol's working orders, or every open position of the current account,
// each behind an explicit confirmation.
//
// First press: the status line says exactly what would be sent ("Cancel 3
// working orders of DU123 (AAPL ×2, MSFT ×1)? Press Shift+K again within
// 2 s"), the message log lists every order or position, and nothing is sent.
// The same key within 2 s sends exactly that list. Any other key ends the
// confirmation and does nothing else; so does the time running out. When the
// list changed between the two presses (an order filled, a position grew),
// nothing is sent and the new list is asked for instead. A live account
// (paper_money not true) needs allow_live; flatten_all also needs a live
// link, as every action that sizes from positions does.
//
// The repeat guard (repeat_guard_ms): a press of the same key within the
// guard time of its previous press is a held or bouncing key. It is ignored
// — it neither confirms nor ends the confirmation — so a held key never
// confirms. A deliberate second press after the guard time and within the
// 2 s confirms: the guard measures from the previous press, the window from
// the first. A guard of 2000 ms or more would leave no time to confirm; the
// actions are then refused with a text that says so.
//
// Each order or position is one job on the broker worker. Each answer is
// logged ("Cancel 5401 BUY AAPL ×5 → cancelled"); when all have answered the
// status line sums them up ("Cancelled 3 of 3"). An answer that may have
// reached the broker without a verdict is "outcome unknown" (bulk_outcome.hpp)
// and is never sent again.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "app/trading/bulk_plan.hpp"
#include "config/config.hpp"
#include "ui/key.hpp"

namespace kelvaro::app {

struct App;

inline constexpr std::chrono::milliseconds kBulkConfirmWindow{2000};

// A first press waiting for the second.
struct BulkConfirmation {
    BulkPlan plan;
    config::HotkeyBinding binding;  // the key that confirms
    std::chrono::steady_clock::time_point asked_at;
};

// A sent action whose answers are coming in.
struct BulkRun {
    std::uint64_t id = 0;
    BulkKind kind = BulkKind::CancelAll;
    std::size_t total = 0;
    std::size_t done = 0;
    std::size_t refused = 0;
    std::size_t unknown = 0;

    std::size_t answered() const { return done + refused + unknown; }
};

struct BulkActions {
    std::optional<BulkConfirmation> pending;
    std::optional<BulkRun> running;
    std::uint64_t runs = 0;  // runs started this session, for the ids
};

// A binding with a bulk action fired (after the repeat guard let it
// through): asks for the confirmation, or sends what the first press showed.
void run_bulk_action(App& app, const config::HotkeyBinding& binding);

// Any key on the main screen, before it does anything else: true when it
// ended a pending confirmation, and the key is then spent. The key that
// confirms is let through to its binding.
bool end_bulk_confirmation_on_other_key(App& app, const ui::KeyEvent& key);

// Per frame: ends a confirmation whose time has run out, saying so.
void expire_bulk_confirmation(App& app);

}  // namespace kelvaro::app
