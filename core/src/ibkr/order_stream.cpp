#include "ibkr/order_stream.hpp"

#include <thread>

#include "ibkr/order_conversion.hpp"

namespace kelvaro::ibkr {

std::optional<model::Order> OrderUpdateJoin::take(tws::IncomingMessage update) {
    if (auto* report = std::get_if<tws::OpenOrder>(&update)) {
        const int id = report->order_id;
        const auto& stored = orders_.insert_or_assign(id, std::move(*report)).first->second;
        const auto status = statuses_.find(id);
        return order_from_ibkr(stored, status == statuses_.end() ? nullptr : &status->second);
    }
    if (auto* status = std::get_if<tws::OrderStatus>(&update)) {
        const int id = status->order_id;
        const auto& stored = statuses_.insert_or_assign(id, std::move(*status)).first->second;
        const auto report = orders_.find(id);
        if (report == orders_.end()) return std::nullopt;
        return order_from_ibkr(report->second, &stored);
    }
    // Executions, commissions and notices change no order record.
    return std::nullopt;
}

void stream_order_updates(tws::Subscription& updates, const IbkrHandle& handle,
                          const model::Sender<model::BrokerEvent>& sender, const std::atomic<bool>& shutdown,
                          std::chrono::milliseconds idle_sleep) {
    OrderUpdateJoin join;
    while (!shutdown.load()) {
        auto update = updates.try_next();
        if (!update) {
            // Nothing to send means no send could notice a dropped receiver.
            if (!sender.receiver_alive()) return;
            std::this_thread::sleep_for(idle_sleep);
            continue;
        }
        const std::string account_id = handle.current_account();
        auto order = join.take(std::move(*update));
        if (!order) continue;
        std::vector<model::Order> one{std::move(*order)};
        if (!sender.send(model::event::Orders{account_id, std::move(one)})) return;
    }
}

}  // namespace kelvaro::ibkr
