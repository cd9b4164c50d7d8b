// The market-data requests and messages against the reference vectors
// captured from an independent client (requests) and decoded by two
// independent readers (messages). Each vector is written as its 4-byte
// length prefix in hex and its payload with "|" for every NUL; the prefix is
// checked too, so a mistyped payload cannot pass.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "tws/decode.hpp"
#include "tws/framing.hpp"
#include "tws/requests.hpp"
#include "tws_test_util.hpp"

namespace kelvaro::tws {
namespace {

using tws_test::bar_fields;
using tws_test::nul_fields;

// Reads the 4-byte big-endian prefix back out of encode_frame, so each vector checks the prefix
// actually written, not just the payload size.
std::uint32_t prefix_of(const std::string& payload) {
    const std::string frame = encode_frame(payload);
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(frame[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(frame[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(frame[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(frame[3]));
}

// Only the exchange varies between the contracts used here; the rest comes from stock_contract.
RequestContract aapl(std::string exchange = "SMART") {
    RequestContract contract = stock_contract("AAPL");
    contract.exchange = std::move(exchange);
    return contract;
}

// With con_id and primary_exchange set, the 5002 vector carries 265598 in its contract id field
// and NASDAQ right after SMART.
RequestContract aapl_known() {
    RequestContract contract = aapl();
    contract.con_id = 265598;
    contract.primary_exchange = "NASDAQ";
    return contract;
}

// length is the expected frame prefix, and expected is the payload in bar form.
struct RequestVector {
    const char* name;
    std::string payload;
    std::uint32_t length;
    const char* expected;
};

TEST(MarketDataRequests, MatchTheCapturedFrames) {
    const std::vector<RequestVector> vectors = {
        {"reqMarketDataType 3", encode_req_market_data_type(3), 0x07, "59|1|3|"},
        {"reqMarketDataType 4", encode_req_market_data_type(4), 0x07, "59|1|4|"},
        {"reqMarketDataType 1", encode_req_market_data_type(1), 0x07, "59|1|1|"},
        {"reqMktData 5001", encode_req_mkt_data(5001, aapl(), "", false), 0x2d,
         "1|11|5001||AAPL|STK|||||SMART||USD|||0||0|0||"},
        {"reqMktData 5002", encode_req_mkt_data(5002, aapl_known(), "233,236", false), 0x40,
         "1|11|5002|265598|AAPL|STK|||||SMART|NASDAQ|USD|||0|233,236|0|0||"},
        {"reqMktData 5003 snapshot", encode_req_mkt_data(5003, aapl(), "", true), 0x2d,
         "1|11|5003||AAPL|STK|||||SMART||USD|||0||1|0||"},
        {"reqMktData 5004 regulatory", encode_req_mkt_data(5004, aapl(), "", false, true), 0x2d,
         "1|11|5004||AAPL|STK|||||SMART||USD|||0||0|1||"},
        {"reqMktDepth 6001", encode_req_mkt_depth(6001, aapl(), 10, true), 0x2b,
         "10|5|6001||AAPL|STK|||||SMART||USD|||10|1||"},
        {"reqMktDepth 6002", encode_req_mkt_depth(6002, aapl("ISLAND"), 5, false), 0x2b,
         "10|5|6002||AAPL|STK|||||ISLAND||USD|||5|0||"},
        {"cancelMktDepth 6001", encode_cancel_mkt_depth(6001, true), 0x0c, "11|1|6001|1|"},
        {"cancelMktDepth 6002", encode_cancel_mkt_depth(6002, false), 0x0c, "11|1|6002|0|"},
        {"reqTickByTickData Last", encode_req_tick_by_tick_data(7001, aapl(), "Last", 0, false), 0x2c,
         "97|7001||AAPL|STK|||||SMART||USD|||Last|0|0|"},
        {"reqTickByTickData AllLast", encode_req_tick_by_tick_data(7002, aapl(), "AllLast", 0, false), 0x2f,
         "97|7002||AAPL|STK|||||SMART||USD|||AllLast|0|0|"},
        {"reqTickByTickData BidAsk", encode_req_tick_by_tick_data(7003, aapl(), "BidAsk", 0, true), 0x2e,
         "97|7003||AAPL|STK|||||SMART||USD|||BidAsk|0|1|"},
        {"reqTickByTickData MidPoint", encode_req_tick_by_tick_data(7004, aapl(), "MidPoint", 0, false), 0x30,
         "97|7004||AAPL|STK|||||SMART||USD|||MidPoint|0|0|"},
        {"reqTickByTickData Last 10", encode_req_tick_by_tick_data(7005, aapl(), "Last", 10, false), 0x2d,
         "97|7005||AAPL|STK|||||SMART||USD|||Last|10|0|"},
        {"cancelTickByTickData", encode_cancel_tick_by_tick_data(7001), 0x08, "98|7001|"},
        // IB's own clients send version 2 where the captured library sends 1.
        {"cancelMktData 5001", encode_cancel_mkt_data(5001), 0x09, "2|2|5001|"},
    };
    // The snapshot and regulatory flags each flip a single 0 to 1, so vectors 5001, 5003 and 5004
    // all keep the 0x2d length.
    for (const RequestVector& v : vectors) {
        EXPECT_EQ(bar_fields(v.payload), v.expected) << v.name;
        // A mistyped expected string could still pass with a wrong payload only if its length
        // matched too, which this check makes far less likely.
        EXPECT_EQ(prefix_of(v.payload), v.length) << v.name;
    }
}

// One incoming sample and what it must decode to.
struct Sample {
    // Payload length in bytes once each "|" becomes a NUL, as the reference prefix gave it.
    std::uint32_t length;
    const char* bars;
    IncomingMessage expected;
};

void expect_decodes(const Sample& sample) {
    const std::string payload = nul_fields(sample.bars);
    // Checked before decoding, so a mistyped sample fails here rather than decoding to something
    // else.
    ASSERT_EQ(payload.size(), sample.length) << sample.bars;
    // Every sample is decoded at server version 193.
    auto decoded = decode_message(payload, 193);
    ASSERT_TRUE(decoded.has_value()) << sample.bars << ": " << decoded.error().text();
    // The decoded alternative must be the same variant type before any values are compared.
    ASSERT_EQ(decoded->index(), sample.expected.index()) << sample.bars;
    // Notice text is not compared exactly; only the id, the code and a non-empty message are
    // checked.
    if (const auto* notice = std::get_if<ErrorNotice>(&*decoded)) {
        const auto& want = std::get<ErrorNotice>(sample.expected);
        EXPECT_EQ(notice->id, want.id) << sample.bars;
        EXPECT_EQ(notice->code, want.code) << sample.bars;
        EXPECT_FALSE(notice->message.empty()) << sample.bars;
        return;
    }
    std::visit(
        [&](const auto& got) {
            using T = std::decay_t<decltype(got)>;
            // Types with operator== are compared whole; a type without one fails the test instead
            // of passing unchecked.
            if constexpr (requires(const T& a) { a == a; }) {
                EXPECT_TRUE(got == std::get<T>(sample.expected)) << sample.bars;
            } else {
                ADD_FAILURE() << "no comparison for " << sample.bars;
            }
        },
        *decoded);
}

// Price and size are optional so that unset fields can be expressed; attr_mask is kept as the raw
// number.
TickPrice price(int id, int type, std::optional<double> value, std::optional<double> size, int mask) {
    return TickPrice{.req_id = id, .tick_type = type, .price = value, .size = size, .attr_mask = mask};
}
TickSize size(int id, int type, double value) { return TickSize{.req_id = id, .tick_type = type, .size = value}; }
// Only id and code are set, since expect_decodes ignores the message text.
ErrorNotice notice(int id, int code) { return ErrorNotice{.id = id, .code = code}; }

TEST(MarketDataMessages, TopOfBookSamplesDecodeToTheirValues) {
    const std::vector<Sample> samples = {
        {0x0c, "58|1|5001|1|", MarketDataType{5001, 1}},
        {0x16, "81|5001|0.01|9c0001|3|", TickReqParams{5001, 0.01, "9c0001", 3}},
        {0x18, "1|6|5001|1|150.25|300|1|", price(5001, 1, 150.25, 300, 1)},
        {0x0f, "2|6|5001|0|300|", size(5001, 0, 300)},
        {0x18, "1|6|5001|2|150.26|200|1|", price(5001, 2, 150.26, 200, 1)},
        {0x0f, "2|6|5001|3|200|", size(5001, 3, 200)},
        {0x18, "1|6|5001|4|150.25|100|0|", price(5001, 4, 150.25, 100, 0)},
        {0x0f, "2|6|5001|5|100|", size(5001, 5, 100)},
        {0x13, "2|6|5001|8|1234567|", size(5001, 8, 1234567)},
        {0x15, "1|6|5001|6|151.5|0|0|", price(5001, 6, 151.5, 0, 0)},
        {0x16, "1|6|5001|7|149.75|0|0|", price(5001, 7, 149.75, 0, 0)},
        {0x15, "1|6|5001|9|149.9|0|0|", price(5001, 9, 149.9, 0, 0)},
        {0x16, "1|6|5001|14|150.0|0|0|", price(5001, 14, 150.0, 0, 0)},
        {0x18, "46|6|5001|45|1736951400|", TickString{5001, 45, "1736951400"}},
        {0x3d, "46|6|5001|48|150.25;100;1736951400123;1234567;150.1234;false|",
         TickString{5001, 48, "150.25;100;1736951400123;1234567;150.1234;false"}},
        {0x11, "45|6|5001|49|0.0|", TickGeneric{5001, 49, 0.0}},
        {0x11, "45|6|5001|46|3.0|", TickGeneric{5001, 46, 3.0}},
        {0x16, "1|6|5001|1|150.2|50|6|", price(5001, 1, 150.2, 50, 6)},
        {0x14, "1|6|5001|1|-1.0|0|0|", price(5001, 1, -1.0, 0, 0)},
        {0x10, "2|6|5001|5|0.25|", size(5001, 5, 0.25)},
        {0x59, "4|2|5002|10167|Requested market data is not subscribed. Displaying delayed market data.||",
         notice(5002, 10167)},
        {0x0c, "58|1|5002|3|", MarketDataType{5002, 3}},
        {0x18, "1|6|5002|66|149.8|200|0|", price(5002, 66, 149.8, 200, 0)},
        {0x19, "1|6|5002|67|149.85|300|0|", price(5002, 67, 149.85, 300, 0)},
        {0x19, "1|6|5002|68|149.82|100|0|", price(5002, 68, 149.82, 100, 0)},
        {0x14, "2|6|5002|74|1200345|", size(5002, 74, 1200345)},
        {0x16, "1|6|5002|72|151.0|0|0|", price(5002, 72, 151.0, 0, 0)},
        {0x16, "1|6|5002|73|149.0|0|0|", price(5002, 73, 149.0, 0, 0)},
        {0x16, "1|6|5002|75|149.5|0|0|", price(5002, 75, 149.5, 0, 0)},
        {0x16, "1|6|5002|76|149.6|0|0|", price(5002, 76, 149.6, 0, 0)},
        {0x18, "46|6|5002|88|1736950500|", TickString{5002, 88, "1736950500"}},
        {0x0c, "58|1|5003|1|", MarketDataType{5003, 1}},
        {0x18, "1|6|5003|1|150.25|300|1|", price(5003, 1, 150.25, 300, 1)},
        {0x18, "1|6|5003|2|150.26|200|1|", price(5003, 2, 150.26, 200, 1)},
        {0x18, "1|6|5003|4|150.25|100|0|", price(5003, 4, 150.25, 100, 0)},
        {0x0a, "57|1|5003|", TickSnapshotEnd{5003}},
        {0x37, "4|2|5004|354|Requested market data is not subscribed.||", notice(5004, 354)},
    };
    // Each sample stands alone; the decoder is given no state from earlier samples.
    for (const Sample& sample : samples) expect_decodes(sample);
}

// Builds the expected depth row; market_maker is empty and smart_depth false for the rows that
// carry neither.
MarketDepth row(int id, int position, const char* mm, int op, int side, double px, double sz, bool smart) {
    return MarketDepth{.req_id = id, .position = position, .market_maker = mm, .operation = op, .side = side,
                       .price = px, .size = sz, .smart_depth = smart};
}

TEST(MarketDataMessages, DepthAndTickByTickSamplesDecodeToTheirValues) {
    // Rows starting with 12 carry no market maker or smart-depth flag, while rows starting with 13
    // carry both.
    const std::vector<Sample> samples = {
        {0x22, "13|1|6001|0|NSDQ|0|1|150.25|300|1|", row(6001, 0, "NSDQ", 0, 1, 150.25, 300, true)},
        {0x22, "13|1|6001|0|ARCA|0|0|150.26|200|1|", row(6001, 0, "ARCA", 0, 0, 150.26, 200, true)},
        {0x22, "13|1|6001|0|NSDQ|1|1|150.25|400|1|", row(6001, 0, "NSDQ", 1, 1, 150.25, 400, true)},
        {0x20, "13|1|6001|0|ARCA|2|0|150.26|0|1|", row(6001, 0, "ARCA", 2, 0, 150.26, 0, true)},
        {0x71,
         "4|2|6002|317|Market depth data has been RESET. Please empty deep book contents before applying any new "
         "entries.||",
         notice(6002, 317)},
        {0x1b, "12|1|6002|0|0|1|150.24|500|", row(6002, 0, "", 0, 1, 150.24, 500, false)},
        {0x1b, "12|1|6002|0|0|0|150.27|100|", row(6002, 0, "", 0, 0, 150.27, 100, false)},
        {0x1b, "12|1|6002|0|1|1|150.24|600|", row(6002, 0, "", 1, 1, 150.24, 600, false)},
        {0x19, "12|1|6002|0|2|0|150.27|0|", row(6002, 0, "", 2, 0, 150.27, 0, false)},
        {0x22, "13|1|6002|1|NITE|0|1|150.23|100|0|", row(6002, 1, "NITE", 0, 1, 150.23, 100, false)},
        {0x2a, "99|7001|1|1736951400|150.25|100|0|ISLAND||",
         TickByTick{.req_id = 7001, .tick_type = 1, .time = 1736951400, .price = 150.25, .size = 100,
                    .exchange = "ISLAND"}},
        {0x1f, "99|7001|1|1736951401|0.0|0|1|||",
         TickByTick{.req_id = 7001, .tick_type = 1, .time = 1736951401, .price = 0.0, .size = 0, .attr_mask = 1}},
        {0x2a, "99|7002|2|1736951402|150.26|0.5|2|FINRA|I|",
         TickByTick{.req_id = 7002, .tick_type = 2, .time = 1736951402, .price = 150.26, .size = 0.5,
                    .attr_mask = 2, .exchange = "FINRA", .special_conditions = "I"}},
        {0x2d, "99|7003|3|1736951403|150.25|150.26|300|200|0|",
         TickByTick{.req_id = 7003, .tick_type = 3, .time = 1736951403, .bid_price = 150.25, .ask_price = 150.26,
                    .bid_size = 300, .ask_size = 200}},
        {0x2b, "99|7003|3|1736951404|150.1|150.4|100|100|3|",
         TickByTick{.req_id = 7003, .tick_type = 3, .time = 1736951404, .attr_mask = 3, .bid_price = 150.1,
                    .ask_price = 150.4, .bid_size = 100, .ask_size = 100}},
        {0x1d, "99|7004|4|1736951405|150.255|",
         TickByTick{.req_id = 7004, .tick_type = 4, .time = 1736951405, .mid_point = 150.255}},
    };
    // Samples cover the Last, AllLast, BidAsk and MidPoint shapes, which differ in field count.
    for (const Sample& sample : samples) expect_decodes(sample);
}

TEST(MarketDataMessages, ErrorAndNoticeSamplesDecodeWithTheirIdAndCode) {
    const std::vector<Sample> samples = {
        {0x3a, "4|2|-1|2103|Market data farm connection is broken:usfarm||", notice(-1, 2103)},
        {0x38, "4|2|-1|2105|HMDS data farm connection is broken:ushmds||", notice(-1, 2105)},
        {0x3d, "4|2|-1|2157|Sec-def data farm connection is broken:secdefnj||", notice(-1, 2157)},
        {0x5e, "4|2|-1|2107|HMDS data farm connection is inactive but should be available upon demand.ushmds||",
         notice(-1, 2107)},
        {0x60,
         "4|2|-1|2108|Market data farm connection is inactive but should be available upon demand.usfarm||",
         notice(-1, 2108)},
        {0x40, "4|2|-1|1100|Connectivity between IB and the TWS has been lost.||", notice(-1, 1100)},
        {0x51, "4|2|-1|1102|Connectivity between IB and TWS has been restored- data maintained.||",
         notice(-1, 1102)},
        {0x4b, "4|2|-1|1101|Connectivity between IB and TWS has been restored- data lost.||", notice(-1, 1101)},
        {0x36, "4|2|-1|2104|Market data farm connection is OK:usfarm||", notice(-1, 2104)},
        {0x34, "4|2|-1|2106|HMDS data farm connection is OK:ushmds||", notice(-1, 2106)},
        {0x39, "4|2|-1|2158|Sec-def data farm connection is OK:secdefnj||", notice(-1, 2158)},
        {0x50, "4|2|5002|10089|Requested market data requires additional subscription for API.||",
         notice(5002, 10089)},
        {0x41, "4|2|5001|10090|Part of requested market data is not subscribed.||", notice(5001, 10090)},
        {0x5d, "4|2|5008|10168|Requested market data is not subscribed. Delayed market data is not enabled.||",
         notice(5008, 10168)},
        {0x4b, "4|2|5001|322|Error processing request.-'bO' : cause - Duplicate ticker id||", notice(5001, 322)},
        {0x30, "4|2|5001|300|Can't find EId with tickerId:5001||", notice(5001, 300)},
        {0x47, "4|2|6003|309|Max number (3) of market depth requests has been reached||", notice(6003, 309)},
        {0x3d, "4|2|5006|10197|No market data during competing live session||", notice(5006, 10197)},
        {0x44, "4|2|5007|200|No security definition has been found for the request||", notice(5007, 200)},
    };
    // Only the id and code are compared, so any wording of the notice decodes alike.
    for (const Sample& sample : samples) expect_decodes(sample);
}

// A row short of a field, or with an operation, side or position out of range, must be refused
// whole rather than returned partly filled.
TEST(MarketDataMessages, BrokenRowsAreRefusedNotHalfRead) {
    const std::vector<const char*> broken = {
        "1|6|5001|1|150.25|300|",             // tickPrice without attrMask
        "2|6|5001|0|",                        // tickSize without size
        "13|1|6001|0|NSDQ|0|1|150.25|300|",   // updateMktDepthL2 without isSmartDepth
        "12|1|6002|0|3|1|150.24|500|",        // operation 3 does not exist
        "12|1|6002|0|0|2|150.24|500|",        // side 2 does not exist
        "12|1|6002|-1|0|1|150.24|500|",       // a negative row
        "99|7001|1|1736951400|150.25|100|0|", // Last without exchange and conditions
        "81|5001|zero|9c0001|3|",             // minTick that is no number
    };
    for (const char* bars : broken) {
        // Decoding at the same server version as the good samples means only the row contents make
        // these fail.
        EXPECT_FALSE(decode_message(nul_fields(bars), 193).has_value()) << bars;
    }
}

}  // namespace
}  // namespace kelvaro::tws
