// The short locates popup: opening it, the quantity, the request and its
// outcomes, the selection by locate id, accept and decline of quoted offers
// only, a broker without locates, and the account each locate belongs to.

#include <gtest/gtest.h>

#include <future>

#include "app/frame_steps.hpp"
#include "app/main_loop.hpp"
#include "app/popups/short_locates.hpp"
#include "scripted_broker.hpp"

namespace kelvaro::app {
namespace {

// The newest message log entry, empty when there is none.
std::string last_locate_log(const App& app) {
    // The message log holds every kind of message, so this is whatever was logged last, not only a
    // locate message; tests compare it with the popup's text to check that the popup's outcome was
    // also logged.
    return app.messages.empty() ? std::string() : app.messages.entries().back().text;
}

using ::testing::_;
using ::testing::Return;
using testing::ch;
using testing::ConnectedApp;
using testing::named;

using model::ShortLocateStatus;

// Builds a locate for the popup's list; only a Quoted one carries an offer, whose quantity matches
// the request's and whose total cost is fixed at 2.5, the rate of 0.025 times the default 100
// shares.
model::ShortLocateRequest locate_request(std::string id, std::string symbol, ShortLocateStatus status,
                                 std::int64_t quantity = 100) {
    model::ShortLocateRequest request{.id = std::move(id), .symbol = std::move(symbol), .quantity = quantity,
                                      .status = status};
    // Accept and decline need an offer, so every other status is built without one.
    if (status == ShortLocateStatus::Quoted)
        request.quote = model::ShortLocateQuote{.expires_at = "2024-05-01T15:00:00.000Z", .quantity = quantity,
                                                .rate_per_share = 0.025, .total_cost = 2.5};
    return request;
}

// The successful empty answer the scripted broker gives to a request, an accept or a decline.
const model::Result<void> kLocateCallDone{};

// ConnectedApp gives a connected App whose handle is the mock; SetUp replaces its accounts with A1
// and B2, keeps A1 current and makes AAPL the active symbol. No worker thread is started here, so
// the broker's answer is already shown when a key returns.
class LocatesPopup : public ::testing::Test {
protected:
    void SetUp() override {
        app.state.accounts = {testing::account("A1", true), testing::account("B2", true)};
        app.state.current_account = testing::account("A1", true);
        app.active_symbol = "AAPL";
    }
    void key(char32_t c) { handle_key(app, ch(c)); }
    void press(ui::Key k) { handle_key(app, named(k)); }
    // Each character goes through the popup as a key press, so letters and dots reach the quantity
    // filter too.
    void type(std::string_view digits) {
        for (const char c : digits) key(static_cast<char32_t>(c));
    }
    // Normal mode is set first, so a test can call open again after the popup has closed; the
    // ASSERT only leaves this helper, not the test.
    void open() {
        app.mode = Mode::Normal;
        key(U'g');
        ASSERT_EQ(app.mode, Mode::ShortLocates);
    }
    const std::string& message() const { return app.locates_popup.message; }

