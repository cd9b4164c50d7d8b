#include "model/channel.hpp"

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kelvaro::model {
namespace {

TEST(Channel, DeliversInOrderAndTellsEmptyFromDisconnected) {
    auto [tx, rx] = make_channel<int>();
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::Empty);
    ASSERT_TRUE(tx.send(1));
    ASSERT_TRUE(tx.send(2));
    EXPECT_EQ(rx.try_recv().value(), 1);
    EXPECT_EQ(rx.try_recv().value(), 2);
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::Empty);

    {
        Sender<int> gone = std::move(tx);
        ASSERT_TRUE(gone.send(3));
    }
    // Values sent before the last sender went away are still delivered.
    EXPECT_EQ(rx.try_recv().value(), 3);
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::Disconnected);
    EXPECT_FALSE(rx.recv().has_value());
}

TEST(Channel, StaysConnectedWhileAnyCopyOfTheSenderLives) {
    auto [tx, rx] = make_channel<int>();
    auto copy = std::make_unique<Sender<int>>(tx);
    { Sender<int> dropped = std::move(tx); }
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::Empty);
    copy.reset();
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::Disconnected);
}

TEST(Channel, SendFailsAndHandsTheValueBackOnceTheReceiverIsGone) {
    auto [tx, rx] = make_channel<std::string>();
    EXPECT_TRUE(tx.receiver_alive());
    { Receiver<std::string> dropped = std::move(rx); }
    EXPECT_FALSE(tx.receiver_alive());
    auto sent = tx.send("order");
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), "order");
}

TEST(Channel, RecvWakesOnValueAndOnLastSenderLeaving) {
    auto [tx, rx] = make_channel<int>();
    std::thread producer([sender = std::move(tx)] { ASSERT_TRUE(sender.send(7)); });
    EXPECT_EQ(rx.recv(), 7);
    producer.join();
    EXPECT_FALSE(rx.recv().has_value());
    EXPECT_EQ(rx.recv_timeout(std::chrono::milliseconds(1)).error(), TryRecvError::Disconnected);
}

TEST(Channel, RecvTimeoutReportsEmptyWhenNothingArrives) {
    auto [tx, rx] = make_channel<int>();
    EXPECT_EQ(rx.recv_timeout(std::chrono::milliseconds(5)).error(), TryRecvError::Empty);
}

TEST(Channel, ManySendersLoseNothing) {
    auto [tx, rx] = make_channel<int>();
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([sender = tx, t] {
            for (int i = 0; i < kPerThread; ++i) ASSERT_TRUE(sender.send(t * kPerThread + i));
        });
    }
    { Sender<int> release = std::move(tx); }
    std::set<int> seen;
    while (auto value = rx.recv()) seen.insert(*value);
    for (auto& p : producers) p.join();
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

}  // namespace
}  // namespace kelvaro::model
