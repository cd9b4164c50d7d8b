#pragma once
// Which adapter's `connect` serves which broker type.

#include <functional>
#include <map>
#include <string_view>

#include "config/config.hpp"
#include "model/broker.hpp"

namespace kelvaro::app {

using ConnectFunction = std::function<model::Result<model::BrokerSession>(const config::Config&)>;
using ConnectTable = std::map<config::BrokerType, ConnectFunction>;

// The adapters built into this program. A broker type without an adapter
// answers with an error, which the main loop shows as "Connection failed: {}".
ConnectTable default_connect_table();

// The function for `type`; one that fails with "no {label} adapter in this
// build" when the table has none.
ConnectFunction connector_for(const ConnectTable& table, config::BrokerType type);
// A function that fails with "no {label} adapter in this build".
ConnectFunction missing_adapter(config::BrokerType type);

// The display name of a broker type: "dxTrade" or "IBKR".
std::string_view broker_label(config::BrokerType type);

}  // namespace kelvaro::app
