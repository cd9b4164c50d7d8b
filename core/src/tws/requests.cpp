/*
 * Builds the payloads for account, order, position and contract requests with FieldWriter. Each
 * payload starts with an outgoing message id. Most then carry a message version number, while
 * reqPnL, cancelPnL and reqMatchingSymbols go straight to their request id.
 * encode_req_contract_details and encode_cancel_order also take the negotiated server version and
 * add or drop fields at the thresholds in versions.hpp. The caller frames every result with
 * encode_frame.
 */
#include "tws/requests.hpp"

#include "tws/field_writer.hpp"
#include "tws/versions.hpp"

namespace kelvaro::tws {
namespace {

// Serves the requests that carry nothing but id and version. For example,
// (outgoing::req_positions, 1) writes the two fields 61 and 1.
std::string id_and_version(int message_id, int version) {
    FieldWriter w;
    w.add_int(message_id).add_int(version);
    return w.take_payload();
}

}  // namespace

// Only these four fields are set. The rest stay empty and con_id stays unset.
RequestContract stock_contract(std::string symbol) {
    RequestContract contract;
    contract.symbol = std::move(symbol);
    contract.sec_type = "STK";
    contract.exchange = "SMART";
    contract.currency = "USD";
    return contract;
}

std::string encode_start_api(int client_id) {
    FieldWriter w;
    // Message version 2, the client id, then an empty optional-capabilities field.
    w.add_int(outgoing::start_api).add_int(2).add_int(client_id).add_empty();  // no optional capabilities
    return w.take_payload();
}

std::string encode_req_ids() {
    FieldWriter w;
    // The second field is the message version and the third is numIds.
    w.add_int(outgoing::req_ids).add_int(1).add_int(1);  // numIds is ignored by TWS
    return w.take_payload();
}

std::string encode_req_managed_accts() { return id_and_version(outgoing::req_managed_accts, 1); }
std::string encode_req_positions() { return id_and_version(outgoing::req_positions, 1); }
std::string encode_cancel_positions() { return id_and_version(outgoing::cancel_positions, 1); }
std::string encode_req_all_open_orders() { return id_and_version(outgoing::req_all_open_orders, 1); }
std::string encode_req_current_time() { return id_and_version(outgoing::req_current_time, 1); }

std::string encode_req_account_summary(int req_id, std::string_view group, std::string_view tags) {
    FieldWriter w;
    // Message version 1, then the group and tag list exactly as given.
    w.add_int(outgoing::req_account_summary).add_int(1).add_int(req_id).add_text(group).add_text(tags);
    return w.take_payload();
}

std::string encode_cancel_account_summary(int req_id) {
    FieldWriter w;
    w.add_int(outgoing::cancel_account_summary).add_int(1).add_int(req_id);
    return w.take_payload();
}

// There is no message version field; the request id follows the message id.
std::string encode_req_pnl(int req_id, std::string_view account, std::string_view model_code) {
    FieldWriter w;
    w.add_int(outgoing::req_pnl).add_int(req_id).add_text(account).add_text(model_code);
    return w.take_payload();
}

std::string encode_cancel_pnl(int req_id) {
    FieldWriter w;
    w.add_int(outgoing::cancel_pnl).add_int(req_id);
    return w.take_payload();
}

// Like reqPnL, this request has no version field.
std::string encode_req_matching_symbols(int req_id, std::string_view pattern) {
    FieldWriter w;
    w.add_int(outgoing::req_matching_symbols).add_int(req_id).add_text(pattern);
    return w.take_payload();
}

std::string encode_req_contract_details(int server_version, int req_id, const RequestContract& contract,
                                        bool include_expired) {
    FieldWriter w;
    // Message version 8. The contract fields come in the same order as the market-data contract
    // block, but here they are followed by includeExpired, secIdType and secId.
    w.add_int(outgoing::req_contract_details).add_int(8).add_int(req_id);
    w.add_int(contract.con_id).add_text(contract.symbol).add_text(contract.sec_type);
    w.add_text(contract.last_trade_date_or_contract_month).add_double(contract.strike);
    w.add_text(contract.right).add_text(contract.multiplier).add_text(contract.exchange);
    w.add_text(contract.primary_exchange).add_text(contract.currency).add_text(contract.local_symbol);
    w.add_text(contract.trading_class);
    // An empty includeExpired reads as false, as TWS clients send it.
    if (include_expired) w.add_bool(true);
    else w.add_empty();
    w.add_text(contract.sec_id_type).add_text(contract.sec_id);
    // Servers older than bond_issuer_id get one field fewer.
    if (server_version >= server_version::bond_issuer_id) w.add_text(contract.issuer_id);
    return w.take_payload();
}

std::string encode_req_executions(int req_id, const ExecutionFilter& filter) {
    FieldWriter w;
    // Message version 3, then the filter fields in the order the server reads them.
    w.add_int(outgoing::req_executions).add_int(3).add_int(req_id);
    w.add_int(filter.client_id).add_text(filter.account).add_text(filter.time).add_text(filter.symbol);
    w.add_text(filter.sec_type).add_text(filter.exchange).add_text(filter.side);
    return w.take_payload();
}

std::string encode_cancel_order(int server_version, int order_id) {
    FieldWriter w;
    w.add_int(outgoing::cancel_order);
    // The version field is sent only below cme_tagging_fields; from that version on, the order id
    // follows the message id directly.
    if (server_version < server_version::cme_tagging_fields) w.add_int(1);
    w.add_int(order_id).add_empty();  // manualOrderCancelTime
    // Server versions where has_interim_rfq_fields is true get two empty fields and an unset
    // integer here.
    if (has_interim_rfq_fields(server_version)) w.add_empty().add_empty().add_int(kUnsetIntText);
    if (server_version >= server_version::cme_tagging_fields) {
        w.add_empty().add_int(kUnsetIntText);  // extOperator, manualOrderIndicator
    }
    return w.take_payload();
}

}  // namespace kelvaro::tws
