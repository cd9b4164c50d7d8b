/*
 * Builds the compact JSON bodies of order and close requests, and the random identifiers they
 * carry. Members go one by one into insertion-ordered objects, so each body's member order is the
 * order of the assignments below. dump turns a body into text without throwing. random_uuid and
 * request_number both draw on one per-thread generator through random_uuid_bytes, and
 * parse_instrument_id decides whether an order leg gets a numeric instrumentId.
 */
#include "dxtrade/order_bodies.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace kelvaro::dxtrade {

namespace {

// nlohmann::ordered_json keeps the members in insertion order, which the
// bodies below fix explicitly.
using OrderedJson = nlohmann::ordered_json;

// Fills 16 bytes from two 64-bit draws, putting each word's low byte first, then forces the UUID
// version and variant bits.
std::array<unsigned char, 16> random_uuid_bytes() {
    // Seeded once per thread from random_device, so threads never share or lock a generator.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::array<unsigned char, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        const std::uint64_t word = generator();
        for (std::size_t j = 0; j < 8; ++j) bytes[i + j] = static_cast<unsigned char>(word >> (8 * j));
    }
    // Masking with 0x0f keeps the low nibble, so a byte 0xa7 becomes 0x47.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
    return bytes;
}

// Indent -1 gives one line. The replace handler substitutes invalid UTF-8 instead of throwing, and
// any other serializer error comes back as marker text rather than an exception.
std::string dump(const OrderedJson& value) {
    try {
        return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
    } catch (const nlohmann::json::exception& failure) {
        return fmt::format("<serialize error: {}>", failure.what());
    }
}

// The side gives the sign and the magnitude is taken from the quantity. SELL 3 gives the integer
// -3, BUY -2.5 gives the double 2.5, and a zero quantity stays a double.
OrderedJson signed_quantity(const OrderRequest& order) {
    const double magnitude = std::fabs(order.quantity);
    const double value = order.side == "SELL" ? -magnitude : magnitude;
    if (order.quantity != 0 && std::trunc(value) == value) {
        constexpr double max = static_cast<double>(std::numeric_limits<std::int64_t>::max());
        // 2^63 and beyond cannot be cast to int64 without undefined behaviour, so out-of-range
        // whole values clamp to the int64 limits.
        if (value >= max) return std::numeric_limits<std::int64_t>::max();
        if (value <= -max) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(value);
    }
    return value;
}

}  // namespace

std::string random_uuid() {
    const auto bytes = random_uuid_bytes();
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 hex-digit groups.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += fmt::format("{:02x}", bytes[i]);
    }
    return text;
}

int request_number() {
    // (a * 256 + b) mod 9000, byte by byte, is the 128-bit number mod 9000.
    unsigned remainder = 0;
    // remainder stays below 9000, so remainder * 256 + 255 never overflows unsigned.
    for (const unsigned char byte : random_uuid_bytes()) remainder = (remainder * 256 + byte) % 9000;
    return static_cast<int>(remainder) + 1000;
}

// std::from_chars rejects a leading '+', so it is stripped first. A following sign or non-digit
// ("+-5", "+x") is refused. Trailing characters ("4x") and overflow also give none.
std::optional<std::int64_t> parse_instrument_id(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    }
    if (text.empty() || text == "-") return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The request id and the account id go in verbatim. An instrument id that does not parse is left
// out instead of failing the body.
std::string order_body(const OrderRequest& order, std::string_view account_id,
                       const std::optional<std::string>& default_stock_route, std::string_view request_id) {
    OrderedJson leg = OrderedJson::object();
    if (order.instrument_id) {
        if (auto id = parse_instrument_id(*order.instrument_id)) leg["instrumentId"] = *id;
    }
    // Without an explicit effect the single leg opens a position.
    leg["positionEffect"] = order.position_effect.value_or("OPENING");
    leg["ratioQuantity"] = 1;
    leg["symbol"] = order.symbol;

    OrderedJson body = OrderedJson::object();
    body["accountId"] = account_id;
    if (default_stock_route) body["additionalParameters"] = OrderedJson{{"DXBRO_ROUTING", *default_stock_route}};
    body["legs"] = OrderedJson::array({leg});
    // A price is written only when both the order type uses it and it was given, so a LIMIT order
    // drops any stop price.
    const bool has_limit = order.order_type == "LIMIT" || order.order_type == "STOP_LIMIT";
    const bool has_stop = order.order_type == "STOP_MARKET" || order.order_type == "STOP_LIMIT";
    if (has_limit && order.limit_price) body["limitPrice"] = *order.limit_price;
    body["orderSide"] = order.side;
    body["orderType"] = order.order_type;
    body["quantity"] = signed_quantity(order);
    body["requestId"] = request_id;
    if (has_stop && order.stop_price) body["stopPrice"] = *order.stop_price;
    body["timeInForce"] = order.time_in_force;
    return dump(body);
}

// Builds positionKey first so that it precedes requestId in the output.
std::string close_position_body(std::string_view position_code, std::string_view symbol,
                                const std::optional<std::string>& account_id, std::string_view request_id) {
    OrderedJson key = OrderedJson::object();
    if (account_id) key["accountId"] = *account_id;
    key["positionCode"] = position_code;
    key["symbol"] = symbol;
    OrderedJson body = OrderedJson::object();
    body["positionKey"] = key;
    body["requestId"] = request_id;
    return dump(body);
}

}  // namespace kelvaro::dxtrade
