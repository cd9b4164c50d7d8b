// The TOML configuration loader. A configuration that loads is written as
// the settings editor saves it, and that text must load into the same
// configuration (username and password are never written).

#include <cstdint>

#include "config/config.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelvaro::config;
    auto loaded = parse_config(kelvaro::fuzz::as_text(data, size));
    if (!loaded) return 0;
    Config config = std::move(*loaded);
    auto written = config_to_toml(config);
    kelvaro::fuzz::check(written.has_value(), "a loaded configuration can be written");
    auto reloaded = parse_config(*written);
    kelvaro::fuzz::check(reloaded.has_value(), "a written configuration loads");
    config.broker.username.reset();
    config.broker.password.reset();
    kelvaro::fuzz::check(*reloaded == config, "a written configuration loads as it was");
    return 0;
}
