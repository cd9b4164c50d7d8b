// The market-data requests. All three subscribing requests write the same
// twelve-field contract block; an unknown conId is written empty.

#include "tws/field_writer.hpp"
#include "tws/requests.hpp"

namespace kelvaro::tws {
namespace {

// Writes the contract in the one field order shared by reqMktData, reqMktDepth and
// reqTickByTickData. Changing this order changes all three requests.
void add_contract_block(FieldWriter& w, const RequestContract& contract) {
    w.add_int(contract.con_id).add_text(contract.symbol).add_text(contract.sec_type);
    w.add_text(contract.last_trade_date_or_contract_month).add_double(contract.strike);
    w.add_text(contract.right).add_text(contract.multiplier).add_text(contract.exchange);
    w.add_text(contract.primary_exchange).add_text(contract.currency).add_text(contract.local_symbol);
    w.add_text(contract.trading_class);
}

}  // namespace

// The message id, then message version 1, then the data type.
std::string encode_req_market_data_type(int type) {
    FieldWriter w;
    w.add_int(outgoing::req_market_data_type).add_int(1).add_int(type);
    return w.take_payload();
}

std::string encode_req_mkt_data(int req_id, const RequestContract& contract, std::string_view generic_ticks,
                                bool snapshot, bool regulatory_snapshot) {
    FieldWriter w;
    // The message id, then message version 11, then the ticker id that the answering ticks carry.
    w.add_int(outgoing::req_mkt_data).add_int(11).add_int(req_id);
    add_contract_block(w, contract);
    // A stock has neither combo legs nor a delta-neutral contract.
    w.add_bool(false).add_text(generic_ticks).add_bool(snapshot).add_bool(regulatory_snapshot);
    w.add_empty();  // mktDataOptions: internal, always empty
    return w.take_payload();
}

std::string encode_cancel_mkt_data(int req_id) {
    FieldWriter w;
    // Message version 2. Only the ticker id identifies what to cancel.
    w.add_int(outgoing::cancel_mkt_data).add_int(2).add_int(req_id);
    return w.take_payload();
}

std::string encode_req_mkt_depth(int req_id, const RequestContract& contract, int rows, bool smart_depth) {
    FieldWriter w;
    // Message version 5. The contract block is followed by the row count and the smart-depth flag.
    w.add_int(outgoing::req_mkt_depth).add_int(5).add_int(req_id);
    add_contract_block(w, contract);
    w.add_int(rows).add_bool(smart_depth).add_empty();  // mktDepthOptions: internal, always empty
    return w.take_payload();
}

std::string encode_cancel_mkt_depth(int req_id, bool smart_depth) {
    FieldWriter w;
    // Message version 1. The smart_depth flag is sent along with the ticker id.
    w.add_int(outgoing::cancel_mkt_depth).add_int(1).add_int(req_id).add_bool(smart_depth);
    return w.take_payload();
}

std::string encode_req_tick_by_tick_data(int req_id, const RequestContract& contract, std::string_view tick_type,
                                         int number_of_ticks, bool ignore_size) {
    FieldWriter w;
    // There is no message version field: the ticker id follows the message id directly, unlike the
    // requests above.
    w.add_int(outgoing::req_tick_by_tick_data).add_int(req_id);
    add_contract_block(w, contract);
    w.add_text(tick_type).add_int(number_of_ticks).add_bool(ignore_size);
    return w.take_payload();
}

std::string encode_cancel_tick_by_tick_data(int req_id) {
    FieldWriter w;
    // As with the request, no version field sits between the id and the ticker id.
    w.add_int(outgoing::cancel_tick_by_tick_data).add_int(req_id);
    return w.take_payload();
}

}  // namespace kelvaro::tws
