#pragma once
// Which adapter's `connect` serves which broker type.

#include <concepts>
#include <functional>
#include <map>
#include <string_view>
#include <type_traits>
#include <utility>

#include "config/config.hpp"
#include "model/broker.hpp"
#include "model/connect_progress.hpp"

namespace kelvaro::app {

// A broker's connect, run on the connect thread with the configuration and a
// callback that hears its steps (model/connect_progress.hpp). A function that
// reports no steps (a scripted broker in tests) may take the configuration
// alone; the callback is then never called.
class ConnectFunction {
public:
    using Answer = model::Result<model::BrokerSession>;
    using Call = std::function<Answer(const config::Config&, const model::ConnectProgress&)>;

    ConnectFunction() = default;

    template <class F>
        requires(!std::same_as<std::remove_cvref_t<F>, ConnectFunction> &&
                 std::is_invocable_r_v<Answer, F&, const config::Config&, const model::ConnectProgress&>)
    ConnectFunction(F function) : call_(std::move(function)) {}  // implicit, like std::function

    template <class F>
        requires(!std::same_as<std::remove_cvref_t<F>, ConnectFunction> &&
                 !std::is_invocable_v<F&, const config::Config&, const model::ConnectProgress&> &&
                 std::is_invocable_r_v<Answer, F&, const config::Config&>)
    ConnectFunction(F function)  // implicit, like std::function
        : call_([function = std::move(function)](const config::Config& config, const model::ConnectProgress&) mutable {
              return function(config);
          }) {}

    Answer operator()(const config::Config& config, const model::ConnectProgress& progress = {}) const {
        return call_(config, progress);
    }
    explicit operator bool() const { return static_cast<bool>(call_); }

private:
    Call call_;
};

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
