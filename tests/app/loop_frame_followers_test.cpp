// What a frame follows besides the lists: the quotes of the positions'
// symbols (subscribed once per change of that set) and the reason of a
// selected rejected order on the status line.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/frame_steps.hpp"
#include "app/session/position_quotes.hpp"
#include "app/trading/selection.hpp"
#include "scripted_broker.hpp"

namespace kelvaro::app {
namespace {

using namespace testing;
using ::testing::_;
using ::testing::Return;

using Symbols = std::vector<std::string>;

TEST(PositionQuotes, TheFirstTwentyPositionSymbolsAreNeededOnceEach) {
    App app;
    // Twenty-five positions S0 to S24 are built first; two more are inserted near the front.
    for (int i = 0; i < 25; ++i) app.state.positions.push_back(position("S" + std::to_string(i), 1.0));
    // The S1 at index 2 repeats a symbol already listed. The position at index 3 has no symbol at
    // all.
    app.state.positions.insert(app.state.positions.begin() + 2, position("S1", -4.0));
    app.state.positions.insert(app.state.positions.begin() + 3, position(std::nullopt, 2.0));
    app.active_symbol = "S3";
    // The expected order is the passed symbol X first, then the active symbol S3, then position
    // symbols in list order. S3 and the duplicate S1 are skipped, and the list stops once twenty
    // distinct position symbols, S0 to S19, are counted.
    const Symbols needed = quote_symbols_needed(app, "X");
    Symbols expected{"X", "S3"};
    // S3 is left out here because it already stands second as the active symbol.
    for (int i = 0; i < 20; ++i)
        if (i != 3) expected.push_back("S" + std::to_string(i));
    EXPECT_EQ(needed, expected) << "a repeated symbol and one without a symbol take no place among the 20";
}

TEST(PositionQuotes, AreSubscribedOncePerChangeOfTheSetOfSymbols) {
    TempHome home;
    ThreadsEnd threads_end;
    App app;
    ScriptedConnection connection;
    connection.initial_state.current_account = account("A1", true);
    connection.initial_state.positions = {position("AAPL", 3.0), position("TSLA", -2.0)};
    Broker& broker = *connection.broker;
    {
        ::testing::InSequence order;
        EXPECT_CALL(broker, subscribe_quotes(Symbols{"AAPL", "TSLA"})).WillOnce(Return(model::Result<void>{}));
        EXPECT_CALL(broker, subscribe_quotes(Symbols{"AAPL", "TSLA", "MSFT"})).WillOnce(Return(model::Result<void>{}));
        EXPECT_CALL(broker, subscribe_quotes(Symbols{"MSFT"})).WillOnce(Return(model::Result<void>{}));
    }
    app.connectors[config::BrokerType::DxTrade] = connection.function();
    start_connect(app);
    wait_for_connect(app);
    ASSERT_TRUE(app.connected());
    // Three frames with an unchanged set of symbols must produce just the first subscription.
    for (int frame = 0; frame < 3; ++frame) prepare_frame(app);

    // Each send is followed by two frames, so a second subscription for an unchanged set would
    // show up as an unexpected call.
    const auto send_positions = [&](std::vector<model::Position> positions) {
        ASSERT_TRUE(connection.events->send(model::event::Positions{"A1", std::move(positions)}));
        prepare_frame(app);
        prepare_frame(app);
    };
    send_positions({position("TSLA", -2.0), position("AAPL", 5.0)});  // the same set, re-sorted and resized
    send_positions({position("AAPL", 5.0), position("TSLA", -2.0), position("MSFT", 1.0)});
    // Dropping AAPL and TSLA leaves only MSFT, a new set, hence the third subscription.
    send_positions({position("MSFT", 1.0)});
    // Only the quantity changes and the set stays {MSFT}, so no fourth subscription is expected.
    send_positions({position("MSFT", 2.0)});
}

class RejectedOrderStatus : public ::testing::Test {
protected:
    void SetUp() override {
        // r1 has the later timestamp, so it sorts first in the newest-first orders table and w1
        // second.
        model::Order rejected = order("r1", "AAPL", "REJECTED", "2024-05-01T10:00:02Z");
        rejected.rejectReason = "Insufficient buying power";
        fixture.add_order(rejected);
        fixture.add_order(order("w1", "MSFT", "WORKING", "2024-05-01T10:00:01Z"));
        app.focus = Focus::Orders;
    }
    ConnectedApp fixture;
    App& app = fixture.app;
};

TEST_F(RejectedOrderStatus, SelectingARejectedOrderShowsItsReasonOnce) {
    const std::string shown = "Order r1 (AAPL) rejected: Insufficient buying power";
    select_row(app, 0);  // newest first: the rejected order
    prepare_frame(app);
    EXPECT_EQ(app.status_message, shown);
    // `set_status` overwrites the message. The next frame must not restore the rejection while the
    // selection is unchanged.
    app.set_status("Refreshed");
    prepare_frame(app);
    EXPECT_EQ(app.status_message, "Refreshed") << "once per selection, not every frame";

    select_row(app, 1);
    prepare_frame(app);
    EXPECT_EQ(app.status_message, "Refreshed") << "a working order has nothing to say";
    // Moving away and back counts as a new selection, so the reason is shown again.
    select_row(app, 0);
    prepare_frame(app);
    EXPECT_EQ(app.status_message, shown);

    // The selected order turning REJECTED says so too.
    select_row(app, 1);
    prepare_frame(app);
    model::Order now_rejected = order("w1", "MSFT", "REJECTED", "2024-05-01T10:00:01Z");
    // The order w1, still selected, now arrives as REJECTED. Since no `rejectReason` is set, the
    // text says "no reason given".
    fixture.add_order(now_rejected);
    prepare_frame(app);
    EXPECT_EQ(app.status_message, "Order w1 (MSFT) rejected: no reason given");
}

TEST_F(RejectedOrderStatus, OnlyWhileTheOrdersTableHasTheFocus) {
    // A selected orders row is not enough on its own: with the focus on positions, the frame
    // leaves the empty status alone.
    app.orders_table.selected = 0;
    app.focus = Focus::Positions;
    app.status_message.clear();
    prepare_frame(app);
    EXPECT_EQ(app.status_message, "");
}

}  // namespace
}  // namespace kelvaro::app
