// Mutated frames through the whole push pipeline: split, decode, translate
// and apply. Run in the sanitizer build too; whatever the damage, nothing
// crashes, and a valid message after the damaged text is still found.

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/state.hpp"
#include "push_test_support.hpp"

namespace kelvaro::dxtrade {
namespace {

using test::framed;

// Realistic frames of every kind the server pushes.
std::vector<std::string> seed_frames() {
    using test::envelope;
    return {
        framed("0f8fad5b-d9cb-469f-a165-70867728950e") + "|" +
            framed(envelope("ACCOUNTS", R"({"currentAccount":{"id":101,"accountCode":"P1","paperMoney":true},)"
                                        R"("availableAccounts":[{"id":101,"accountCode":"P1","paperMoney":true},)"
                                        R"({"id":"202","accountCode":"L1","paperMoney":false}]})")),
        framed(envelope("ORDERS", R"([{"account":"101","orderId":"5","orderChainId":"5","version":2,)"
                                  R"("quantity":-10,"instruments":{"MSFT":{"id":1},"AAPL":{"id":2}},)"
                                  R"("status":"REJECTED","rejectReason":"band | limit","createdTime":1700000000000}])")) +
            framed(envelope("POSITIONS", R"([{"account":"101","symbol":"AAPL","quantity":100,"price":187.2}])")),
        framed(envelope("QUOTE", R"([{"symbol":"AAPL","bid":187.1,"ask":187.2,"date":1700000000000},)"
                                 R"({"symbol":"MSFT","bid":412.0,"ask":412.5}])")) +
            "|" + framed(envelope("TRADE", R"([{"symbol":"AAPL","last":187.15,"volume":900,"time":1700000000001}])")),
        framed(envelope("LADDER", R"([{"orderBookSymbol":{"symbol":"AAPL","modelFilter":"ORDER"},)"
                                  R"("bids":[{"price":187.1,"size":300,"marketMakerTOs":[{"exchangeCode":"NSDQ","size":300}]}],)"
                                  R"("asks":[]}])")),
        framed(envelope("TIME_AND_SALE", R"([{"symbol":"AAPL","list":[{"time":1700000000000,"price":187.1,"size":5}]}])")),
        framed(envelope("SHORT_LOCATE_UPDATE", R"({"requestId":"r1","symbol":"GME","status":"QUOTED","rate":0.05,)"
                                               R"("availableQuantity":100})")),
        framed(envelope("MESSAGE", R"([{"messageCategory":"TRADE_LOG","parametersTO":{"orderStatus":"REJECTED",)"
                                   R"("rejectReason":"too big","symbol":"AAPL","orderKey":"k1"}}])")),
        framed(envelope("USER_SETTINGS", R"({"settings":{"a":"1"}})")) +
            framed(envelope("CMEG_DEFAULT_BROKERAGE_ROUTING", R"({"defaultRoutes":{"101":{"STOCK":"SMART"}}})")),
    };
}

// Returns a copy of the seed with 1 to 4 random edits, since random() % 4 gives 0..3. kTricky is
// 13 chars with no terminator added, so sizeof picks evenly among them: JSON punctuation, the part
// separator '|', a digit that can lengthen a length prefix, a NUL, and two non-ASCII bytes.
std::string mutate(std::string frame, std::mt19937& random) {
    static constexpr char kTricky[] = {'|', '{', '}', '[', ']', '"', '\\', ':', ',', '0', '\0', '\xff', '\xc3'};
    const int edits = 1 + static_cast<int>(random() % 4);
    // The empty check comes before each edit because random() % frame.size() divides by zero on an
    // empty string, and case 3 empties the frame whenever it draws at == 0.
    for (int edit = 0; edit < edits && !frame.empty(); ++edit) {
        const std::size_t at = random() % frame.size();
        switch (random() % 5) {
            case 0: frame[at] = kTricky[random() % sizeof kTricky]; break;
            case 1: frame.insert(at, 1, kTricky[random() % sizeof kTricky]); break;
            // Erases 1 to 8 chars. erase clamps the count at the end of the string, so an edit
            // near the end just removes the tail.
            case 2: frame.erase(at, 1 + random() % 8); break;
            // Truncation at `at` cuts a frame mid-envelope or mid-length, which is the damage most
            // likely to run into whatever follows.
            case 3: frame.resize(at); break;
            // Copies up to 39 chars from a random start into position `at`, so well-formed pieces
            // such as a length prefix or a whole key turn up twice. substr clamps the count, and
            // its start is below size(), so it never throws.
            default: frame.insert(at, frame.substr(random() % frame.size(), random() % 40)); break;
        }
    }
    return frame;
}

// Over 3000 rounds the 8 seeds are each mutated 375 times. Every damaged frame is parsed twice,
// alone and with a sentinel appended after a '|'. Every decoded message is translated and applied
// to one AppState that persists across all rounds, so damage can pile up in the state.
TEST(PushPipelineFuzz, MutatedFramesNeitherCrashNorHideTheMessageAfterThem) {
    // ACCOUNT_SWITCHED decodes to msg::AccountSwitched, which keeps the body's accountId, so the
    // test can recognise the sentinel by its id.
    const std::string sentinel = framed(R"({"type":"ACCOUNT_SWITCHED","body":{"accountId":"sentinel"}})");
    // A fixed seed makes each failing frame repeatable. The frame text is printed with every
    // failed expectation.
    std::mt19937 random(20261216);
    model::AppState state;
    std::size_t events_seen = 0;
    const auto seeds = seed_frames();
    testing::internal::CaptureStderr();  // the rejection lines of damaged MESSAGE frames
    for (int round = 0; round < 3000; ++round) {
        const std::string damaged = mutate(seeds[static_cast<std::size_t>(round) % seeds.size()], random);
        for (const std::string& frame : {damaged, damaged + "|" + sentinel}) {
            AtmosphereFrame decoded = parse_atmosphere_frame(frame, test::fixed_now);
            // The sentinel copy is always longer than the damaged text by one bar plus the
            // sentinel, so comparing sizes tells the two passes apart.
            const bool with_sentinel = frame.size() > damaged.size();
            if (with_sentinel) {
                // The sentinel must come out as the last message. Damage such as an unclosed
                // brace, an unterminated string or an overlong length prefix must not swallow it
                // or displace it.
                const auto* last = decoded.messages.empty()
                                       ? nullptr
                                       : std::get_if<msg::AccountSwitched>(&decoded.messages.back());
                EXPECT_TRUE(last != nullptr && last->account_id == "sentinel") << frame;
            }
            // Each message is moved into into_broker_events and each resulting event is moved into
            // apply, so no message or event is used twice.
            for (DxTradeMessage& message : decoded.messages)
                for (model::BrokerEvent& event : into_broker_events(std::move(message))) {
                    ++events_seen;
                    state.apply(std::move(event));
                }
        }
    }
    (void)testing::internal::GetCapturedStderr();
    // The bound equals the round count, so on average more than one event per round must come out
    // of 6000 parses.
    EXPECT_GT(events_seen, 3000u) << "most damaged frames still carry decodable messages";
}

}  // namespace
}  // namespace kelvaro::dxtrade
