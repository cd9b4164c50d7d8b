/*
 * Plain value records. Most fields are optional, so a key the broker left out stays apart from a
 * zero or an empty text. Each record compares member by member through a defaulted operator==.
 * records_json.cpp reads most of them field by field in member order, and records.cpp holds
 * display_name, quote_price and position_code.
 */
#pragma once
// Broker-neutral records that the adapters produce and the front end shows,
// stores and journals. Fields keep the platform's key names and their order.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/json_value.hpp"

namespace kelvaro::model {

// One leg of an order. order_leg_from_json reads its six numbers with nan_as_absent, and
// leg_to_json writes them back with write_nan_as_absent.
struct OrderLeg {
    std::optional<std::string> instrument;
    std::optional<std::string> positionEffect;
    std::optional<double> price;
    std::optional<double> legRatio;
    std::optional<double> quantity;
    std::optional<double> filledQuantity;
    std::optional<double> remainingQuantity;
    std::optional<double> averagePrice;

    bool operator==(const OrderLeg&) const = default;
};

// order_from_json fills every field here. order_to_json writes the fields through timeInForce and
// leaves out instruments and the three int64 times after it.
struct Order {
    std::optional<std::string> account;
    // Read with string_or_number, as orderChainId is, so a numeric id from the broker also lands
    // in this text field.
    std::optional<std::string> orderId;
    std::optional<std::string> orderCode;
    std::optional<std::int64_t> version;
    std::optional<std::string> clientOrderId;
    std::optional<std::string> actionCode;
    std::optional<std::int64_t> legCount;
    std::optional<std::string> type;
    std::optional<std::string> instrument;
    std::optional<std::string> status;
    std::optional<bool> finalStatus;
    std::optional<std::string> side;
    std::optional<std::string> tif;
    std::optional<std::vector<OrderLeg>> legs;
    std::optional<std::string> issueTime;
    std::optional<std::string> transactionTime;
    std::optional<std::string> orderChainId;
    std::optional<double> quantity;
    std::optional<double> limitPrice;
    std::optional<double> averagePrice;
    std::optional<double> filledQuantity;
    std::optional<double> remainingQuantity;
    std::optional<std::string> rejectReason;
    std::optional<std::string> timeInForce;
    // In a list from orders_from_json, orders whose instruments dump to the same text are assigned
    // from one stored value.
    std::optional<JsonValue> instruments;
    std::optional<std::int64_t> createdTime;
    std::optional<std::int64_t> modifiedTime;
    std::optional<std::int64_t> lastFillTime;

    bool operator==(const Order&) const = default;
};

struct PositionKey {
    std::optional<std::string> instrumentId;
    std::optional<std::string> positionCode;

    bool operator==(const PositionKey&) const = default;
};

// position_code picks uid first, then positionKey's positionCode, else the empty text. The two key
// fields are read with read_string_or_number.
struct Position {
    std::optional<std::string> uid;
    std::optional<std::string> accountId;
    std::optional<PositionKey> positionKey;
    std::optional<double> quantity;
    std::optional<double> cost;
    std::optional<double> costBasis;
    std::optional<double> openCost;
    std::optional<double> marginRate;
    std::optional<std::int64_t> time;
    std::optional<std::int64_t> modifiedTime;
    std::optional<std::string> userLogin;
    std::optional<JsonValue> takeProfit;
    std::optional<JsonValue> stopLoss;
    std::optional<std::string> symbol;

    bool operator==(const Position&) const = default;
};

// id is the one field that is not optional; it defaults to the empty text.
struct Account {
    std::string id;
    std::optional<std::string> accountCode;
    std::optional<bool> paper_money;
    std::optional<std::string> cashType;
    std::optional<std::vector<std::string>> tradeAssetTypes;
    std::optional<std::string> currency;

    bool operator==(const Account&) const = default;
};

struct AccountMetrics {
    std::optional<double> availableFunds;
    std::optional<double> openPl;
    std::optional<double> equity;
    std::optional<double> initialMargin;
    std::optional<double> maintenanceMargin;
    std::optional<double> netLiquidation;
    std::optional<double> cashWithoutLoan;
    std::optional<double> stockBuyingPower;
    std::optional<double> settledFunds;
    std::optional<double> dayClosedPl;
    std::optional<double> dayNetPl;
    std::optional<double> dayOpenPl;

    bool operator==(const AccountMetrics&) const = default;
};

// instrument_from_json reads id with string_or_number and additionalFields as a text-to-text map.
// The doubles here use read_double, not nan_as_absent as Order's do.
struct Instrument {
    std::optional<std::string> id;
    std::optional<std::string> symbol;
    std::optional<std::string> description;
    std::optional<std::string> type;
    std::optional<std::string> subtype;
    std::optional<std::string> currency;
    std::optional<std::int32_t> currencyPrecision;
    std::optional<std::int32_t> precision;
    std::optional<double> pipsSize;
    std::optional<double> quantityIncrement;
    std::optional<std::int32_t> quantityPrecision;
    std::optional<double> priceIncrement;
    std::optional<double> lotSize;
    std::optional<double> multiplier;
    std::optional<bool> open;
    std::optional<std::string> tradingHours;
    std::optional<std::map<std::string, std::string>> additionalFields;

    bool operator==(const Instrument&) const = default;
};

// quote_price and classify_print both treat a bid or ask that is missing, not finite or not above
// zero as no price on that side.
struct PriceQuote {
    std::optional<double> bid;
    std::optional<double> ask;
    std::optional<double> last;
    std::optional<std::int64_t> time;
    std::optional<std::int64_t> volume;
    std::string symbol;
    std::optional<double> bid_size;
    std::optional<double> ask_size;
    std::optional<double> last_size;
    // The broker sends delayed (typically 15-minute-old) data for this symbol.
    bool delayed = false;

    // The defaulted == compares doubles by IEEE rules, so a quote holding NaN in any price field
    // never equals itself.
    bool operator==(const PriceQuote&) const = default;
};

struct SymbolSuggest {
    std::optional<double> tick_size;
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::string> type;
    std::optional<std::string> exchange;

    bool operator==(const SymbolSuggest&) const = default;
};

// display_name has a case for each of the six values; any other value cast in gives the empty
// text.
enum class ShortLocateStatus { Pending, Quoted, Accepted, Declined, Expired, Failed };

// "Pending", "Quoted", ... as shown to the user.
std::string_view display_name(ShortLocateStatus status);

struct ShortLocateQuote {
    std::string expires_at;
    std::int64_t quantity = 0;
    double rate_per_share = 0.0;
    double total_cost = 0.0;

    bool operator==(const ShortLocateQuote&) const = default;
};

struct ShortLocateRequest {
    std::string id;
    std::string symbol;
    std::string destination;
    std::optional<ShortLocateQuote> quote;
    std::string created_at;
    std::int64_t quantity = 0;
    // A new request starts Pending with quantity 0 until these are set.
    ShortLocateStatus status = ShortLocateStatus::Pending;

    bool operator==(const ShortLocateRequest&) const = default;
};

// The price a limit order on this quote starts from: the ask for a buy, the
// bid for a sell; nullopt when that side has no price. Never the last trade:
// a buy priced from a print in a halted market is not what the trader saw.
std::optional<double> quote_price(const PriceQuote& quote, bool buy);

// The code that closes a position: `uid`, else the key's `positionCode`,
// else the empty text.
std::string position_code(const Position& position);

}  // namespace kelvaro::model
