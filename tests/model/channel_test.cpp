/*
 * Tests the unbounded channel and the bounded broker-event channel. The unbounded channel delivers
 * values in order. It stays connected while any Sender copy lives, and its send hands the value
 * back once the Receiver is gone. The event channel, when full, folds a quote or book into a
 * queued one of the same kind and symbol, and drops prints and heartbeats. Other events, such as
 * orders, make the sender wait. Helpers build quotes and books and drain a receiver without
 * blocking.
 */
#include "model/channel.hpp"

#include <chrono>
#include <optional>
#include <variant>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "model/event_channel.hpp"
#include "model/state.hpp"

namespace kelvaro::model {
namespace {

TEST(Channel, DeliversInOrderAndTellsEmptyFromDisconnected) {
    auto [tx, rx] = make_channel<int>();
    // A fresh channel with a live sender reports Empty, not Disconnected.
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::Empty);
    ASSERT_TRUE(tx.send(1));
    ASSERT_TRUE(tx.send(2));
    EXPECT_EQ(rx.try_recv().value(), 1);
    EXPECT_EQ(rx.try_recv().value(), 2);
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::Empty);

    {
        // Moving tx into this scope makes the end of the block destroy the last sender.
        Sender<int> gone = std::move(tx);
        ASSERT_TRUE(gone.send(3));
    }
    // Values sent before the last sender went away are still delivered.
    EXPECT_EQ(rx.try_recv().value(), 3);
    // Disconnected appears only after the value queued before the drop has been taken.
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::Disconnected);
    // Once disconnected and empty, recv returns at once with no value instead of blocking.
    EXPECT_FALSE(rx.recv().has_value());
}

TEST(Channel, StaysConnectedWhileAnyCopyOfTheSenderLives) {
    auto [tx, rx] = make_channel<int>();
    // The copy is made through Sender's copy constructor, so two senders share the channel.
    auto copy = std::make_unique<Sender<int>>(tx);
    { Sender<int> dropped = std::move(tx); }
    // Dropping the moved-from original leaves the copy, which keeps the channel connected.
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::Empty);
    copy.reset();
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::Disconnected);
}

TEST(Channel, SendFailsAndHandsTheValueBackOnceTheReceiverIsGone) {
    auto [tx, rx] = make_channel<std::string>();
    EXPECT_TRUE(tx.receiver_alive());
    { Receiver<std::string> dropped = std::move(rx); }
    EXPECT_FALSE(tx.receiver_alive());
    // send takes the value and, on failure, returns it as the error, so the caller can get "order"
    // back.
    auto sent = tx.send("order");
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), "order");
}

TEST(Channel, RecvWakesOnValueAndOnLastSenderLeaving) {
    auto [tx, rx] = make_channel<int>();
    // The only sender lives in the thread, so the channel disconnects when the thread's lambda is
    // destroyed.
    std::thread producer([sender = std::move(tx)] { ASSERT_TRUE(sender.send(7)); });
    // recv blocks until the thread sends 7.
    EXPECT_EQ(rx.recv(), 7);
    producer.join();
    EXPECT_FALSE(rx.recv().has_value());
    // recv_timeout also reports Disconnected rather than waiting out its millisecond.
    EXPECT_EQ(rx.recv_timeout(std::chrono::milliseconds(1)).error(), TryRecvError::Disconnected);
}

TEST(Channel, RecvTimeoutReportsEmptyWhenNothingArrives) {
    auto [tx, rx] = make_channel<int>();
    // tx is still alive, so the 5 ms wait ends in Empty.
    EXPECT_EQ(rx.recv_timeout(std::chrono::milliseconds(5)).error(), TryRecvError::Empty);
}

