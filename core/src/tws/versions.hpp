#pragma once
// The TWS API server versions this layer speaks, and the named versions at
// which the layouts of the messages we use change.

#include "model/error.hpp"

namespace kelvaro::tws {

// Announced in the opening bytes as "v100..193".
inline constexpr int kMinAnnouncedVersion = 100;
inline constexpr int kMaxAnnouncedVersion = 193;

// The negotiated version must lie in this span; below it the layouts differ
// in ways this layer does not implement.
inline constexpr int kMinSupportedVersion = 176;
inline constexpr int kMaxSupportedVersion = 193;

namespace server_version {
inline constexpr int bond_issuer_id = 176;
inline constexpr int fa_profile_desupport = 177;
inline constexpr int pending_price_revision = 178;
inline constexpr int fund_data_fields = 179;
inline constexpr int last_trade_date = 182;
inline constexpr int customer_account = 183;
inline constexpr int professional_customer = 184;
inline constexpr int bond_accrued_interest = 185;
inline constexpr int ineligibility_reasons = 186;
inline constexpr int rfq_fields = 187;
inline constexpr int include_overnight = 189;
inline constexpr int undo_rfq_fields = 190;
inline constexpr int cme_tagging_fields = 192;
inline constexpr int cme_tagging_fields_in_open_order = 193;
}  // namespace server_version

// The interim RFQ fields exist only at 187, 188 and 189.
constexpr bool has_interim_rfq_fields(int version) {
    return version >= server_version::rfq_fields && version < server_version::undo_rfq_fields;
}

// Ok when `version` is one we can speak; otherwise an error naming it.
model::Result<int> check_server_version(int version);

}  // namespace kelvaro::tws
