/*
 * Tests how AppState folds incoming events into its account, order, position, metrics, quote,
 * instrument, short-locate and route data through apply. Order and position lists tagged with an
 * account id are applied when that account is current, dropped when another account is current,
 * and parked in pending lists while there is no current account. Metrics for a named account are
 * cached per account, and switching accounts picks the cached value. OrderList shares its storage
 * between copies, and these tests check when a write detaches the state's copy. The AppStateTest
 * fixture's trading_a builds the usual starting state for many cases.
 */
#include "model/state.hpp"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace kelvaro::model {
namespace {

Account account(std::string id) { return Account{.id = std::move(id)}; }

// Instrument and status stay absent unless given, which lets rejection tests control which orders
// can match by symbol and status.
Order order(std::string id, std::optional<std::string> instrument = std::nullopt,
            std::optional<std::string> status = std::nullopt) {
    Order o;
    o.orderId = std::move(id);
    o.instrument = std::move(instrument);
    o.status = std::move(status);
    return o;
}

// A positionKey is set only when an instrument id is given, so positions built without one give
// the symbol fill nothing to look up.
Position position(std::string uid, std::optional<std::string> instrument_id = std::nullopt) {
    Position p;
    p.uid = std::move(uid);
    if (instrument_id) p.positionKey = PositionKey{.instrumentId = std::move(instrument_id)};
    return p;
}

AccountMetrics metrics_with_equity(double equity) {
    AccountMetrics m;
    m.equity = equity;
    return m;
}

// The account list is always A and B; a nullopt current gives an event that keeps the list but
// names no current account.
event::Accounts accounts_event(std::optional<std::string> current) {
    event::Accounts e{.accounts = {account("A"), account("B")}, .current = std::nullopt};
    if (current) e.current = account(*current);
    return e;
}

std::vector<std::string> order_ids(const AppState& s) {
    std::vector<std::string> ids;
    // Absent order ids show as "?" so the list can still be compared as strings.
    for (const auto& o : s.orders) ids.push_back(o.orderId.value_or("?"));
    return ids;
}

class AppStateTest : public ::testing::Test {
protected:
    // A state trading account A with one position, one order and cached metrics for A.
    AppState trading_a() {
        // Metrics for A arrive while there is no current account, so they match and are also
        // cached under A; the account change to A then takes equity 100 from that cache before A's
        // lists apply directly.
        AppState s;
        s.apply(event::Metrics{.metrics = metrics_with_equity(100), .account_id = "A"});
        s.apply(accounts_event("A"));
        s.apply(event::Positions{.account_id = "A", .positions = {position("p1")}});
        s.apply(event::Orders{.account_id = "A", .orders = {order("o1")}});
        return s;
    }
};

TEST_F(AppStateTest, EmptyStateHasNothing) {
    AppState s = AppState::new_state();
    EXPECT_FALSE(s.current_account_id());
    EXPECT_TRUE(s.accounts.empty());
    EXPECT_TRUE(s.quotes.empty());
    EXPECT_FALSE(s.metrics);
    EXPECT_FALSE(s.has_user_route());
}

TEST_F(AppStateTest, IsCurrentAccountRules) {
    AppState s;
    EXPECT_TRUE(s.is_current_account("X"));  // no current account: everything matches
    s.apply(accounts_event("A"));
    // An empty id counts as the current account as well.
    EXPECT_TRUE(s.is_current_account(""));
    EXPECT_TRUE(s.is_current_account("A"));
    EXPECT_FALSE(s.is_current_account("B"));
    EXPECT_EQ(s.current_account_id(), "A");
}

TEST_F(AppStateTest, ListsWithoutAccountIdApplyDirectlyEvenWithoutCurrentAccount) {
    AppState s;
    // An empty account id bypasses parking, so the list is applied even though no account is
    // current.
    s.apply(event::Orders{.account_id = "", .orders = {order("o1")}});
    EXPECT_EQ(order_ids(s), std::vector<std::string>{"o1"});
    EXPECT_TRUE(s.pending_orders.empty());
}

TEST_F(AppStateTest, ParkedListsApplyOnlyWhenTheirAccountBecomesCurrent) {
    AppState s;
    s.apply(event::Orders{.account_id = "B", .orders = {order("b1")}});
    s.apply(event::Positions{.account_id = "B", .positions = {position("pb")}});
    EXPECT_TRUE(s.orders.empty());
    EXPECT_EQ(s.pending_orders.size(), 1u);

    // Each branch works on its own copy, so both start from the same parked B lists.
    AppState to_a = s;
    to_a.apply(accounts_event("A"));
    // Becoming current as A discards B's parked lists rather than keeping them for later.
    EXPECT_TRUE(to_a.orders.empty());
    EXPECT_TRUE(to_a.positions.empty());
    EXPECT_TRUE(to_a.pending_orders.empty());
    EXPECT_TRUE(to_a.pending_positions.empty());

    AppState to_b = s;
    to_b.apply(accounts_event("B"));
    EXPECT_EQ(order_ids(to_b), std::vector<std::string>{"b1"});
    ASSERT_EQ(to_b.positions.size(), 1u);
    EXPECT_EQ(to_b.positions[0].uid, "pb");
    EXPECT_TRUE(to_b.pending_orders.empty());
}

TEST_F(AppStateTest, ParkedPositionsGetTheirSymbolsFilled) {
    AppState s;
    // The instrument is known before the positions are parked, so the symbol is filled in when the
    // parked list is applied on the account change.
    s.apply(event::Instruments{.instruments = {Instrument{.id = "7", .symbol = "AAPL"}}});
    s.apply(event::Positions{.account_id = "A", .positions = {position("p", "7")}});
    s.apply(accounts_event("A"));
    ASSERT_EQ(s.positions.size(), 1u);
    EXPECT_EQ(s.positions[0].symbol, "AAPL");
}

TEST_F(AppStateTest, ListsForOtherAccountsAreDropped) {
    AppState s = trading_a();
    // With A current, B's lists are neither applied nor parked.
    s.apply(event::Orders{.account_id = "B", .orders = {order("b1")}});
    s.apply(event::Positions{.account_id = "B", .positions = {position("pb")}});
    EXPECT_EQ(order_ids(s), std::vector<std::string>{"o1"});
    EXPECT_EQ(s.positions.size(), 1u);
    EXPECT_TRUE(s.pending_orders.empty());
}

TEST_F(AppStateTest, RepeatedAccountsEventKeepsListsAndMetrics) {
    AppState s = trading_a();
    // The empty id makes 250 current without caching it, so the cache still holds 100 for A.
    s.apply(event::Metrics{.metrics = metrics_with_equity(250), .account_id = ""});
    // Naming the same current account again is not an account change, so lists stay and 250 is not
    // replaced by the cached 100.
    s.apply(accounts_event("A"));
    EXPECT_EQ(order_ids(s), std::vector<std::string>{"o1"});
    EXPECT_EQ(s.positions.size(), 1u);
    ASSERT_TRUE(s.metrics);
    EXPECT_EQ(s.metrics->equity, 250);
}

TEST_F(AppStateTest, AccountsChangeClearsListsAndTakesCachedMetrics) {
    AppState s = trading_a();
    ASSERT_EQ(s.metrics->equity, 100);
    // Changing from A to B clears both lists and looks up B in the cache, which holds nothing, so
    // metrics become absent.
    s.apply(accounts_event("B"));
    EXPECT_TRUE(s.orders.empty());
    EXPECT_TRUE(s.positions.empty());
    EXPECT_FALSE(s.metrics);  // nothing cached for B

    // A nullopt current clears the current account but still stores both listed accounts.
    s.apply(accounts_event(std::nullopt));
    EXPECT_FALSE(s.current_account);
    EXPECT_EQ(s.accounts.size(), 2u);
}

TEST_F(AppStateTest, AccountSwitched) {
    AppState s = trading_a();
    s.apply(event::Metrics{.metrics = metrics_with_equity(7), .account_id = "B"});
    EXPECT_EQ(s.metrics->equity, 100);  // another account's metrics only go to the cache

    s.apply(event::AccountSwitched{.account_id = "Z"});  // unknown: nothing changes
    EXPECT_EQ(s.current_account_id(), "A");
    EXPECT_EQ(order_ids(s), std::vector<std::string>{"o1"});

    s.apply(event::AccountSwitched{.account_id = "B"});
    EXPECT_EQ(s.current_account_id(), "B");
    EXPECT_TRUE(s.orders.empty());
    EXPECT_TRUE(s.positions.empty());
    ASSERT_TRUE(s.metrics);
    EXPECT_EQ(s.metrics->equity, 7);
}

// Switching to the already current account keeps orders and positions but reloads metrics from the
// cache: 300 was never cached, so A's cached 100 comes back, and with no cache entry metrics
// become absent.
TEST_F(AppStateTest, SwitchToSameAccountKeepsListsButResetsMetricsToCache) {
    AppState s = trading_a();
    s.apply(event::Metrics{.metrics = metrics_with_equity(300), .account_id = ""});  // not cached
    s.apply(event::AccountSwitched{.account_id = "A"});
    EXPECT_EQ(order_ids(s), std::vector<std::string>{"o1"});
    EXPECT_EQ(s.positions.size(), 1u);
    ASSERT_TRUE(s.metrics);
    EXPECT_EQ(s.metrics->equity, 100);

    AppState uncached;
    uncached.apply(accounts_event("A"));
    uncached.apply(event::Metrics{.metrics = metrics_with_equity(5), .account_id = ""});
    uncached.apply(event::AccountSwitched{.account_id = "A"});
    EXPECT_FALSE(uncached.metrics);
}

TEST_F(AppStateTest, MetricsWithEmptyIdBecomeCurrentButAreNotCached) {
    AppState s;
    s.apply(accounts_event("A"));
    s.apply(event::Metrics{.metrics = metrics_with_equity(42), .account_id = ""});
    EXPECT_EQ(s.metrics->equity, 42);
    EXPECT_TRUE(s.metrics_cache.empty());
}

// Each partial quote overwrites only the fields it sets, so AAPL keeps bid and ask from the first
// update and gains last and volume from the second; time is never set and stays absent, and MSFT
// gets its own entry.
TEST_F(AppStateTest, QuotesMergeFieldByField) {
    AppState s;
    s.apply(event::Quote{.quote = PriceQuote{.bid = 1.0, .ask = 1.1, .symbol = "AAPL"}});
    s.apply(event::Quote{.quote = PriceQuote{.last = 1.05, .volume = 900, .symbol = "AAPL"}});
    s.apply(event::Quote{.quote = PriceQuote{.bid = 2.0, .symbol = "MSFT"}});
    const PriceQuote& q = s.quotes.at("AAPL");
    EXPECT_EQ(q.bid, 1.0);
    EXPECT_EQ(q.ask, 1.1);
    EXPECT_EQ(q.last, 1.05);
    EXPECT_EQ(q.volume, 900);
    EXPECT_FALSE(q.time);
    EXPECT_EQ(q.symbol, "AAPL");
    EXPECT_EQ(s.quotes.size(), 2u);
}

TEST_F(AppStateTest, AWholeQuoteReplacesTheKeptOneAndClearsWhatItLeavesUnset) {
    AppState s;
    s.apply(event::Quote{.quote = PriceQuote{.bid = 1.0, .ask = 1.1, .last = 1.05, .symbol = "AAPL"}});
    // The bid went away (no bid at the moment) and the data is now delayed.
    s.apply(event::Quote{.quote = PriceQuote{.ask = 1.2, .symbol = "AAPL", .ask_size = 300, .delayed = true},
                         .whole = true});
    const PriceQuote& q = s.quotes.at("AAPL");
    EXPECT_FALSE(q.bid);
    EXPECT_FALSE(q.last);
    EXPECT_EQ(q.ask, 1.2);
    EXPECT_EQ(q.ask_size, 300);
    EXPECT_TRUE(q.delayed);
}

TEST_F(AppStateTest, InstrumentsReplaceBySymbolAndFillPositions) {
    AppState s;
    s.apply(accounts_event("A"));
    s.apply(event::Instruments{.instruments = {Instrument{.id = "1", .symbol = "AAPL"},
                                               Instrument{.id = "2", .symbol = std::nullopt}}});
    // Instruments are replaced by symbol: id 10 takes the slot of id 1 for AAPL, and id 3 takes
    // the slot of id 2.
    s.apply(event::Instruments{.instruments = {Instrument{.id = "10", .symbol = "AAPL"},
                                               Instrument{.id = "3", .symbol = std::nullopt}}});
    ASSERT_EQ(s.instruments.size(), 2u);
    EXPECT_EQ(s.instruments[0].id, "10");
    EXPECT_EQ(s.instruments[1].id, "3");  // two absent symbols count as equal

    Position named = position("n", "10");
    named.symbol = "KEEP";
    // Symbols are filled by instrument id: id 10 gives AAPL, id 99 matches no instrument, and a
    // position that already has a symbol keeps it.
    s.apply(event::Positions{.account_id = "A", .positions = {position("a", "10"), position("u", "99"), named}});
    EXPECT_EQ(s.positions[0].symbol, "AAPL");
    EXPECT_FALSE(s.positions[1].symbol);  // unknown instrument id keeps an absent symbol
    EXPECT_EQ(s.positions[2].symbol, "KEEP");
}

TEST_F(AppStateTest, OrderRejectedMarksByCodeOrByRejectedSymbol) {
    AppState s;
    s.apply(accounts_event("A"));
    Order coded = order("11", "AAPL", "WORKING");
    coded.orderCode = "gwt-uid-1-2";
    s.apply(event::Orders{.account_id = "A",
                          .orders = {coded, order("12", "AAPL", "REJECTED"), order("13", "MSFT", "REJECTED"),
                                     order("14", "AAPL", "rejected")}});

    // With an empty code the match is by symbol and exact REJECTED status: only order 12
    // qualifies, since 13 is MSFT, 14 has lowercase status and 11 is WORKING.
    s.apply(event::OrderRejected{.code = "", .symbol = "AAPL", .reason = "no funds"});
    EXPECT_FALSE(s.orders[0].rejectReason);
    EXPECT_EQ(s.orders[1].rejectReason, "no funds");
    EXPECT_FALSE(s.orders[2].rejectReason);
    EXPECT_FALSE(s.orders[3].rejectReason);  // status must be exactly "REJECTED"

    // A non-empty code matches the orderCode field, and also the orderId, as the next rejection
    // shows with id 13.
    s.apply(event::OrderRejected{.code = "gwt-uid-1-2", .symbol = "", .reason = "limit"});
    EXPECT_EQ(s.orders[0].rejectReason, "limit");
    s.apply(event::OrderRejected{.code = "13", .symbol = "", .reason = "by id"});
    EXPECT_EQ(s.orders[2].rejectReason, "by id");
}

// The state's order list is shared with the journal and the order table: a
// rejection reason written into the state must not change the list another
// reader was given, and a rejection that names no order copies nothing.
TEST_F(AppStateTest, ARejectionReasonLeavesTheSharedListOfOtherReadersAsItWas) {
    AppState s;
    s.apply(accounts_event("A"));
    // shared() exposes the storage identity, so equal values mean two OrderList copies hold the
    // same orders without duplicating them.
    s.apply(event::Orders{.account_id = "A", .orders = {order("11", "AAPL", "REJECTED"), order("12", "MSFT", "WORKING")}});
    const OrderList journal_copy = s.orders;  // what the journal was handed
    ASSERT_EQ(journal_copy.shared(), s.orders.shared()) << "handing the list on copies no order";

    // Code 99 and symbol TSLA match no order, so the state's list is not detached from the
    // journal's copy.
    s.apply(event::OrderRejected{.code = "99", .symbol = "TSLA", .reason = "none of ours"});
    EXPECT_EQ(s.orders.shared(), journal_copy.shared()) << "nothing matched: the list is not copied";

    // A matching rejection detaches the state's list before writing, leaving the journal's copy
    // without a reason.
    s.apply(event::OrderRejected{.code = "", .symbol = "AAPL", .reason = "no funds"});
    EXPECT_EQ(s.orders[0].rejectReason, "no funds");
    EXPECT_FALSE(journal_copy[0].rejectReason) << "the journal's list keeps what it was given";
    EXPECT_NE(s.orders.shared(), journal_copy.shared());
}

TEST(OrderListSharing, AnOrderOfTheListOutlivesTheListsThatHeldIt) {
    OrderList list{order("1", "AAPL", "WORKING"), order("2", "MSFT", "FILLED")};
    // share returns a pointer that keeps the underlying storage alive, so the order is still
    // readable after the list is cleared.
    const std::shared_ptr<const Order> second = list.share(1);
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(second->orderId, "2") << "the shared order keeps its list alive";
    // A list built from an empty vector holds no storage, so shared() is null.
    EXPECT_EQ(OrderList(std::vector<Order>{}).shared(), nullptr) << "an empty list holds nothing";
}

TEST_F(AppStateTest, ShortLocatesReplaceInPlaceByIdInArrivalOrder) {
    AppState s;
    s.apply(event::ShortLocateDestinations{.destinations = {"LOC1", "LOC2"}});
    s.apply(event::ShortLocateUpdate{.request = {.id = "1", .symbol = "GME"}});
    s.apply(event::ShortLocateUpdate{.request = {.id = "2", .symbol = "AMC"}});
    // An update with an existing id replaces that entry where it stands; a new id is appended, so
    // ids stay in first-arrival order.
    s.apply(event::ShortLocateUpdate{.request = {.id = "1", .symbol = "GME", .status = ShortLocateStatus::Quoted}});
    ASSERT_EQ(s.short_locates.size(), 2u);
    EXPECT_EQ(s.short_locates[0].status, ShortLocateStatus::Quoted);
    EXPECT_EQ(s.short_locates[1].id, "2");
    EXPECT_EQ(s.short_locate_destinations, (std::vector<std::string>{"LOC1", "LOC2"}));
}

TEST_F(AppStateTest, RoutesSettingsAndUserRoute) {
    AppState s;
    // The route key is DEFAULT_ORDER_ROUTE_ followed by the account id, one space and STOCK, so it
    // only counts once A is current.
    s.apply(event::UserSettings{.settings = {{"DEFAULT_ORDER_ROUTE_A STOCK", "ARCA"}}});
    EXPECT_FALSE(s.has_user_route());  // no current account yet
    s.apply(accounts_event("A"));
    EXPECT_TRUE(s.has_user_route());
    // The extra space makes the key miss, and because this settings event replaces the previous
    // one, the earlier matching key is gone too.
    s.apply(event::UserSettings{.settings = {{"DEFAULT_ORDER_ROUTE_A  STOCK", "ARCA"}}});
    EXPECT_FALSE(s.has_user_route());
    s.apply(event::DefaultRoutes{.routes = {{"A", {{"STOCK", "SMART"}}}}});
    EXPECT_EQ(s.default_routes.at("A").at("STOCK"), "SMART");
}

TEST_F(AppStateTest, DepthPrintsAndHeartbeatsLeaveOrdersQuotesAndAccountAsTheyWere) {
    AppState s = trading_a();
    // Copies taken before the events allow a value comparison afterwards.
    const auto before_orders = s.orders;
    const auto before_quotes = s.quotes;
    s.apply(event::Heartbeat{});
    s.apply(event::Depth{.symbol = "AAPL", .bids = {DepthLevel{.price = 1, .size = 2}}, .asks = {}});
    s.apply(event::TimeAndSale{.symbol = "AAPL", .exchange = "Q", .time = 1, .price = 2, .size = 3});
    EXPECT_EQ(s.orders, before_orders);
    EXPECT_EQ(s.quotes, before_quotes);
    EXPECT_EQ(s.current_account_id(), "A");
}

}  // namespace
}  // namespace kelvaro::model
