#pragma once
// The JSON bodies of the trading requests, written compactly with their
// members in a fixed order, and the request numbers they carry.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvaro::dxtrade {

struct OrderRequest {
    std::string symbol;
    std::string side;
    double quantity = 0;
    std::string order_type;
    std::optional<double> limit_price;
    std::optional<double> stop_price;
    std::string time_in_force;
    std::optional<std::string> position_effect;
    std::optional<std::string> instrument_id;
};

// A fresh random version-4 UUID in its lower-case hyphenated form.
std::string random_uuid();
// The 16 bytes of a fresh random UUID as a big-endian number, modulo 9000,
// plus 1000: a number from 1000 to 9999.
int request_number();
// "+42" → 42; a bare sign, any other character or an overflow → none.
std::optional<std::int64_t> parse_instrument_id(std::string_view text);

// The order body of the pre-check and the order. `account_id` is empty when
// no account is current.
std::string order_body(const OrderRequest& order, std::string_view account_id,
                       const std::optional<std::string>& default_stock_route, std::string_view request_id);

// The close request; the account id is left out when absent.
std::string close_position_body(std::string_view position_code, std::string_view symbol,
                                const std::optional<std::string>& account_id, std::string_view request_id);

}  // namespace kelvaro::dxtrade
