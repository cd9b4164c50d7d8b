#pragma once
// The per-message decoders behind decode_message. Each reads its layout
// from `r`, which stands on the field after the message id; the caller
// checks r.finish() and drops the result on error.

#include "tws/field_reader.hpp"
#include "tws/messages.hpp"

namespace kelvaro::tws::decoders {

NextValidId next_valid_id(FieldReader& r);
ManagedAccounts managed_accounts(FieldReader& r);
ErrorNotice error_notice(FieldReader& r);
CurrentTime current_time(FieldReader& r);

PositionData position_data(FieldReader& r);
AccountSummaryRow account_summary(FieldReader& r);
AccountSummaryEnd account_summary_end(FieldReader& r);
Pnl pnl(FieldReader& r);

OrderStatus order_status(FieldReader& r);
OpenOrder open_order(FieldReader& r, int server_version);
ExecutionData execution_data(FieldReader& r, int server_version);
ExecutionDataEnd execution_data_end(FieldReader& r);
CommissionReport commission_report(FieldReader& r);

SymbolSamples symbol_samples(FieldReader& r, int server_version);
ContractData contract_data(FieldReader& r, int server_version);
ContractDataEnd contract_data_end(FieldReader& r);

TickPrice tick_price(FieldReader& r);
TickSize tick_size(FieldReader& r);
TickString tick_string(FieldReader& r);
TickGeneric tick_generic(FieldReader& r);
MarketDataType market_data_type(FieldReader& r);
TickReqParams tick_req_params(FieldReader& r);
TickSnapshotEnd tick_snapshot_end(FieldReader& r);
// updateMktDepth (`level2` false) and updateMktDepthL2 (true).
MarketDepth market_depth(FieldReader& r, bool level2);
TickByTick tick_by_tick(FieldReader& r);

}  // namespace kelvaro::tws::decoders
