/*
 * Routes each decoded message by visiting it with RouteVisitor, which has one overload per message
 * kind. The result can name a waiting requester by request or order id, a topic for requests whose
 * answers carry no id, and whether the message also goes to the order-update stream. These are
 * independent, so one message may reach several readers, or none when all three are empty.
 * ends_topic_answer is a separate check for the messages that finish a topic's answer.
 */
#include "tws/routing.hpp"

namespace kelvaro::tws {
namespace {

// Each alternative of IncomingMessage must find an overload here for std::visit in route_of to
// compile.
struct RouteVisitor {
    Routes operator()(const ManagedAccounts&) const { return {.topic = Topic::managed_accounts}; }
    // An error with an order id also reaches the order updates: a refused
    // order must show as refused, not vanish.
    Routes operator()(const ErrorNotice& m) const {
        // A negative id names no request and no order, so the error is routed nowhere.
        if (m.id < 0) return {};
        // Ids below kFirstRequestId are order ids. An error for order 7 goes to the waiter on 7
        // and to the order updates, while an error for request 1 << 30 goes only to its requester.
        return {.id = m.id, .order_update = m.id < kFirstRequestId};
    }
    Routes operator()(const PositionData&) const { return {.topic = Topic::positions}; }
    Routes operator()(const PositionEnd&) const { return {.topic = Topic::positions}; }
    Routes operator()(const OrderStatus& m) const {
        // An order's status reaches three readers: whoever waits on that order id, the open_orders
        // requester, and the order stream.
        return {.id = m.order_id, .topic = Topic::open_orders, .order_update = true};
    }
    Routes operator()(const OpenOrder& m) const {
        return {.id = m.order_id, .topic = Topic::open_orders, .order_update = true};
    }
    Routes operator()(const OpenOrderEnd&) const { return {.topic = Topic::open_orders}; }
    Routes operator()(const ExecutionData& m) const {
        Routes routes{.order_update = true};
        // An execution with a negative req_id answers no request, so it reaches only the order
        // stream.
        if (m.req_id >= 0) routes.id = m.req_id;
        return routes;
    }
    Routes operator()(const ExecutionDataEnd& m) const { return {.id = m.req_id}; }
    // A commission report has no id to route by, so only the order stream sees it.
    Routes operator()(const CommissionReport&) const { return {.order_update = true}; }
    Routes operator()(const AccountSummaryRow& m) const { return {.id = m.req_id}; }
    Routes operator()(const AccountSummaryEnd& m) const { return {.id = m.req_id}; }
    Routes operator()(const Pnl& m) const { return {.id = m.req_id}; }
    Routes operator()(const SymbolSamples& m) const { return {.id = m.req_id}; }
    Routes operator()(const ContractData& m) const { return {.id = m.req_id}; }
    Routes operator()(const ContractDataEnd& m) const { return {.id = m.req_id}; }
    // Market data: by ticker id.
    Routes operator()(const TickPrice& m) const { return {.id = m.req_id}; }
    Routes operator()(const TickSize& m) const { return {.id = m.req_id}; }
    Routes operator()(const TickString& m) const { return {.id = m.req_id}; }
    Routes operator()(const TickGeneric& m) const { return {.id = m.req_id}; }
    Routes operator()(const MarketDataType& m) const { return {.id = m.req_id}; }
    Routes operator()(const TickReqParams& m) const { return {.id = m.req_id}; }
    Routes operator()(const TickSnapshotEnd& m) const { return {.id = m.req_id}; }
    Routes operator()(const MarketDepth& m) const { return {.id = m.req_id}; }
    Routes operator()(const TickByTick& m) const { return {.id = m.req_id}; }
    // nextValidId feeds the order-id counter; the rest has no requester.
    Routes operator()(const NextValidId&) const { return {}; }
    Routes operator()(const CurrentTime&) const { return {}; }
    Routes operator()(const UnknownMessage&) const { return {}; }
};

}  // namespace

// Returns by value, so the caller gets a fresh Routes for each message.
Routes route_of(const IncomingMessage& message) { return std::visit(RouteVisitor{}, message); }

// ManagedAccounts is listed both here and as a topic: the single message is the whole answer, so
// it also closes it.
bool ends_topic_answer(const IncomingMessage& message) {
    return std::holds_alternative<PositionEnd>(message) || std::holds_alternative<OpenOrderEnd>(message) ||
           std::holds_alternative<ManagedAccounts>(message);
}

}  // namespace kelvaro::tws
