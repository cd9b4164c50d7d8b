#pragma once
// Incoming market-data messages: top of book ticks, depth rows and
// tick-by-tick prints. Every one carries the ticker id of its request.

#include <cstdint>
#include <optional>
#include <string>

namespace kelvaro::tws {

namespace incoming {
inline constexpr int tick_size = 2;
inline constexpr int market_depth = 12;
inline constexpr int market_depth_l2 = 13;
inline constexpr int tick_generic = 45;
inline constexpr int tick_string = 46;
inline constexpr int tick_snapshot_end = 57;
inline constexpr int market_data_type = 58;
inline constexpr int tick_req_params = 81;
inline constexpr int tick_by_tick = 99;
}  // namespace incoming

// Tick type numbers of the ticks this program reads; the delayed twins
// (66..76, 88) carry the same meaning for delayed data.
namespace tick {
inline constexpr int bid_size = 0;
inline constexpr int bid = 1;
inline constexpr int ask = 2;
inline constexpr int ask_size = 3;
inline constexpr int last = 4;
inline constexpr int last_size = 5;
inline constexpr int high = 6;
inline constexpr int low = 7;
inline constexpr int volume = 8;
inline constexpr int close = 9;
inline constexpr int open = 14;
inline constexpr int last_timestamp = 45;
inline constexpr int delayed_bid = 66;
inline constexpr int delayed_ask = 67;
inline constexpr int delayed_last = 68;
inline constexpr int delayed_bid_size = 69;
inline constexpr int delayed_ask_size = 70;
inline constexpr int delayed_last_size = 71;
inline constexpr int delayed_high = 72;
inline constexpr int delayed_low = 73;
inline constexpr int delayed_volume = 74;
inline constexpr int delayed_close = 75;
inline constexpr int delayed_open = 76;
inline constexpr int delayed_last_timestamp = 88;
}  // namespace tick

// tickPrice: price -1 means "no value at the moment". The size belongs to
// bid, ask and last (and their delayed twins) only.
struct TickPrice {
    int req_id = 0;
    int tick_type = 0;
    std::optional<double> price;
    std::optional<double> size;
    int attr_mask = 0;  // bit 0 canAutoExecute, bit 1 pastLimit, bit 2 preOpen

    bool operator==(const TickPrice&) const = default;
};

struct TickSize {
    int req_id = 0;
    int tick_type = 0;
    std::optional<double> size;

    bool operator==(const TickSize&) const = default;
};

struct TickString {
    int req_id = 0;
    int tick_type = 0;
    std::string value;

    bool operator==(const TickString&) const = default;
};

struct TickGeneric {
    int req_id = 0;
    int tick_type = 0;
    std::optional<double> value;

    bool operator==(const TickGeneric&) const = default;
};

// Which data flows for a ticker id: 1 live, 2 frozen, 3 delayed, 4 delayed-frozen.
struct MarketDataType {
    int req_id = 0;
    int type = 0;

    bool operator==(const MarketDataType&) const = default;
};

struct TickReqParams {
    int req_id = 0;
    std::optional<double> min_tick;
    std::string bbo_exchange;
    int snapshot_permissions = 0;

    bool operator==(const TickReqParams&) const = default;
};

struct TickSnapshotEnd {
    int req_id = 0;

    bool operator==(const TickSnapshotEnd&) const = default;
};

// One row change of an order book (updateMktDepth and updateMktDepthL2).
struct MarketDepth {
    int req_id = 0;
    int position = 0;
    std::string market_maker;  // empty for rows without one; the venue with smart depth
    int operation = 0;         // 0 insert, 1 update, 2 delete
    int side = 0;              // 0 ask, 1 bid
    std::optional<double> price;
    std::optional<double> size;
    bool smart_depth = false;

    bool operator==(const MarketDepth&) const = default;
};

// A tick-by-tick print. Last/AllLast fill price, size, attributes, exchange
// and conditions; BidAsk the bid and ask fields; MidPoint the mid point.
struct TickByTick {
    int req_id = 0;
    int tick_type = 0;  // 1 Last, 2 AllLast, 3 BidAsk, 4 MidPoint
    std::int64_t time = 0;
    std::optional<double> price;
    std::optional<double> size;
    int attr_mask = 0;
    std::string exchange;
    std::string special_conditions;
    std::optional<double> bid_price;
    std::optional<double> ask_price;
    std::optional<double> bid_size;
    std::optional<double> ask_size;
    std::optional<double> mid_point;

    bool operator==(const TickByTick&) const = default;
};

}  // namespace kelvaro::tws
