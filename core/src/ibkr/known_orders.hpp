#pragma once
// The orders the program has seen at TWS in this run, kept across
// reconnects: each order's open-order report with the latest status report
// of its id. A connection that ends takes its order stream with it, so an
// order that finishes while the link is down is never reported to it; after
// the next connect these records say which orders were still working and
// what they looked like, so that their final state can be looked up
// (order_settlement.hpp).
//
//     auto known = std::make_shared<KnownOrders>();
//     known->note(open_order);        // the stream, the snapshot, a placement
//     known->note(order_status);
//     for (const KnownOrder& order : known->working()) ...
//
// Safe to use from several threads.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tws/messages.hpp"

namespace kelvaro::ibkr {

struct KnownOrder {
    tws::OpenOrder report;
    std::optional<tws::OrderStatus> status;
};

class KnownOrders {
public:
    // A later report of the same order id replaces the earlier one.
    void note(const tws::OpenOrder& report);
    // Kept even before the order's report arrives; joined with it then.
    void note(const tws::OrderStatus& status);
    // Only when TWS has not reported the order yet: a placement does not
    // replace what TWS said.
    void note_placed(const tws::OpenOrder& placed);

    // The reported orders whose latest status is not final (anything but
    // filled, cancelled or rejected), by order id.
    std::vector<KnownOrder> working() const;

    // The session these orders belong to was ended on purpose (disconnect):
    // the next connect starts afresh instead of carrying them over.
    void end();
    bool ended() const;

private:
    mutable std::mutex mutex_;
    std::map<int, tws::OpenOrder> reports_;
    std::map<int, tws::OrderStatus> statuses_;
    bool ended_ = false;
};

// The status a known order is in now, in the program's vocabulary
// (normalize_order_status): the status report's, else the open order's.
std::string current_status(const KnownOrder& order);
bool is_final_order_status(std::string_view normalized_status);

}  // namespace kelvaro::ibkr
