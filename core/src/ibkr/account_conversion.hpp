#pragma once
// Accounts, positions and account metrics built from what TWS reports.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "model/records.hpp"
#include "tws/messages.hpp"

namespace kelvaro::ibkr {

// An account from one managed-account code; codes beginning with "DU" are
// paper accounts, and IBKR accounts always trade in "USD".
model::Account account_from_ibkr(const std::string& code);

// A position from one position report; nullopt for a flat report (size 0 or
// none), which is not listed.
std::optional<model::Position> position_from_ibkr(const tws::PositionData& report);


// Account metrics from the summary values of one account, keyed by tag.
model::AccountMetrics metrics_from_summary(const std::map<std::string, double>& values);

}  // namespace kelvaro::ibkr
