/*
 * Turns one frame payload into an IncomingMessage. After checking the NUL terminator, the payload
 * is split into fields and the first is read as the message id. A FieldReader starting at field 1
 * is handed to the decoder chosen by that id. The decoders return a value without checking each
 * read, and finish() decides whether the whole message becomes a result or an error. An id with no
 * decoder yields UnknownMessage with its fields unread.
 */
#include "tws/decode.hpp"

#include <fmt/format.h>

#include "tws/decoders.hpp"

namespace kelvaro::tws {
namespace {

// Messages that carry only a version field after the id.
template <class Message>
Message version_only(FieldReader& r) {
    // The version value is not checked; only its presence is.
    r.skip("version");
    return Message{};
}

// The name labels this message in FieldReader's errors; unknown ids get the plain "message".
const char* message_name(int id) {
    switch (id) {
        case incoming::next_valid_id: return "nextValidId";
        case incoming::managed_accounts: return "managedAccounts";
        case incoming::error_message: return "error";
        case incoming::current_time: return "currentTime";
        case incoming::position_data: return "position";
        case incoming::position_end: return "positionEnd";
        case incoming::account_summary: return "accountSummary";
        case incoming::account_summary_end: return "accountSummaryEnd";
        case incoming::pnl: return "pnl";
        case incoming::order_status: return "orderStatus";
        case incoming::open_order: return "openOrder";
        case incoming::open_order_end: return "openOrderEnd";
        case incoming::execution_data: return "execDetails";
        case incoming::execution_data_end: return "execDetailsEnd";
        case incoming::commission_report: return "commissionReport";
        case incoming::symbol_samples: return "symbolSamples";
        case incoming::contract_data: return "contractData";
        case incoming::contract_data_end: return "contractDataEnd";
        case incoming::tick_price: return "tickPrice";
        case incoming::tick_size: return "tickSize";
        case incoming::tick_string: return "tickString";
        case incoming::tick_generic: return "tickGeneric";
        case incoming::market_data_type: return "marketDataType";
        case incoming::tick_req_params: return "tickReqParams";
        case incoming::tick_snapshot_end: return "tickSnapshotEnd";
        case incoming::market_depth: return "updateMktDepth";
        case incoming::market_depth_l2: return "updateMktDepthL2";
        case incoming::tick_by_tick: return "tickByTick";
        default: return "message";
    }
}

// server_version is passed only to decoders whose field layout depends on it.
IncomingMessage decode_known(int id, FieldReader& r, int version) {
    switch (id) {
        case incoming::next_valid_id: return decoders::next_valid_id(r);
        case incoming::managed_accounts: return decoders::managed_accounts(r);
        case incoming::error_message: return decoders::error_notice(r);
        case incoming::current_time: return decoders::current_time(r);
        case incoming::position_data: return decoders::position_data(r);
        case incoming::position_end: return version_only<PositionEnd>(r);
        case incoming::account_summary: return decoders::account_summary(r);
        case incoming::account_summary_end: return decoders::account_summary_end(r);
        case incoming::pnl: return decoders::pnl(r);
        case incoming::order_status: return decoders::order_status(r);
        case incoming::open_order: return decoders::open_order(r, version);
        case incoming::open_order_end: return version_only<OpenOrderEnd>(r);
        case incoming::execution_data: return decoders::execution_data(r, version);
        case incoming::execution_data_end: return decoders::execution_data_end(r);
        case incoming::commission_report: return decoders::commission_report(r);
        case incoming::symbol_samples: return decoders::symbol_samples(r, version);
        case incoming::contract_data: return decoders::contract_data(r, version);
        case incoming::contract_data_end: return decoders::contract_data_end(r);
        case incoming::tick_price: return decoders::tick_price(r);
        case incoming::tick_size: return decoders::tick_size(r);
        case incoming::tick_string: return decoders::tick_string(r);
        case incoming::tick_generic: return decoders::tick_generic(r);
        case incoming::market_data_type: return decoders::market_data_type(r);
        case incoming::tick_req_params: return decoders::tick_req_params(r);
        case incoming::tick_snapshot_end: return decoders::tick_snapshot_end(r);
        case incoming::market_depth: return decoders::market_depth(r, false);
        case incoming::market_depth_l2: return decoders::market_depth(r, true);
        case incoming::tick_by_tick: return decoders::tick_by_tick(r);
        // Reads no fields, so any fields that follow are left unread and the frame is skipped
        // whole.
        default: return UnknownMessage{id};
    }
}

}  // namespace

model::Result<IncomingMessage> decode_message(std::string_view payload, int server_version) {
    // Every field ends with NUL, so a payload that does not is cut short.
    if (payload.empty() || payload.back() != '\0') {
        return std::unexpected(model::Error::io("TWS message does not end with NUL"));
    }
    const auto fields = split_fields(payload);
    const auto id = parse_int64(fields[0]);
    // Bounding the id to 0 through 1,000,000 keeps it within int for the casts below; negative or
    // huge ids are rejected like text.
    if (!id || *id < 0 || *id > 1'000'000) {
        return std::unexpected(
            model::Error::io(fmt::format("TWS message id is not a number: \"{}\"", fields[0].substr(0, 40))));
    }
    // Reading starts at field 1 because field 0 was the id.
    FieldReader r(fields, message_name(static_cast<int>(*id)), 1);
    IncomingMessage message = decode_known(static_cast<int>(*id), r, server_version);
    // A failed read anywhere in the decoder surfaces here as an error naming the message and
    // field.
    if (auto done = r.finish(); !done) return std::unexpected(done.error());
    return message;
}

}  // namespace kelvaro::tws
