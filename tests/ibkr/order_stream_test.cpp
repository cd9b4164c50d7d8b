// The order stream: joining reports by order id, one event per change under
// the handle's current account, and the ways the loop ends.

#include "ibkr/order_stream.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace kelvaro::ibkr {
namespace {

using namespace std::chrono_literals;

tws::OpenOrder stream_open_order(int id, std::string account = "DU1") {
    tws::OpenOrder report;
    report.order_id = id;
    report.symbol = "AAPL";
    report.account = std::move(account);
    report.action = "BUY";
    report.order_type = "LMT";
    report.status = "PreSubmitted";
    return report;
}

tws::OrderStatus stream_order_status(int id, std::string status) {
    tws::OrderStatus report;
    report.order_id = id;
    report.status = std::move(status);
    return report;
}

TEST(OrderUpdateJoin, AStatusBeforeItsOrderWaitsForTheOrder) {
    OrderUpdateJoin join;
    EXPECT_FALSE(join.take(stream_order_status(7, "Submitted")));
    EXPECT_FALSE(join.take(tws::ExecutionData{}));
    EXPECT_FALSE(join.take(tws::CommissionReport{}));
    const auto first = join.take(stream_open_order(7));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, "WORKING");
    // A later status re-sends the stored order with it.
    const auto filled = join.take(stream_order_status(7, "Filled"));
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->orderId, "7");
    EXPECT_EQ(filled->status, "FILLED");
    // The orders are kept apart by id.
    EXPECT_FALSE(join.take(stream_order_status(8, "Filled")));
}

// TWS's order reports carry no time: each order is stamped with the time the
// program saw its last change, kept while reports repeat the same order.
TEST(OrderUpdateJoin, StampsEachOrderWithTheTimeItsLastChangeWasSeen) {
    constexpr std::int64_t kStart = 1'714'572'000'000;  // 2024-05-01T14:00:00Z
    std::int64_t now = kStart;
    OrderUpdateJoin join([&] { return now; });
    struct Step {
        std::string name;
        std::int64_t second;  // seen this many seconds after the start
        tws::IncomingMessage update;
        std::string time;
    };
    const std::vector<Step> steps{
        {"FirstReport", 0, stream_open_order(7), "2024-05-01T14:00:00Z"},
        {"StatusChanges", 5, stream_order_status(7, "Submitted"), "2024-05-01T14:00:05Z"},
        {"SameStatusAgain", 14, stream_order_status(7, "Submitted"), "2024-05-01T14:00:05Z"},
        {"SameReportAgain", 26, stream_open_order(7), "2024-05-01T14:00:05Z"},
        {"Filled", 46, stream_order_status(7, "Filled"), "2024-05-01T14:00:46Z"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        now = kStart + step.second * 1000;
        const auto order = join.take(step.update);
        ASSERT_TRUE(order);
        EXPECT_EQ(order->transactionTime, step.time);
    }
    now = kStart + 85'000;
    const auto rejected = join.reject(tws::ErrorNotice{.id = 7, .code = 201, .message = "refused"});
    ASSERT_TRUE(rejected);
    EXPECT_EQ(rejected->transactionTime, "2024-05-01T14:01:25Z");
    EXPECT_EQ(rejected->status, "REJECTED");
}

class OrderStream : public ::testing::Test {
protected:
    OrderStream() {
        auto [tx, rx] = model::make_channel<model::BrokerEvent>();
        sender.emplace(std::move(tx));
        receiver.emplace(std::move(rx));
    }
    // A failed test must not leave the loop running.
    ~OrderStream() override { shutdown = true; }

    void run() {
        done = std::async(std::launch::async, [this] {
            stream_order_updates(updates, handle, *sender, shutdown, 5ms);
            sender.reset();
        });
    }

    model::event::Orders next_orders() {
        auto event = receiver->recv_timeout(5s);
        if (!event || !std::holds_alternative<model::event::Orders>(*event)) {
            ADD_FAILURE() << "no Orders event";
            return {};
        }
        return std::get<model::event::Orders>(std::move(*event));
    }

    bool ends_within(std::chrono::milliseconds limit) { return done.wait_for(limit) == std::future_status::ready; }

    tws::Subscription updates;
    IbkrHandle handle{nullptr, "DU1"};
    std::atomic<bool> shutdown{false};
    std::optional<model::Sender<model::BrokerEvent>> sender;
    std::optional<model::Receiver<model::BrokerEvent>> receiver;
    std::future<void> done;
};

TEST_F(OrderStream, EveryChangeIsOneOrderUnderItsOwnAccount) {
    run();
    updates.push(stream_open_order(7, "DU1"));
    auto first = next_orders();
    EXPECT_EQ(first.account_id, "DU1");
    ASSERT_EQ(first.orders.size(), 1U);
    EXPECT_EQ(first.orders[0].status, "PENDING");

    // After a switch, changes of the old account's orders stay under that
    // account: they are journalled there and never shown under the new one.
    ASSERT_TRUE(handle.switch_account("U2"));
    updates.push(stream_order_status(7, "Filled"));
    auto second = next_orders();
    EXPECT_EQ(second.account_id, "DU1");
    ASSERT_EQ(second.orders.size(), 1U);
    EXPECT_EQ(second.orders[0].account, "DU1");
    EXPECT_EQ(second.orders[0].status, "FILLED");

    shutdown = true;
    EXPECT_TRUE(ends_within(2s));
}

// A lost connection ends the stream, so the event channel closes.
TEST_F(OrderStream, AnEndedSubscriptionEndsTheStream) {
    run();
    updates.close(model::Error::io("connection reset"));
    EXPECT_TRUE(ends_within(2s));
    EXPECT_EQ(receiver->try_recv().error(), model::TryRecvError::Disconnected);
}

TEST_F(OrderStream, EndsOnceTheReceiverIsGone) {
    run();
    receiver.reset();
    EXPECT_TRUE(ends_within(2s));
}

}  // namespace
}  // namespace kelvaro::ibkr
