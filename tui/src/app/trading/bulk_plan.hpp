#pragma once
// What a bulk action would send, as the trader is shown it: the working
// orders (cancel_all, cancel_symbol) or the open positions (flatten_all) of
// one account, taken from the tables on screen, and the texts that list them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaro::app {

struct App;

enum class BulkKind { CancelAll, CancelSymbol, FlattenAll };

// The kind of a bulk hotkey action; nullopt for any other action.
std::optional<BulkKind> bulk_kind(std::string_view action);

// One order or position the action sends.
struct BulkTarget {
    std::string id;      // the order's key, or the code that closes the position
    std::string symbol;  // the order's instrument, or the position's symbol
    std::string side;    // the order's side, or the side that closes the position
    double quantity = 0.0;

    bool operator==(const BulkTarget&) const = default;
};

struct BulkPlan {
    BulkKind kind = BulkKind::CancelAll;
    std::string account_id;
    std::string symbol;  // cancel_symbol: the active symbol; empty otherwise
    std::vector<BulkTarget> targets;
    // Rows that match but cannot be sent (an order without a key, a
    // position without a symbol): named in the message, never sent.
    std::size_t left_out = 0;
    // Positions held back because a close of theirs is already on its way
    // ("AAPL held back: order w3 SELL ×3 is working — cancel it first").
    std::vector<std::string> held_back;

    bool operator==(const BulkPlan&) const = default;
};

// The plan for the current account as the tables show it now: working
// orders newest first (the orders table's order), positions in the
// positions table's order, flat positions left out. Rows of another account
// are never part of it.
BulkPlan make_bulk_plan(const App& app, BulkKind kind, const std::string& account_id, const std::string& symbol);

// "Cancel all", "Cancel AAPL orders", "Flatten all": names the action in texts.
std::string bulk_label(const BulkPlan& plan);
// "Cancel 3 working orders of DU123 (AAPL ×2, MSFT ×1)? Press Shift+K again
// within 2 s" / "Close 2 positions of DU123 (AAPL SELL ×30, MSFT BUY ×5)? …".
std::string bulk_question(const BulkPlan& plan, std::string_view key_text);
// "No working orders to cancel on DU123", ...
std::string bulk_nothing_text(const BulkPlan& plan);
// One target as the log and the per-answer lines name it:
// "5401 BUY AAPL ×5" (an order), "AAPL SELL ×30" (a position).
std::string bulk_target_text(BulkKind kind, const BulkTarget& target);

}  // namespace kelvaro::app