    // Declared before the two references below: members are set up in declaration order, and both
    // refer into this fixture.
    ConnectedApp fixture;
    App& app = fixture.app;
    testing::Broker& broker = *fixture.broker;
};

TEST_F(LocatesPopup, GOpensForTheActiveSymbolAndAsksForItsInstrument) {
    // WillOnce means the second open below must not ask again.
    EXPECT_CALL(broker, get_instrument_info("AAPL")).WillOnce(Return(model::Instrument{.description = "Apple"}));
    open();
    EXPECT_EQ(app.locates_popup.symbol, "AAPL");
    EXPECT_EQ(message(), "");
    press(ui::Key::Esc);
    EXPECT_EQ(app.mode, Mode::Normal);
    open();  // asked once per session
    key(U'q');
    EXPECT_EQ(app.mode, Mode::Normal);

    // With no active symbol, Enter must not reach the broker and the message stays the same.
    EXPECT_CALL(broker, request_short_locate).Times(0);
    app.active_symbol.reset();
    open();
    EXPECT_EQ(message(), "No active symbol — press / to choose one");
    type("5");
    press(ui::Key::Enter);
    EXPECT_EQ(message(), "No active symbol — press / to choose one");

    // An App without a broker handle keeps Normal mode and only sets the status line.
    App offline;
    handle_key(offline, ch(U'g'));
    EXPECT_EQ(offline.mode, Mode::Normal);
    EXPECT_EQ(offline.status_message, "Not connected");
}

TEST_F(LocatesPopup, EnterRequestsALocateOfTheTypedWholeQuantity) {
    EXPECT_CALL(broker, request_short_locate("AAPL", 1200)).WillOnce(Return(kLocateCallDone));
    open();
    // Of "12x.0" only 1, 2 and 0 go in, giving "120"; Backspace leaves "12" and "00" then makes
    // "1200".
    type("12x.0");  // only digits go in
    press(ui::Key::Backspace);
    type("00");
    EXPECT_EQ(app.locates_popup.quantity, "1200");
    press(ui::Key::Enter);
    EXPECT_EQ(message(), "Locate requested: AAPL ×1200 — the offer appears below");
    EXPECT_EQ(app.status_message, message());
    // The call answered at once, so no request is left marked as pending.
    EXPECT_FALSE(app.locates_popup.request_pending);
}

TEST_F(LocatesPopup, AQuantityIsNeededAndBounded) {
    EXPECT_CALL(broker, request_short_locate).Times(0);
    open();
    // The quantity is set directly, so each case skips the digit filter: empty, a single zero and
    // several zeros are all refused.
    for (const std::string_view typed : {"", "0", "000"}) {
        app.locates_popup.quantity = typed;
        press(ui::Key::Enter);
        EXPECT_EQ(message(), "Enter a quantity of shares") << typed;
    }
    app.locates_popup.quantity.clear();
    // Of the 11 digits typed, only the first 9 are kept.
    type("12345678901");
    EXPECT_EQ(app.locates_popup.quantity, "123456789");
}

struct FailureCase {
    std::string name;
    std::optional<model::Error> scripted;  // absent: the broker keeps BrokerHandle's default
    std::string shown;
};

TEST_F(LocatesPopup, ARequestThatFailsShowsTheBrokersText) {
    const std::vector<FailureCase> cases{
        {"Rejected", model::Error::http("Short locate issue rejected: no inventory"),
         "Locate request error (AAPL ×100): HTTP error: Short locate issue rejected: no inventory"},
        {"RefusedWithABody", model::Error::http("REJECTED: account not enabled"),
         "Locate request error (AAPL ×100): HTTP error: REJECTED: account not enabled"},
        {"NotOffered", std::nullopt, "Short locates are not offered by this broker"},
    };
    // Each case reopens the popup and types 100, then clears the expectations so the next case's
    // expectation stands alone.
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.scripted) {
            EXPECT_CALL(broker, request_short_locate("AAPL", 100)).WillOnce(Return(std::unexpected(*c.scripted)));
        } else {
            // No action is given, so the ON_CALL set in MockBroker answers, which passes the call
            // to BrokerHandle's own request_short_locate.
            EXPECT_CALL(broker, request_short_locate("AAPL", 100));  // the default answer
        }
        open();
        type("100");
        press(ui::Key::Enter);
        EXPECT_EQ(message(), c.shown);
        EXPECT_EQ(last_locate_log(app), c.shown);
        ::testing::Mock::VerifyAndClearExpectations(&broker);
    }
}

TEST_F(LocatesPopup, ABrokerWithoutLocatesSaysSoForAcceptAndDeclineToo) {
    // No locate call is scripted, so accept and decline get BrokerHandle's answers through
    // MockBroker's defaults.
    app.state.short_locates = {locate_request("L1", "AAPL", ShortLocateStatus::Quoted)};
    open();
    press(ui::Key::Down);
    key(U'a');
    EXPECT_EQ(message(), "Short locates are not offered by this broker");
    key(U'd');
    EXPECT_EQ(message(), "Short locates are not offered by this broker");
}

// The selection is a locate id: rows of another account do not shift it.
TEST_F(LocatesPopup, AcceptAndDeclineActOnTheSelectedLocate) {
    // X9 belongs to B2, so with A1 current the rows shown are L1 and L3.
    app.state.short_locates = {locate_request("L1", "AAPL", ShortLocateStatus::Quoted),
                               locate_request("X9", "AAPL", ShortLocateStatus::Quoted),
                               locate_request("L3", "TSLA", ShortLocateStatus::Quoted, 40)};
    app.locate_accounts = {{"L1", "A1"}, {"X9", "B2"}, {"L3", "A1"}};
    ::testing::InSequence order;
    // Under InSequence, the accept of L3 must come before the decline of L1.
    EXPECT_CALL(broker, accept_short_locate("L3")).WillOnce(Return(kLocateCallDone));
    EXPECT_CALL(broker, decline_short_locate("L1"))
        .WillOnce(Return(std::unexpected(model::Error::http("REJECTED: offer expired"))));
    open();
    // The first Down selects L1, the second moves past the hidden X9 to L3.
    press(ui::Key::Down);
    press(ui::Key::Down);  // the second row shown: L3
    EXPECT_EQ(app.locates_popup.selected_id, "L3");
    key(U'a');
    EXPECT_EQ(message(), "Accept sent: locate L3 TSLA ×40");
    // Moving down from the last row shown wraps to the first.
    key(U'j');  // wraps to L1
    key(U'd');
    EXPECT_EQ(message(), "Decline error (locate L1 AAPL ×100): HTTP error: REJECTED: offer expired");
    EXPECT_EQ(app.status_message, message());
}

