// Decoded messages into broker events, account normalization, and applying
// messages straight to a state.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dxtrade/push/apply_message.hpp"
#include "push_test_support.hpp"

namespace kelvaro::dxtrade {
namespace {

using model::BrokerEvent;
namespace event = model::event;

// Decodes one frame and converts it, so each test can give its input as raw JSON text.
std::vector<BrokerEvent> events_of(std::string_view frame) { return into_broker_events(test::decode_one(frame)); }

template <class Event>
Event only_event(std::vector<BrokerEvent> events) {
    // Records a failure and returns a default Event instead of calling std::get on the wrong
    // alternative, which would throw bad_variant_access. The caller's later checks then fail
    // against default values.
    if (events.size() != 1 || !std::holds_alternative<Event>(events[0])) {
        ADD_FAILURE() << "expected one event of the wanted kind, got " << events.size();
        return Event{};
    }
    return std::get<Event>(std::move(events[0]));
}

TEST(IntoNormalized, RendersTheIdAndCopiesTheFields) {
    struct Case {
        const char* id_json;
        const char* id_text;
    };
    // The id is rendered from its JSON type: a number as its digits, a string without quotes, null
    // as empty text, and 4.5 as "4.5".
    const Case cases[] = {{"42", "42"}, {R"("default:ACC-1")", "default:ACC-1"}, {"null", ""}, {"4.5", "4.5"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id_json);
        const auto accounts = only_event<event::Accounts>(
            events_of(std::string(R"({"type":"ACCOUNTS","body":{"availableAccounts":[{"id":)") + c.id_json + "}]}}"));
        ASSERT_EQ(accounts.accounts.size(), 1u);
        // Only id is set in the expected Account, so every other field must stay at its default
        // when the JSON carries only id.
        EXPECT_EQ(accounts.accounts[0], model::Account{.id = c.id_text});
    }
}

TEST(IntoBrokerEvents, AccountsKeepOrderAndCurrent) {
    // The unknown key is ignored, and absent optional fields become nullopt. current is a whole
    // Account equal to the second entry, not just its id.
    const auto accounts = only_event<event::Accounts>(events_of(R"({"type":"ACCOUNTS","body":{
        "currentAccount":{"id":1002,"accountCode":"DEMO2","paperMoney":false},
        "availableAccounts":[
            {"id":1001,"accountCode":"DEMO1","paperMoney":true,"cashType":"MARGIN","tradeAssetTypes":["STOCK","OPTION"],
             "currency":"USD","unknownKey":{}},
            {"id":1002,"accountCode":"DEMO2","paperMoney":false}]}})"));
    const model::Account first{"1001", "DEMO1", true, "MARGIN", std::vector<std::string>{"STOCK", "OPTION"}, "USD"};
    const model::Account second{"1002", "DEMO2", false, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(accounts.accounts, (std::vector<model::Account>{first, second}));
    EXPECT_EQ(accounts.current, second);

    // An empty body still yields one Accounts event, with no accounts and no current account,
    // rather than no event at all.
    const auto empty = only_event<event::Accounts>(events_of(R"({"type":"ACCOUNTS","body":{}})"));
    EXPECT_TRUE(empty.accounts.empty());
    EXPECT_EQ(empty.current, std::nullopt);
}

TEST(IntoBrokerEvents, OneEventForListMessages) {
    EXPECT_EQ(
        only_event<event::AccountSwitched>(events_of(R"({"type":"ACCOUNT_SWITCHED","body":{"accountId":"ACC-2"}})"))
            .account_id,
        "ACC-2");

    const auto metrics = only_event<event::Metrics>(
        events_of(R"({"type":"ACCOUNT_METRICS","accountId":"ACC-1","body":{"allMetrics":{"openPl":-12.5}}})"));
    EXPECT_EQ(metrics.account_id, "ACC-1");
    EXPECT_EQ(metrics.metrics.openPl, -12.5);

    // Numeric order ids become text, and the envelope's accountId is carried onto the event. For
    // the positions below, which have no accountId, it is empty.
    const auto orders = only_event<event::Orders>(
        events_of(R"({"type":"ORDERS","accountId":"ACC-1","body":[{"orderId":1},{"orderId":2}]})"));
    EXPECT_EQ(orders.account_id, "ACC-1");
    ASSERT_EQ(orders.orders.size(), 2u);
    EXPECT_EQ(orders.orders[1].orderId, "2");

    const auto positions = only_event<event::Positions>(events_of(R"({"type":"POSITIONS","body":[]})"));
    EXPECT_EQ(positions.account_id, "");
    EXPECT_TRUE(positions.positions.empty());

    // An instrument without an id is still kept, in its array position.
    const auto instruments = only_event<event::Instruments>(
        events_of(R"({"type":"INSTRUMENTS","body":[{"id":3001,"symbol":"AAPL"},{"symbol":"MSFT"}]})"));
    ASSERT_EQ(instruments.instruments.size(), 2u);
    EXPECT_EQ(instruments.instruments[0].id, "3001");
    EXPECT_EQ(instruments.instruments[1].symbol, "MSFT");

    const auto routes = only_event<event::DefaultRoutes>(events_of(
        R"({"type":"CMEG_DEFAULT_BROKERAGE_ROUTING","body":{"defaultRoutes":{"1001":{"STOCK":"SMART","OPTION":"CBOE"},"1002":{}}}})"));
    // An account whose routes object is empty still gets an entry with no routes.
    EXPECT_EQ(routes.routes, (model::RouteMap{{"1001", {{"OPTION", "CBOE"}, {"STOCK", "SMART"}}}, {"1002", {}}}));

    const auto settings = only_event<event::UserSettings>(events_of(
        R"({"type":"USER_SETTINGS","body":{"settings":{"DEFAULT_ORDER_ROUTE_1001 STOCK":"SMART","theme":"dark"}}})"));
    // Every setting is kept as given, including keys that contain spaces.
    EXPECT_EQ(settings.settings, (model::SettingsMap{{"DEFAULT_ORDER_ROUTE_1001 STOCK", "SMART"}, {"theme", "dark"}}));

    const auto destinations = only_event<event::ShortLocateDestinations>(
        events_of(R"({"type":"SHORT_LOCATE_DESTINATIONS","body":{"destinationCodes":["L1"]}})"));
    EXPECT_EQ(destinations.destinations, std::vector<std::string>{"L1"});

    // SHORT_LOCATE_STATUS converts to the same update event as the other short-locate request
    // types.
    const auto update =
        only_event<event::ShortLocateUpdate>(events_of(R"({"type":"SHORT_LOCATE_STATUS","body":{"id":"r9"}})"));
    EXPECT_EQ(update.request.id, "r9");
}

TEST(IntoBrokerEvents, ShortLocateOrdersGiveOneUpdateEach) {
    // Unlike the list messages above, SHORT_LOCATE_ORDER yields one event per array entry, in
    // array order. Order id 1 becomes request id "1".
    const auto events = events_of(R"({"type":"SHORT_LOCATE_ORDER","body":[{"orderId":1},{"orderId":2}]})");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::get<event::ShortLocateUpdate>(events[0]).request.id, "1");
    EXPECT_EQ(std::get<event::ShortLocateUpdate>(events[1]).request.id, "2");
}

TEST(IntoBrokerEvents, UnknownGivesNothingAndWritesNothing) {
    // stderr is captured to show that an unknown message is dropped silently, with no diagnostic.
    testing::internal::CaptureStderr();
    const auto events = events_of(R"({"type":"SOMETHING_NEW","body":{"x":1}})");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(events.empty());
}

TEST(ApplyMessage, AppliesEveryEventInOrder) {
    model::AppState state;
    // Applied before any ACCOUNTS message, so the checks at the end show that this order later
    // appears tagged with account 1002.
    apply_message(
        state, test::decode_one(R"({"type":"ORDERS","accountId":"1002","body":[{"orderId":7,"instrument":"AAPL"}]})"));
    EXPECT_TRUE(state.orders.empty()) << "orders before any account is current are parked";

    // The third message has an unknown type but still decodes to a message, so the frame yields 3.
    // Applying it later changes nothing.
    const auto frame = parse_atmosphere_frame(
        R"(10|{"type":"ACCOUNTS","body":{"currentAccount":{"id":1002},"availableAccounts":[{"id":1001},{"id":1002}]}}|)"
        R"(5|{"type":"QUOTE","body":[{"symbol":"AAPL","bid":1},{"symbol":"AAPL","ask":2}]}|)"
        R"(5|{"type":"NOT_A_TYPE","body":[]})",
        test::fixed_now);
    ASSERT_EQ(frame.messages.size(), 3u);
    EXPECT_TRUE(is_accounts(frame.messages[0]));
    EXPECT_FALSE(is_accounts(frame.messages[1]));
    // Applying in frame order lets ACCOUNTS make 1002 current first. The frame holds no ORDERS, so
    // the single order seen afterwards is the earlier one.
    for (DxTradeMessage message : frame.messages) apply_message(state, std::move(message));

    ASSERT_TRUE(state.current_account.has_value());
    EXPECT_EQ(state.current_account->id, "1002");
    EXPECT_EQ(state.accounts.size(), 2u);
    ASSERT_EQ(state.orders.size(), 1u);
    EXPECT_EQ(state.orders[0].orderId, "7");
    EXPECT_EQ(state.orders[0].account, "1002");
    // Two QUOTE entries for one symbol combine into one quote, with the bid from the first and the
    // ask from the second, rather than the second replacing the first.
    ASSERT_EQ(state.quotes.count("AAPL"), 1u);
    EXPECT_EQ(state.quotes.at("AAPL").bid, 1.0);
    EXPECT_EQ(state.quotes.at("AAPL").ask, 2.0);
}

}  // namespace
}  // namespace kelvaro::dxtrade
