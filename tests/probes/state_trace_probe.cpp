// Applies a fixed sequence of events that reaches every "[state]" trace line.
// With the argument "switch" it instead prints the trace switch before and
// after setting KELVARO_DEBUG inside the process.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/state.hpp"

using namespace kelvaro::model;

namespace {

// Accounts arrive before the two switches, so the switch to "Z" meets a list without it and the
// switch to "B" one that has it. The quote's bid is above its ask.
void apply_sequence() {
    AppState s;
    AccountMetrics m;
    m.equity = 100;
    m.stockBuyingPower = 50.5;
    s.apply(event::Metrics{.metrics = m, .account_id = "A"});
    Position p;
    p.positionKey = PositionKey{.instrumentId = "7"};
    s.apply(event::Positions{.account_id = "A", .positions = {p}});
    s.apply(event::Orders{.account_id = "A", .orders = {Order{}}});
    s.apply(event::Instruments{.instruments = {Instrument{
                                   .id = "7", .symbol = "AAPL", .additionalFields = {{{"k", "v"}}}}}});
    s.apply(event::Accounts{.accounts = {Account{.id = "A"}, Account{.id = "B"}}, .current = Account{.id = "A"}});
    s.apply(event::AccountSwitched{.account_id = "Z"});
    s.apply(event::AccountSwitched{.account_id = "B"});
    s.apply(event::Quote{.quote = PriceQuote{.bid = 1.5, .ask = 1.25, .symbol = "AAPL"}});
    s.apply(event::ShortLocateDestinations{.destinations = {"L1", "L2"}});
    s.apply(event::ShortLocateUpdate{
        .request = ShortLocateRequest{.id = "9", .symbol = "GME", .status = ShortLocateStatus::Quoted}});
    s.apply(event::OrderRejected{.code = "c", .symbol = "AAPL", .reason = "r"});
    s.apply(event::DefaultRoutes{.routes = {{"A", {{"STOCK", "SMART"}}}}});
    s.apply(event::UserSettings{.settings = {{"a", "1"}, {"b", "2"}}});
    s.apply(event::Heartbeat{});
}

}  // namespace

// With "switch", the two words printed show whether changing KELVARO_DEBUG after the process
// started changes what debug_enabled returns.
int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "switch") == 0) {
        const bool before = debug_enabled();
        // The final 1 overwrites any value already set.
        setenv("KELVARO_DEBUG", "1", 1);
        const bool after = debug_enabled();
        std::printf("%s %s\n", before ? "on" : "off", after ? "on" : "off");
        return 0;
    }
    apply_sequence();
    return 0;
}