TEST_F(LocatesPopup, OnlyAQuotedOfferCanBeAnswered) {
    EXPECT_CALL(broker, accept_short_locate).Times(0);
    EXPECT_CALL(broker, decline_short_locate).Times(0);
    open();
    // With no locates listed, nothing is selected and the key only explains how to select one.
    key(U'a');
    EXPECT_EQ(message(), "No locate selected — use ↑↓ to select");
    press(ui::Key::Up);  // nothing to select
    EXPECT_EQ(app.locates_popup.selected_id, std::nullopt);

    // Each status that is not Quoted is refused for both keys, with its display name in the
    // message.
    for (const ShortLocateStatus status : {ShortLocateStatus::Pending, ShortLocateStatus::Accepted,
                                           ShortLocateStatus::Declined, ShortLocateStatus::Expired,
                                           ShortLocateStatus::Failed}) {
        app.state.short_locates = {locate_request("L1", "AAPL", status)};
        app.locates_popup.selected_id = "L1";
        const std::string name(model::display_name(status));
        key(U'a');
        EXPECT_EQ(message(), "Locate L1 is " + name + ": only a quoted offer can be accepted");
        key(U'd');
        EXPECT_EQ(message(), "Locate L1 is " + name + ": only a quoted offer can be declined");
    }
    // The selected locate went away (a new session): nothing is selected.
    app.state.short_locates = {locate_request("L2", "AAPL", ShortLocateStatus::Quoted)};
    key(U'a');
    EXPECT_EQ(message(), "No locate selected — use ↑↓ to select");
}

// An update between the draw and the key counts: the offer the key acts on is
// the selected locate's as it is now.
TEST_F(LocatesPopup, AnOfferThatExpiredMeanwhileIsRefused) {
    EXPECT_CALL(broker, accept_short_locate).Times(0);
    // The test feeds the App's event channel directly; prepare_frame takes the pending events into
    // the state.
    auto [sender, receiver] = model::make_channel<model::BrokerEvent>();
    app.event_rx.emplace(std::move(receiver));
    ASSERT_TRUE(sender.send(model::event::ShortLocateUpdate{locate_request("L1", "AAPL", ShortLocateStatus::Quoted)}));
    prepare_frame(app);
    open();
    press(ui::Key::Down);
    // The same id now arrives as Expired; the selection is still L1, and the key reads the status
    // L1 has now.
    ASSERT_TRUE(sender.send(model::event::ShortLocateUpdate{locate_request("L1", "AAPL", ShortLocateStatus::Expired)}));
    prepare_frame(app);
    key(U'a');
    EXPECT_EQ(message(), "Locate L1 is Expired: only a quoted offer can be accepted");
}

// Calls on their way refuse a second one for the same thing.
TEST_F(LocatesPopup, ARepeatWhileTheAnswerIsOnItsWayIsRefused) {
    // With the worker's thread running, calls leave the key handler at once and wait at the gate,
    // so their answers are still on their way.
    ASSERT_TRUE(app.worker.start_thread());
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    // Each copy of the shared future waits on the same promise, so one set_value releases both
    // calls.
    const auto after_gate = [opened](auto&&...) {
        opened.wait();
        return model::Result<void>{};
    };
    EXPECT_CALL(broker, request_short_locate("AAPL", 7)).WillOnce(after_gate);
    EXPECT_CALL(broker, accept_short_locate("L1")).WillOnce(after_gate);
    app.state.short_locates = {locate_request("L1", "AAPL", ShortLocateStatus::Quoted)};
    open();
    type("7");
    press(ui::Key::Enter);
    EXPECT_EQ(message(), "Requesting a locate for AAPL ×7 → sending…");
    // request_pending is still set, so a second Enter sends nothing.
    press(ui::Key::Enter);
    EXPECT_EQ(message(), "A locate request is still pending");
    press(ui::Key::Down);
    key(U'a');
    EXPECT_EQ(message(), "Accepting locate L1 AAPL ×100 → sending…");
    // L1 is already being answered, so a second accept sends nothing.
    key(U'a');
    EXPECT_EQ(message(), "Locate L1: an answer is already on its way");

    gate.set_value();
    // Waits until the worker is idle, for at most 10 seconds; then apply_completions shows the
    // answers on the test's thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (app.worker.busy() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    app.worker.apply_completions(app);
    EXPECT_FALSE(app.locates_popup.request_pending);
    EXPECT_TRUE(app.locates_popup.offers_answering.empty());
    // The accept was submitted last, so its answer's text is the message that remains.
    EXPECT_EQ(message(), "Accept sent: locate L1 AAPL ×100");
}

