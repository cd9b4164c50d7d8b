/*
 * Runs the link watcher's loop. Each turn drains the pending link notices and reports a lost
 * connection. It then sends a current-time request at most once per time_request_every and
 * compares the time since the client last received anything against stale_after. LinkWatch keeps
 * the state between turns: when the last request went out, whether the link is silent, and whether
 * TWS reported losing IB. Notices update the shared market data and the handle's flags before
 * events_of_link_notice turns them into events. The loop sleeps link_check_every between turns.
 */
#include "ibkr/link_watch.hpp"

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "model/trace.hpp"
#include "tws/requests.hpp"

namespace kelvaro::ibkr {
namespace {

using model::event::LinkState;
using model::event::LinkStatus;
using Clock = std::chrono::steady_clock;

bool is_farm_down(int code) { return code == 2103 || code == 2105 || code == 2157; }
bool is_farm_up(int code) { return code == 2104 || code == 2106 || code == 2158; }

class LinkWatch {
public:
    LinkWatch(const IbkrHandle& handle, const model::Sender<model::BrokerEvent>& sender, const IbkrTimings& timings)
        : handle_(handle), sender_(sender), timings_(timings) {}

    // False once the thread must end.
    bool turn(tws::Subscription& link_events) {
        // try_next does not block, so a turn handles only what has already arrived. A notice whose
        // event the receiver refuses ends the thread.
        while (auto message = link_events.try_next()) {
            if (const auto* notice = std::get_if<tws::ErrorNotice>(&*message); notice && !take(*notice))
                return false;
        }
        if (link_events.ended()) {
            const auto error = link_events.error();
            const std::string reason = error ? error->text() : "the TWS connection ended";
            model::write_trace_line(fmt::format("[ibkr] link lost: {}", reason));
            (void)sender_.send(LinkState{LinkStatus::Lost, reason, 0});
            return false;
        }
        auto client = handle_.client();
        if (!client) return false;
        const auto now = Clock::now();
        // The request gives TWS something to answer, so the client's last_receive can advance even
        // when no other data flows.
        if (now - last_request_ >= timings_.time_request_every) {
            last_request_ = now;
            (void)(*client)->send(tws::encode_req_current_time());
        }
        const auto quiet = now - (*client)->last_receive();
        client->reset();
        return watch_silence(quiet) && sender_.receiver_alive();
    }

private:
    bool watch_silence(Clock::duration quiet) {
        // Stale is sent once per silence, because silent_ stays set until something arrives. For
        // example, with stale_after at 10 s, a 12 s quiet sends Stale with "12 s", and a later
        // turn at 15 s sends nothing.
        if (!silent_ && quiet >= timings_.stale_after) {
            silent_ = true;
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(quiet).count();
            return sender_.send(
                LinkState{LinkStatus::Stale, fmt::format("TWS/Gateway has not answered for {} s", seconds), 0}).has_value();
        }
        // When data flows again the orders are read again. Live is sent only if TWS has not
        // reported losing IB; otherwise the Restored event of 1101 or 1102 brings the link back.
        if (silent_ && quiet < timings_.stale_after) {
            silent_ = false;
            handle_.reread_orders()->store(true);
            if (!ib_lost_) return sender_.send(LinkState{LinkStatus::Live, "TWS/Gateway answers again", 0}).has_value();
        }
        return true;
    }

    bool take(const tws::ErrorNotice& notice) {
        MarketData& market = handle_.market_data();
        // 1100 marks IB as lost. 1101 and 1102 clear that mark and ask for the orders to be read
        // again, since order updates sent during the loss may be missing.
        if (notice.code == 1100) ib_lost_ = true;
        if (notice.code == 1101 || notice.code == 1102) {
            ib_lost_ = false;
            handle_.reread_orders()->store(true);
        }
        // Quotes count as live only while IB is not lost. Only 2103 and 2104 change the farm state
        // here; the other farm codes just become events.
        if (notice.code == 1100 || notice.code == 1101 || notice.code == 1102) market.set_link_live(!ib_lost_);
        if (notice.code == 2103 || notice.code == 2104) market.set_farm_live(notice.code == 2104);
        // After 1101 the flag makes the stream threads resubscribe, and market data is requested
        // again at once if a client is still there.
        if (notice.code == 1101) {
            handle_.request_resubscribe();
            if (auto client = handle_.client()) market.request_all_again(**client);
        }
        for (model::BrokerEvent& event : events_of_link_notice(notice))
            if (!sender_.send(std::move(event))) return false;
        return true;
    }

    const IbkrHandle& handle_;
    const model::Sender<model::BrokerEvent>& sender_;
    const IbkrTimings& timings_;
    Clock::time_point last_request_{};
    bool silent_ = false;
    bool ib_lost_ = false;
};

}  // namespace

std::vector<model::BrokerEvent> events_of_link_notice(const tws::ErrorNotice& notice) {
    // For example, a 1102 notice with message M becomes the text "M (1102)".
    const std::string text = fmt::format("{} ({})", notice.message, notice.code);
    switch (notice.code) {
    case 1100: return {LinkState{LinkStatus::Stale, text, 0}};
    case 1101: return {LinkState{LinkStatus::Restored, fmt::format("{}; subscriptions requested again", text), 0}};
    case 1102: return {LinkState{LinkStatus::Restored, text, 0}};
    default: break;
    }
    if (is_farm_down(notice.code)) return {model::event::QuoteFeed{false, text}};
    if (is_farm_up(notice.code)) return {model::event::QuoteFeed{true, text}};
    // Codes 2100 through 2199 not matched above become Info notices; any other code, such as 1300
    // or 399, becomes a Warning.
    const bool informational = notice.code >= 2100 && notice.code < 2200;
    return {model::event::Notice{
        informational ? model::event::NoticeSeverity::Info : model::event::NoticeSeverity::Warning, text}};
}

void watch_link(tws::Subscription& link_events, const IbkrHandle& handle,
                const model::Sender<model::BrokerEvent>& sender, const IbkrTimings& timings) {
    // The watcher's state lives only for this call. Shutdown is checked before each turn, so a
    // disconnect stops the loop after at most one more sleep.
    LinkWatch watch(handle, sender, timings);
    while (!handle.shutdown()->load() && watch.turn(link_events)) std::this_thread::sleep_for(timings.link_check_every);
}

}  // namespace kelvaro::ibkr
