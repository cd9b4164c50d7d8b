/*
 * Keeps two maps keyed by order id, one of open-order reports and one of status reports, behind
 * one mutex, and joins them only when working() is called. note replaces an entry, while
 * note_placed adds one only when the id is still unknown, so a placement never overwrites what TWS
 * reported. working walks the reports in id order, attaches the status of the same id if there is
 * one, and drops orders whose status is final.
 */
#include "ibkr/known_orders.hpp"

#include "ibkr/order_conversion.hpp"

namespace kelvaro::ibkr {

void KnownOrders::note(const tws::OpenOrder& report) {
    const std::lock_guard lock(mutex_);
    reports_.insert_or_assign(report.order_id, report);
}

void KnownOrders::note(const tws::OrderStatus& status) {
    const std::lock_guard lock(mutex_);
    statuses_.insert_or_assign(status.order_id, status);
}

void KnownOrders::note_placed(const tws::OpenOrder& placed) {
    const std::lock_guard lock(mutex_);
    reports_.try_emplace(placed.order_id, placed);
}

std::vector<KnownOrder> KnownOrders::working() const {
    const std::lock_guard lock(mutex_);
    std::vector<KnownOrder> out;
    for (const auto& [id, report] : reports_) {
        KnownOrder order{.report = report, .status = std::nullopt};
        if (const auto status = statuses_.find(id); status != statuses_.end()) order.status = status->second;
        // The walk goes over reports, so a status whose order report never arrived is never
        // listed.
        if (!is_final_order_status(current_status(order))) out.push_back(std::move(order));
    }
    return out;
}

void KnownOrders::end() {
    const std::lock_guard lock(mutex_);
    ended_ = true;
}

bool KnownOrders::ended() const {
    const std::lock_guard lock(mutex_);
    return ended_;
}

std::string current_status(const KnownOrder& order) {
    // A status report, when present, wins over the status carried in the open-order report.
    return normalize_order_status(order.status ? order.status->status : order.report.status);
}

bool is_final_order_status(std::string_view normalized_status) {
    return normalized_status == "FILLED" || normalized_status == "CANCELLED" || normalized_status == "REJECTED";
}

}  // namespace kelvaro::ibkr
