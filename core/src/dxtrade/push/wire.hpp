/*
 * Plain records that mirror the JSON bodies of DXtrade push messages. The readers in wire_json.cpp
 * fill them, and conversions such as those in short_locate_conversion.cpp consume them. A
 * std::optional member keeps an absent key apart from a present one, while a plain member starts
 * from its initialiser, zero or empty. The account, ladder, time-and-sale and rejection records
 * define defaulted equality, which compares every member.
 */
#pragma once
// Bodies of the DXtrade push messages as the platform sends them. Field names
// are the platform's JSON keys. Readers for them are in wire_json.hpp and
// book_wire_json.hpp; conversions into domain records live beside the
// message kinds that use them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/records.hpp"

namespace kelvaro::dxtrade {

struct DxTradeAccount {
    // The JSON "id" as text (value_to_string): a string as is, a number as
    // its decimal text, null as empty text.
    std::string id;
    std::optional<std::string> accountCode;
    std::optional<bool> paperMoney;
    std::optional<std::string> cashType;
    // An absent list stays apart from an empty one: none versus an empty vector.
    std::optional<std::vector<std::string>> tradeAssetTypes;
    std::optional<std::string> currency;

    // The domain account; consumes the record.
    model::Account into_normalized() &&;

    bool operator==(const DxTradeAccount&) const = default;
};

struct AccountsBody {
    std::optional<DxTradeAccount> currentAccount;
    std::vector<DxTradeAccount> availableAccounts;
};

struct AccountMetricsBody {
    std::optional<model::AccountMetrics> allMetrics;
};

struct QuoteWire {
    std::optional<std::string> symbol;
    std::optional<double> bid;
    std::optional<double> ask;
    std::optional<double> markPrice;
    std::optional<std::int64_t> date;
};

struct TradeWire {
    std::optional<std::string> symbol;
    std::optional<double> last;
    std::optional<std::int64_t> volume;
    std::optional<std::int64_t> quantity;
    std::optional<std::int64_t> time;
    std::optional<std::int64_t> lastDirection;
};

// The day prices are read by deserialize_nan_as_none, so a "NaN" text leaves them empty; the two
// counts use the plain integer reader.
struct SummaryWire {
    std::optional<std::string> symbol;
    std::optional<double> dayHigh;
    std::optional<double> dayLow;
    std::optional<double> dayOpen;
    std::optional<double> dayClosePrice;
    std::optional<double> prevDayClose;
    std::optional<std::int64_t> openInterest;
    std::optional<std::int64_t> quantity;
};

struct ShortLocateDestinationsBody {
    std::vector<std::string> destinationCodes;
};

// In short_locate_from_order, a createdTime below one means no creation time and an offerQuantity
// below one means no offer; expiresIn is converted as epoch milliseconds.
struct ShortLocateOrderWire {
    // The only key the reader marks Required; short_locate_from_order turns it into the request id
    // as decimal text.
    std::int64_t orderId = 0;
    std::string accountId;
    std::string accountCode;
    std::int64_t createdTime = 0;
    std::string state;
    std::string symbol;
    std::int64_t requestedQuantity = 0;
    std::int64_t offerQuantity = 0;
    std::int64_t filledQuantity = 0;
    double offerPrice = 0.0;
    double fillPrice = 0.0;
    double totalPrice = 0.0;
    std::string provider;
    std::int64_t expiresIn = 0;
    std::optional<std::string> rejectReason;
};

// Every member is optional. The conversion picks id over requestId, ratePerShare over rate,
// requestedQuantity over quantity and expiresAt over expirationTime.
struct ShortLocateUpdateBody {
    std::optional<std::string> id;
    std::optional<std::string> requestId;
    std::optional<std::string> symbol;
    std::optional<std::int64_t> requestedQuantity;
    std::optional<std::int64_t> quantity;
    std::optional<std::string> destination;
    std::optional<std::string> status;
    std::optional<std::int64_t> availableQuantity;
    std::optional<double> rate;
    std::optional<double> ratePerShare;
    std::optional<double> totalCost;
    std::optional<std::string> expiresAt;
    std::optional<std::int64_t> expirationTime;
    std::optional<std::int64_t> createdTime;
    std::optional<std::string> message;
};

// Every value must be text; one value of another kind fails the whole body.
struct UserSettingsBody {
    std::map<std::string, std::string> settings;
};

// Account id -> (instrument type -> route).
struct DefaultRoutesBody {
    std::map<std::string, std::map<std::string, std::string>> defaultRoutes;
};

struct LadderExchangeWire {
    std::string exchangeCode;
    std::int64_t size = 0;

    bool operator==(const LadderExchangeWire&) const = default;
};

struct LadderLevelWire {
    double price = 0.0;
    std::int64_t size = 0;
    std::vector<LadderExchangeWire> marketMakerTOs;

    bool operator==(const LadderLevelWire&) const = default;
};

struct LadderSymbolWire {
    std::string symbol;
    std::string modelFilter;

    bool operator==(const LadderSymbolWire&) const = default;
};

struct LadderBookWire {
    LadderSymbolWire orderBookSymbol;
    std::vector<LadderLevelWire> bids;
    std::vector<LadderLevelWire> asks;

    bool operator==(const LadderBookWire&) const = default;
};

struct TimeAndSaleEntryWire {
    std::int64_t time = 0;
    std::optional<std::string> exchangeCode;
    double price = 0.0;
    // The size here is a double, whereas the ladder sizes are integers.
    double size = 0.0;
    std::optional<std::string> type;

    bool operator==(const TimeAndSaleEntryWire&) const = default;
};

struct TimeAndSaleSymbolWire {
    std::string symbol;
    std::vector<TimeAndSaleEntryWire> list;

    bool operator==(const TimeAndSaleSymbolWire&) const = default;
};

// One order rejection found in a MESSAGE push (built, not read).
struct OrderRejection {
    std::string code;
    std::string symbol;
    std::string reason;

    bool operator==(const OrderRejection&) const = default;
};

}  // namespace kelvaro::dxtrade
