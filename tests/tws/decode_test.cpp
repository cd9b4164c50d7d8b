// Decoding the incoming reference samples, the version gates of openOrder,
// and malformed input: each a clear error or a skipped message.

#include "tws/decode.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "incoming_samples.hpp"
#include "tws/field_reader.hpp"
#include "tws_test_util.hpp"

namespace kelvaro::tws {
namespace {

using tws_test::nul_fields;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Decodes at the given server version, 193 by default. On a decode error or a different
// alternative it records a failure and returns a default T, and it prints the variant index to
// show which alternative was decoded.
template <class T>
T decode_as(std::string_view bars, int version = 193) {
    auto message = decode_message(nul_fields(bars), version);
    if (!message) {
        ADD_FAILURE() << message.error().text();
        return T{};
    }
    if (!std::holds_alternative<T>(*message)) {
        ADD_FAILURE() << "decoded as alternative " << message->index();
        return T{};
    }
    return std::get<T>(*message);
}

// The reverse of decode_as: the payload must fail, and the error text is returned for matching.
std::string decode_error(std::string_view payload_bars, int version = 193) {
    auto message = decode_message(nul_fields(payload_bars), version);
    if (message) {
        ADD_FAILURE() << "decoded without error: " << payload_bars;
        return "";
    }
    return message.error().text();
}

TEST(DecodeSession, NoticesAccountsAndIds) {
    // Version 2 layout: id, code, message, and advanced reject JSON.
    const auto notice = decode_as<ErrorNotice>("4|2|-1|2104|Market data farm connection is OK:usfarm||");
    EXPECT_EQ(notice.id, -1);
    EXPECT_EQ(notice.code, 2104);
    EXPECT_EQ(notice.message, "Market data farm connection is OK:usfarm");

    const auto rejected = decode_as<ErrorNotice>("4|2|1001|201|Order rejected - caf\\u00e9|{\"reason\":\"\\u00e9\"}|");
    EXPECT_EQ(rejected.message, "Order rejected - caf\xc3\xa9");
    EXPECT_EQ(rejected.advanced_order_reject_json, "{\"reason\":\"\xc3\xa9\"}");

    // A version 1 notice carries only text, so code stays 0.
    const auto legacy = decode_as<ErrorNotice>("4|1|old style text|");
    EXPECT_EQ(legacy.message, "old style text");
    EXPECT_EQ(legacy.code, 0);

    // Empty entries between commas are dropped, and an empty list gives no accounts.
    EXPECT_THAT(decode_as<ManagedAccounts>("15|1|DU111,,DU222,|").accounts, ElementsAre("DU111", "DU222"));
    EXPECT_TRUE(decode_as<ManagedAccounts>("15|1||").accounts.empty());
    EXPECT_EQ(decode_as<NextValidId>("9|1|1001|").order_id, 1001);
    EXPECT_EQ(decode_as<CurrentTime>("49|1|1736951400|").time, 1736951400);
}

// The text of a notice is only ever shown and logged: a 1 MiB text keeps its
// first 500 bytes, in both layouts.
TEST(DecodeSession, HugeNoticeTextsAreCutTo500Bytes) {
    // 1 << 20 = 1048576 bytes of 't', of which 500 are kept.
    const std::string huge(std::size_t{1} << 20, 't');
    EXPECT_EQ(decode_as<ErrorNotice>("4|2|-1|2107|" + huge + "||").message, huge.substr(0, 500));
    EXPECT_EQ(decode_as<ErrorNotice>("4|1|" + huge + "|").message, huge.substr(0, 500));
}

TEST(DecodeAccount, PositionSummaryAndPnl) {
    // Version 3 layout: account, the contract fields, then position and avgCost.
    const auto p = decode_as<PositionData>("61|3|DU1234567|265598|AAPL|STK||0.0|||NASDAQ|USD|AAPL|NMS|100|150.25|");
    EXPECT_EQ(p.account, "DU1234567");
    EXPECT_EQ(p.con_id, 265598);
    EXPECT_EQ(p.symbol, "AAPL");
    EXPECT_EQ(p.trading_class, "NMS");
    EXPECT_EQ(p.position, 100.0);
    EXPECT_EQ(p.avg_cost, 150.25);

    // Version 1 has neither tradingClass nor avgCost.
    const auto v1 = decode_as<PositionData>("61|1|DU1|8314|IBM|STK||0.0|||NYSE|USD|IBM|-0.5|");
    // A negative, fractional position parses as well.
    EXPECT_EQ(v1.position, -0.5);
    EXPECT_EQ(v1.avg_cost, std::nullopt);

    decode_as<PositionEnd>("62|1|");
    const auto row = decode_as<AccountSummaryRow>("63|1|11|DU1234567|NetLiquidation|100000.25|USD|");
    EXPECT_EQ(row.req_id, 11);
    EXPECT_EQ(row.tag, "NetLiquidation");
    EXPECT_EQ(row.value, "100000.25");
    EXPECT_EQ(decode_as<AccountSummaryEnd>("64|1|11|").req_id, 11);

    // There is no version field here, so 12 is the request id. The sentinel in realized decodes to
    // nullopt.
    const auto pnl = decode_as<Pnl>("94|12|123.45|-67.89|1.7976931348623157E308|");
    EXPECT_EQ(pnl.req_id, 12);
    EXPECT_EQ(pnl.daily_pnl, 123.45);
    EXPECT_EQ(pnl.unrealized_pnl, -67.89);
    EXPECT_EQ(pnl.realized_pnl, std::nullopt);  // unset, not 0
}

TEST(DecodeOrders, OrderStatusWithA64BitPermId) {
    // 1234567890123 exceeds 2147483647, so perm_id must hold 64 bits.
    const auto s = decode_as<OrderStatus>("3|1001|PreSubmitted|0|100|0.0|1234567890123|0|0.0|2001||0.0|");
    EXPECT_EQ(s.order_id, 1001);
    EXPECT_EQ(s.status, "PreSubmitted");
    EXPECT_EQ(s.filled, 0.0);
    EXPECT_EQ(s.remaining, 100.0);
    EXPECT_EQ(s.avg_fill_price, 0.0);
    EXPECT_EQ(s.perm_id, 1234567890123);
    EXPECT_EQ(s.client_id, 2001);
}

TEST(DecodeOrders, PlainOpenOrderSample) {
    // In the plain sample every optional field is unset and there are no combo legs or conditions.
    const auto o = decode_as<OpenOrder>(tws_test::kOpenOrderPlain);
    EXPECT_EQ(o.order_id, 1001);
    EXPECT_EQ(o.con_id, 265598);
    EXPECT_EQ(o.symbol, "AAPL");
    EXPECT_EQ(o.action, "BUY");
    EXPECT_EQ(o.total_quantity, 100.0);
    EXPECT_EQ(o.order_type, "LMT");
    EXPECT_EQ(o.lmt_price, 10.5);
    EXPECT_EQ(o.aux_price, 0.0);
    EXPECT_EQ(o.tif, "DAY");
    EXPECT_EQ(o.account, "DU1234567");
    EXPECT_EQ(o.client_id, 2001);
    EXPECT_EQ(o.perm_id, 1234567890123);
    EXPECT_EQ(o.status, "PreSubmitted");
    EXPECT_EQ(o.commission, std::nullopt);
    EXPECT_EQ(o.trail_stop_price, std::nullopt);
    EXPECT_EQ(o.manual_order_indicator, std::nullopt);
    EXPECT_EQ(o.combo_leg_count, 0u);
    EXPECT_EQ(o.condition_count, 0u);
}

TEST(DecodeOrders, OpenOrderWithEveryConditionalGroupStaysAligned) {
    const auto o = decode_as<OpenOrder>(tws_test::kOpenOrderEveryGroup);
    EXPECT_EQ(o.order_id, 1002);
    EXPECT_EQ(o.sec_type, "BAG");
    EXPECT_EQ(o.order_type, "PEG BENCH");
    EXPECT_EQ(o.total_quantity, 3.5);
    EXPECT_EQ(o.perm_id, 9007199254740);
    EXPECT_EQ(o.parent_id, 999);
    EXPECT_EQ(o.combo_leg_count, 2u);
    EXPECT_EQ(o.algo_strategy, "Adaptive");
    EXPECT_EQ(o.status, "Submitted");
    EXPECT_EQ(o.commission, 1.05);
    EXPECT_EQ(o.commission_currency, "USD");
    EXPECT_EQ(o.warning_text, "warn-txt");
    EXPECT_EQ(o.condition_count, 6u);
    EXPECT_EQ(o.trail_stop_price, 6.66);  // the second copy
    EXPECT_EQ(o.cash_qty, 1234.5);
    EXPECT_EQ(o.customer_account, "CUST1");
    EXPECT_TRUE(o.professional_customer);
    EXPECT_EQ(o.bond_accrued_interest, "12.34");
    EXPECT_TRUE(o.include_overnight);
    EXPECT_EQ(o.ext_operator, "OPER7");
    EXPECT_EQ(o.manual_order_indicator, 1);
}

// Rebuilds the plain sample as a server of `version` writes it, and checks
// that the fields after the gates still land where they belong.
std::string plain_open_order_at(int version) {
    std::vector<std::string> fields;
    // Splits the NUL-separated payload into its fields, with the message id as field #0.
    const tws_test::SplitPayload sample(nul_fields(tws_test::kOpenOrderPlain));
    for (auto f : sample.fields) fields.emplace_back(f);
    // At 193 the tail after midOffsetAtHalf (#126) is customerAccount,
    // professionalCustomer, bondAccruedInterest, includeOvernight,
    // extOperator, manualOrderIndicator.
    fields.resize(127);
    // A distinct account value proves field 20 still lands in account at every version.
    fields[20] = "DU-GATE";
    // Adds the tail back in gate order: 183 customerAccount, 184 professionalCustomer, 185
    // bondAccruedInterest, 189 includeOvernight, 193 extOperator and manualOrderIndicator.
    if (version >= 183) fields.push_back("CUSTX");
    if (version >= 184) fields.push_back("1");
    if (version >= 185) fields.push_back("7.5");
    if (version >= 189) fields.push_back("1");
    if (version >= 193) fields.insert(fields.end(), {"OP", "5"});
    // Servers below 177 send this extra field. Inserting it at index 34 shifts every later field
    // by one, and the decoder must consume it.
    if (version < 177) fields.insert(fields.begin() + 34, "");  // faProfile after faPercentage
    std::string out;
    // Joins the fields with a bar after each, the form that nul_fields expects.
    for (const auto& f : fields) out += f + "|";
    return out;
}

TEST(DecodeOrders, OpenOrderVersionGates) {
    struct Case {
        int version;
        const char* customer;
        const char* bond_interest;
        bool overnight;
        std::optional<int> indicator;
    };
    // 176 against 177 tests the faProfile gate, 192 shows that nothing new arrives between 189 and
    // 192, and only 193 has an indicator.
    for (const Case& c : {Case{176, "", "", false, std::nullopt}, Case{177, "", "", false, std::nullopt},
                          Case{183, "CUSTX", "", false, std::nullopt}, Case{185, "CUSTX", "7.5", false, std::nullopt},
                          Case{189, "CUSTX", "7.5", true, std::nullopt}, Case{192, "CUSTX", "7.5", true, std::nullopt},
                          Case{193, "CUSTX", "7.5", true, 5}}) {
        const auto o = decode_as<OpenOrder>(plain_open_order_at(c.version), c.version);
        EXPECT_EQ(o.account, "DU-GATE") << c.version;
        EXPECT_EQ(o.status, "PreSubmitted") << c.version;  // stays aligned past faProfile
        EXPECT_EQ(o.customer_account, c.customer) << c.version;
        EXPECT_EQ(o.bond_accrued_interest, c.bond_interest) << c.version;
        EXPECT_EQ(o.include_overnight, c.overnight) << c.version;
        EXPECT_EQ(o.manual_order_indicator, c.indicator) << c.version;
    }
    // A 193 layout read at 192 has two fields left over (ignored); a 192
    // layout read at 193 is short by two fields (an error).
    EXPECT_EQ(decode_as<OpenOrder>(plain_open_order_at(193), 192).ext_operator, "");
    EXPECT_THAT(decode_error(plain_open_order_at(192), 193), HasSubstr("extOperator"));
}

TEST(DecodeOrders, ExecutionAndCommissionAreDecoded) {
    // The unsolicited sample has req_id -1.
    const auto e = decode_as<ExecutionData>(tws_test::kExecDetails);
    EXPECT_EQ(e.req_id, -1);
    EXPECT_EQ(e.order_id, 1002);
    EXPECT_EQ(e.account, "DU1234567");
    EXPECT_EQ(e.cum_qty, 100.0);
    EXPECT_EQ(e.avg_price, 151.02);
    // An answer to reqExecutions 7: the second part fill of order 1003, whose
    // totals differ from the execution's own shares and price.
    const auto part = decode_as<ExecutionData>(
        "11|7|1003|265598|AAPL|STK||0.0|||ISLAND|USD|AAPL|NMS|0000e0d5.6789abce.01.01|20250115 09:32:00 US/Eastern|"
        "DU1234567|ISLAND|BOT|40|10.4|1234567890998|2001|0|100|10.46|||||1|0|");
    // cum_qty and avg_price are the order totals (100 at 10.46), while shares and price are this
    // fill's own (40 at 10.4).
    EXPECT_EQ(part.req_id, 7);
    EXPECT_EQ(part.side, "BOT");
    EXPECT_EQ(part.shares, 40.0);
    EXPECT_EQ(part.price, 10.4);
    EXPECT_EQ(part.cum_qty, 100.0);
    EXPECT_EQ(part.avg_price, 10.46);
    EXPECT_EQ(e.exec_id, "0000e0d5.6789abcd.01.01");
    EXPECT_EQ(e.side, "SLD");
    EXPECT_EQ(e.shares, 100.0);
    EXPECT_EQ(e.price, 151.02);
    const auto c = decode_as<CommissionReport>(
        "59|1|0000e0d5.6789abcd.01.01|1.0|USD|1.7976931348623157E308|1.7976931348623157E308|0|");
    EXPECT_EQ(c.commission, 1.0);
    // The same sentinel as in pnl leaves realized_pnl unset.
    EXPECT_EQ(c.realized_pnl, std::nullopt);
    decode_as<OpenOrderEnd>("53|1|");
    EXPECT_EQ(decode_as<ExecutionDataEnd>("55|1|7|").req_id, 7);
}

TEST(DecodeContracts, SymbolSamplesAndContractData) {
    // Each description carries its own count of derivative types, and the second one has a count
    // of zero.
    const auto s = decode_as<SymbolSamples>(tws_test::kSymbolSamples);
    EXPECT_EQ(s.req_id, 14);
    ASSERT_EQ(s.descriptions.size(), 2u);
    EXPECT_EQ(s.descriptions[0].con_id, 265598);
    EXPECT_EQ(s.descriptions[0].primary_exchange, "NASDAQ");
    EXPECT_THAT(s.descriptions[0].derivative_sec_types, ElementsAre("CFD", "OPT", "IOPT", "WAR"));
    EXPECT_EQ(s.descriptions[0].description, "APPLE INC");
    EXPECT_EQ(s.descriptions[1].symbol, "APC");
    EXPECT_TRUE(s.descriptions[1].derivative_sec_types.empty());
    EXPECT_EQ(s.descriptions[1].issuer_id, "e1234");

    const auto c = decode_as<ContractData>(tws_test::kContractDataAapl);
    EXPECT_EQ(c.req_id, 13);
    EXPECT_EQ(c.con_id, 265598);
    EXPECT_EQ(c.min_tick, 0.01);
    EXPECT_EQ(c.long_name, "APPLE INC \xc3\xa9");
    EXPECT_EQ(c.primary_exchange, "NASDAQ");
    EXPECT_EQ(c.time_zone_id, "US/Eastern");
    EXPECT_THAT(c.trading_hours, ::testing::StartsWith("20250115:0400-20250115:2000;"));
    EXPECT_EQ(c.stock_type, "COMMON");
    EXPECT_EQ(decode_as<ContractDataEnd>("52|1|13|").req_id, 13);
}

TEST(DecodeContracts, FundBlockIsReadOnlyForFunds) {
    // The AAPL sample as a fund: 17 fund fields before the ineligibility list.
    std::string fund = tws_test::kContractDataAapl;
    // The first "|STK|" is the security type field.
    fund.replace(fund.find("|STK|"), 5, "|FUND|");
    const std::string reasons = "1|R1|reason one|";
    // Inserts the 17 fields just before the final reasons block, which the sample ends with.
    fund.insert(fund.size() - reasons.size(), "Fund|Family|T|1|2|3|0.5|0|1|0|100|1000|500|NY|GU|D|EQ|");
    const auto c = decode_as<ContractData>(fund);
    EXPECT_EQ(c.sec_type, "FUND");
    EXPECT_EQ(c.stock_type, "COMMON");
    // For a stock the same fields are not read as a fund block: the
    // ineligibility count then meets "Fund".
    std::string stock = fund;
    stock.replace(stock.find("|FUND|"), 6, "|STK|");
    // Without the fund block, "Fund" is read as the ineligibility count, which is not a number.
    EXPECT_THAT(decode_error(stock), HasSubstr("ineligibilityReasonsCount"));
}

TEST(DecodeMalformed, UnknownIdsAreSkippedWhole) {
    // With or without a version field, an unknown id is kept and the rest is skipped.
    EXPECT_EQ(decode_as<UnknownMessage>("96|1|garbage|").message_id, 96);
    EXPECT_EQ(decode_as<UnknownMessage>("101|garbage|").message_id, 101);
}

TEST(DecodeMalformed, ClearErrorsNeverPartialMessages) {
    struct Case {
        std::string payload;
        const char* error_part;
    };
    const std::string plain = tws_test::kOpenOrderPlain;
    // Field numbers count the message id as #0, so in "9|1|10O1|" orderId is #2. Negative ids are
    // rejected, and counts are checked against the remaining fields before any item is read.
    const std::vector<Case> cases = {
        {"", "does not end with NUL"},
        {"9|1|1001", "does not end with NUL"},
        {"x5|1|", "message id is not a number"},
        {"-3|1|", "message id is not a number"},
        {"9|1|", "nextValidId: message ends before field orderId"},
        {"9|1|10O1|", "nextValidId: field orderId (#2) is not a number"},
        {"3|1001|Filled|abc|0|", "orderStatus: field filled (#3) is not a number"},
        {"3|1001|Filled|100|0|151.0|1|0|", "orderStatus: message ends before field lastFillPrice"},
        {"94|12|1.0|2.0|", "pnl: message ends before field realizedPnL"},
        {"4|2|-1|2104|text|", "error: message ends before field advancedOrderRejectJson"},
        {"61|3|DU1|x|AAPL|STK||0.0|||NASDAQ|USD|AAPL|NMS|100|150.25|", "position: field conId"},
        {"79|14|99|1|A|STK|X|USD|0|d|i|", "symbolSamples: count descriptionsCount = 99 does not fit"},
        {"79|14|1|1|A|STK|X|USD|5|CFD|", "derivativeSecTypesCount = 5 does not fit"},
        // openOrder cut after the status field, and with its lmtPrice garbled.
        {plain.substr(0, plain.find("PreSubmitted|") + 13), "openOrder: message ends before field marginFields"},
        {std::string(plain).replace(plain.find("|10.5|"), 6, "|10,5x|"), "openOrder: field lmtPrice (#16)"},
    };
    // Each failing payload is printed for context.
    for (const Case& c : cases) EXPECT_THAT(decode_error(c.payload), HasSubstr(c.error_part)) << c.payload;
}

TEST(DecodeMalformed, UnknownConditionTypeFailsTheMessage) {
    std::string o = tws_test::kOpenOrderEveryGroup;
    const std::string first_condition = "|6|1|a|1|150.5|";
    const auto at = o.find(first_condition);
    ASSERT_NE(at, std::string::npos);
    // Changes the type field of the first condition from 1 to 2.
    o.replace(at, first_condition.size(), "|6|2|a|1|150.5|");
    EXPECT_THAT(decode_error(o), HasSubstr("unknown condition type"));
}

TEST(DecodeMalformed, EveryTruncationOfTheOpenOrderSamplesIsAnError) {
    for (const char* sample : {tws_test::kOpenOrderPlain, tws_test::kOpenOrderEveryGroup}) {
        // Every strict prefix of each payload, from empty to one byte short, must fail, so a
        // partial message is never returned.
        const std::string payload = nul_fields(sample);
        for (std::size_t length = 0; length < payload.size(); ++length) {
            EXPECT_FALSE(decode_message(std::string_view(payload).substr(0, length), 193).has_value()) << length;
        }
    }
}

}  // namespace
}  // namespace kelvaro::tws