TEST(Channel, ManySendersLoseNothing) {
    auto [tx, rx] = make_channel<int>();
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread gets its own Sender copy, so the channel stays connected until every thread
        // is done.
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


// ---- the bounded broker-event channel ----------------------------------------

event::Quote quote_of(const std::string& symbol, std::optional<double> bid, std::optional<double> ask,
                      bool whole = false) {
    // `whole` varies across the folding table below, together with which sides are present.
    return event::Quote{.quote = PriceQuote{.bid = bid, .ask = ask, .symbol = symbol}, .whole = whole};
}

event::Depth book_of(const std::string& symbol, double best_bid) {
    return event::Depth{.symbol = symbol, .bids = {DepthLevel{.price = best_bid, .size = 100, .exchanges = {}}}, .asks = {}};
}

// try_recv never blocks, so this takes only what is queued now.
std::vector<BrokerEvent> drain(Receiver<BrokerEvent>& rx) {
    std::vector<BrokerEvent> events;
    while (auto event = rx.try_recv()) events.push_back(std::move(*event));
    return events;
}

// Folding quotes on a full channel must leave the front end's picture as
// applying every quote in turn would: the table runs both ways and compares.
TEST(EventChannel, FoldedQuotesGiveThePictureOfEveryQuoteInTurn) {
    // Each sequence mixes quotes with a missing side and the whole flag, so folding must merge
    // sides the way applying them one by one does.
    const std::vector<std::vector<event::Quote>> sequences{
        {quote_of("AAPL", 1.0, std::nullopt), quote_of("AAPL", std::nullopt, 2.0)},
        {quote_of("AAPL", 1.0, 2.0, true), quote_of("AAPL", 1.5, std::nullopt)},
        {quote_of("AAPL", 1.0, 2.0), quote_of("AAPL", 3.0, std::nullopt, true)},
        {quote_of("AAPL", 1.0, 2.0, true), quote_of("AAPL", std::nullopt, std::nullopt, true),
         quote_of("AAPL", std::nullopt, 4.0)},
    };
    for (const auto& sequence : sequences) {
        AppState each = AppState::new_state();
        for (const event::Quote& quote : sequence) each.apply(quote);

        // Capacity 1: the first quote fills the channel, the others fold into it.
        auto [tx, rx] = make_event_channel(1);
        for (const event::Quote& quote : sequence) ASSERT_TRUE(tx.send(quote));
        const std::vector<BrokerEvent> delivered = drain(rx);
        // Capacity 1 with a single symbol means the whole sequence must arrive as one folded
        // event.
        ASSERT_EQ(delivered.size(), 1U);
        AppState folded = AppState::new_state();
        for (const BrokerEvent& event : delivered) folded.apply(event);
        EXPECT_EQ(folded.quotes, each.quotes);
    }
}

// Capacity 3 is filled by an Orders event, an AAPL quote and an MSFT book.
TEST(EventChannel, AFullChannelFoldsByKindAndSymbolAndDropsOnlyPrintsAndHeartbeats) {
    auto [tx, rx] = make_event_channel(3);
    ASSERT_TRUE(tx.send(event::Orders{.account_id = "A", .orders = {}}));
    ASSERT_TRUE(tx.send(quote_of("AAPL", 1.0, std::nullopt)));
    ASSERT_TRUE(tx.send(book_of("MSFT", 10.0)));
    // Full: a quote and a book of symbols already queued fold in; prints and heartbeats go.
    ASSERT_TRUE(tx.send(quote_of("AAPL", std::nullopt, 2.0)));
    // This replaces the queued MSFT book's levels, so best bid 11.0 arrives.
    ASSERT_TRUE(tx.send(book_of("MSFT", 11.0)));
    ASSERT_TRUE(tx.send(event::TimeAndSale{.symbol = "AAPL", .exchange = "Q", .time = 1, .price = 1.0, .size = 5}));
    ASSERT_TRUE(tx.send(event::Heartbeat{}));
    // The TimeAndSale and the Heartbeat are the two dropped events.
    EXPECT_EQ(rx.dropped(), 2U);

    const std::vector<BrokerEvent> delivered = drain(rx);
    ASSERT_EQ(delivered.size(), 3U);
    // Folding keeps each event at its original queue position.
    EXPECT_TRUE(std::holds_alternative<event::Orders>(delivered[0]));
    const auto& quote = std::get<event::Quote>(delivered[1]).quote;
    EXPECT_EQ(quote.bid, 1.0);
    EXPECT_EQ(quote.ask, 2.0);
    EXPECT_EQ(std::get<event::Depth>(delivered[2]).bids.front().price, 11.0);
    // With room again nothing is folded or dropped.
    ASSERT_TRUE(tx.send(event::TimeAndSale{.symbol = "AAPL", .exchange = "Q", .time = 2, .price = 1.0, .size = 5}));
    ASSERT_TRUE(tx.send(quote_of("AAPL", 3.0, std::nullopt)));
    ASSERT_TRUE(tx.send(quote_of("AAPL", 4.0, std::nullopt)));
    // Two AAPL quotes in a row stay separate here, because there is room for both.
    EXPECT_EQ(drain(rx).size(), 3U);
    EXPECT_EQ(rx.dropped(), 2U);
}

// An order event never finds a reason to be dropped: on a full channel its
// sender waits until the receiver takes a value, and it arrives in order.
TEST(EventChannel, AnOrderEventWaitsForRoomAndArrivesAfterWhatWasQueued) {
    auto [tx, rx] = make_event_channel(1);
    ASSERT_TRUE(tx.send(quote_of("AAPL", 1.0, 2.0)));
    std::atomic<bool> sent{false};
    // The lambda takes its own Sender copy, so it never uses the tx that the main thread still
    // holds.
    std::thread sender([&, tx = tx] {
        // Neither foldable into the queued quote nor droppable: it waits.
        EXPECT_TRUE(tx.send(quote_of("MSFT", 5.0, 6.0)));
        EXPECT_TRUE(tx.send(event::Orders{.account_id = "A", .orders = {}}));
        sent = true;
    });
    std::vector<BrokerEvent> delivered;
    // The 50 ms poll keeps taking events until all three have arrived, freeing room for each
    // blocked send.
    while (delivered.size() < 3) {
        if (auto event = rx.recv_timeout(std::chrono::milliseconds(50))) delivered.push_back(std::move(*event));
    }
    sender.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(std::get<event::Quote>(delivered[0]).quote.symbol, "AAPL");
    EXPECT_EQ(std::get<event::Quote>(delivered[1]).quote.symbol, "MSFT");
    EXPECT_TRUE(std::holds_alternative<event::Orders>(delivered[2]));
    EXPECT_EQ(rx.dropped(), 0U);
}

TEST(EventChannel, ASenderWaitingForRoomFailsWhenTheReceiverGoes) {
    auto [tx, rx] = make_event_channel(1);
    // The channel's one slot is now taken.
    ASSERT_TRUE(tx.send(event::Orders{.account_id = "A", .orders = {}}));
    // Moving the receiver into a unique_ptr lets reset() destroy it while the sender is blocked.
    auto receiver = std::make_unique<Receiver<BrokerEvent>>(std::move(rx));
    std::thread sender([tx = tx] {
        // Positions waits for room, because the test expects it to be neither folded nor dropped.
        auto result = tx.send(event::Positions{.account_id = "A", .positions = {}});
        ASSERT_FALSE(result.has_value());
        // The failed send returns the Positions event it could not deliver.
        EXPECT_TRUE(std::holds_alternative<event::Positions>(result.error()));
    });
    // The pause lets the thread reach its blocking send before the receiver goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    receiver.reset();
    sender.join();
}

}  // namespace
}  // namespace kelvaro::model
