#pragma once
// An order list shared between its readers without copying: the state, the
// session's order table and the journal hold the same immutable vector. A
// change (rare: a rejection reason) copies the list first, so a reader that
// holds the old one keeps seeing exactly what it was given.

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "model/records.hpp"

namespace kelvaro::model {

class OrderList {
public:
    using value_type = Order;
    using const_iterator = std::vector<Order>::const_iterator;
    using iterator = const_iterator;
    using size_type = std::size_t;

    OrderList() = default;
    // Takes the orders over (without the vector's spare capacity: a long list
    // is kept for the whole session); an empty vector shares nothing.
    OrderList(std::vector<Order>&& orders)  // NOLINT(google-explicit-constructor): events are built from vectors
        : orders_(orders.empty() ? nullptr : std::make_shared<const std::vector<Order>>(fitted(std::move(orders)))) {}
    OrderList(std::initializer_list<Order> orders) : OrderList(std::vector<Order>(orders)) {}
    // A copy of the orders: spelled out, so that no copy happens by accident.
    explicit OrderList(const std::vector<Order>& orders) : OrderList(std::vector<Order>(orders)) {}

    const std::vector<Order>& items() const { return orders_ ? *orders_ : empty_list(); }
    const_iterator begin() const { return items().begin(); }
    const_iterator end() const { return items().end(); }
    std::size_t size() const { return items().size(); }
    bool empty() const { return items().empty(); }
    const Order& operator[](std::size_t index) const { return items()[index]; }
    const Order& front() const { return items().front(); }
    const Order& back() const { return items().back(); }

    // One order of the list, kept alive by the list (no copy of the order).
    std::shared_ptr<const Order> share(std::size_t index) const {
        return std::shared_ptr<const Order>(orders_, &(*orders_)[index]);
    }
    // The shared vector itself; null for an empty list.
    const std::shared_ptr<const std::vector<Order>>& shared() const { return orders_; }

    void clear() { orders_.reset(); }
    // A private copy of the orders to change, then shared again: the readers
    // of the old list keep it unchanged.
    template <typename Change>
    void change(Change&& apply) {
        std::vector<Order> copy = items();
        std::forward<Change>(apply)(copy);
        *this = OrderList(std::move(copy));
    }

    friend bool operator==(const OrderList& a, const OrderList& b) { return a.items() == b.items(); }
    friend bool operator==(const OrderList& a, const std::vector<Order>& b) { return a.items() == b; }

private:
    static std::vector<Order> fitted(std::vector<Order>&& orders) {
        orders.shrink_to_fit();
        return std::move(orders);
    }
    static const std::vector<Order>& empty_list() {
        static const std::vector<Order> none;
        return none;
    }

    std::shared_ptr<const std::vector<Order>> orders_;
};

}  // namespace kelvaro::model