// A disconnect stops the worker and drops the answers on their way; their
// marks must not refuse the next session's calls.
TEST_F(LocatesPopup, MarksOfDroppedCallsDoNotBlockLaterOnes) {
    EXPECT_CALL(broker, request_short_locate("AAPL", 5)).WillOnce(Return(kLocateCallDone));
    EXPECT_CALL(broker, accept_short_locate("L1")).WillOnce(Return(kLocateCallDone));
    app.state.short_locates = {locate_request("L1", "AAPL", ShortLocateStatus::Quoted)};
    // Marks left set as if by calls that a disconnect dropped; the request and the accept must
    // still go out.
    app.locates_popup.request_pending = true;
    app.locates_popup.offers_answering = {"L1"};
    open();
    type("5");
    press(ui::Key::Enter);
    EXPECT_EQ(message(), "Locate requested: AAPL ×5 — the offer appears below");
    press(ui::Key::Down);
    app.locates_popup.offers_answering = {"L1"};
    key(U'a');
    EXPECT_EQ(message(), "Accept sent: locate L1 AAPL ×100");
}

TEST_F(LocatesPopup, PasteFillsTheQuantityWithAWholeNumberOnly) {
    open();
    // Spaces and the newline around the number are dropped.
    handle_key(app, ui::KeyEvent::paste(" 250\n"));
    EXPECT_EQ(app.locates_popup.quantity, "250");
    // A refused paste keeps the 250 from before and explains why.
    for (const char* pasted : {"1.5", "1,000", "abc", "", "1234567"}) {
        handle_key(app, ui::KeyEvent::paste(pasted));
        EXPECT_EQ(app.locates_popup.quantity, "250") << pasted;
        EXPECT_EQ(message(), "Paste refused: the quantity takes a whole number of shares") << pasted;
    }
}

// A locate belongs to the account that was current when it was first seen;
// the popup lists those of the current account.
TEST(LocateAccounts, FollowTheAccountCurrentWhenALocateFirstArrives) {
    App app;
    app.state.accounts = {testing::account("A1", true), testing::account("B2", true)};
    app.state.current_account = testing::account("A1", true);
    auto [sender, receiver] = model::make_channel<model::BrokerEvent>();
    app.event_rx.emplace(std::move(receiver));
    // Lists the ids that current_account_locates returns for the current account, in order.
    const auto shown = [&] {
        std::vector<std::string> ids;
        for (const model::ShortLocateRequest* r : current_account_locates(app)) ids.push_back(r->id);
        return ids;
    };

    // L1 is first seen while A1 is current, so it belongs to A1.
    ASSERT_TRUE(sender.send(model::event::ShortLocateUpdate{locate_request("L1", "AAPL", ShortLocateStatus::Pending)}));
    prepare_frame(app);
    ASSERT_TRUE(sender.send(model::event::AccountSwitched{"B2"}));
    prepare_frame(app);
    EXPECT_TRUE(shown().empty());
    // Both updates are taken in one frame with B2 current: L2 is new and goes to B2, while L1
    // keeps A1.
    ASSERT_TRUE(sender.send(model::event::ShortLocateUpdate{locate_request("L2", "MSFT", ShortLocateStatus::Pending)}));
    // A later update of L1 (while B2 is current) leaves it with A1.
    ASSERT_TRUE(sender.send(model::event::ShortLocateUpdate{locate_request("L1", "AAPL", ShortLocateStatus::Quoted)}));
    prepare_frame(app);
    EXPECT_EQ(shown(), std::vector<std::string>{"L2"});
    ASSERT_TRUE(sender.send(model::event::AccountSwitched{"A1"}));
    prepare_frame(app);
    EXPECT_EQ(shown(), std::vector<std::string>{"L1"});

    // The frame after the state is replaced clears the locate-to-account map.
    app.state = model::AppState::new_state();  // a new session forgets them
    prepare_frame(app);
    EXPECT_TRUE(app.locate_accounts.empty());
}

}  // namespace
}  // namespace kelvaro::app
