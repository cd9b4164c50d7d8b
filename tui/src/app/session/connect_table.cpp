#include "app/session/connect_table.hpp"

#include <fmt/format.h>

#include "dxtrade/connect.hpp"
#include "ibkr/connect.hpp"

namespace kelvaro::app {

std::string_view broker_label(config::BrokerType type) {
    return type == config::BrokerType::Ibkr ? "IBKR" : "dxTrade";
}

ConnectFunction missing_adapter(config::BrokerType type) {
    return [type](const config::Config&) -> model::Result<model::BrokerSession> {
        return std::unexpected(model::Error::config(fmt::format("no {} adapter in this build", broker_label(type))));
    };
}

ConnectTable default_connect_table() {
    return {
        {config::BrokerType::DxTrade,
         [](const config::Config& config, const model::ConnectProgress& progress) {
             return dxtrade::connect(config, {}, progress);
         }},
        // The IBKR connector remembers the orders still working when a link
        // was lost, so the next session settles those that ended meanwhile.
        {config::BrokerType::Ibkr, ibkr::IbkrConnector{}},
    };
}

ConnectFunction connector_for(const ConnectTable& table, config::BrokerType type) {
    auto found = table.find(type);
    if (found == table.end() || !found->second) return missing_adapter(type);
    return found->second;
}

}  // namespace kelvaro::app
