// Which DXtrade base_url values may carry the password and the session
// cookies: https:// to any host, http:// only to this machine. The loader and
// the save give the same answer.

#include <gtest/gtest.h>

#include <string>

#include "config/base_url_check.hpp"
#include "config/config.hpp"
#include "config/test_support.hpp"

namespace kelvaro::config {
namespace {

constexpr const char* kRefused =
    "base_url: http:// is allowed only for a loopback host (127.0.0.1, ::1, localhost); use https://";

struct BaseUrlCase {
    const char* url;
    bool accepted;
};

const BaseUrlCase kBaseUrlCases[] = {
    // Loopback in clear text: the bundled simulator and local tunnels.
    {"http://127.0.0.1:8080", true},
    {"http://127.0.0.1:8080/", true},
    {"http://127.255.3.4/platform", true},
    {"http://localhost", true},
    {"http://LocalHost:9000/x", true},
    {"HTTP://127.0.0.1/", true},
    {"hTtP://127.0.0.1?x=1", true},
    {"http://[::1]:80/", true},
    {"http://[::1]", true},
    {"http://[0:0:0:0:0:0:0:1]/", true},
    {"http://user@127.0.0.1:8080/", true},
    {"http://user:secret@localhost/", true},
    {"  http://127.0.0.1:8080  ", true},
    // Anything else in clear text.
    {"http://trade.example.com", false},
    {"HTTP://trade.example.com/", false},
    {" http://trade.example.com", false},
    {"http://127.0.0.1.evil.com/", false},
    {"http://localhost.evil.com/", false},
    {"http://127.0.0.1@evil.com/", false},
    {"http://a@127.0.0.1@evil.com/", false},
    {"http://evil.com#@127.0.0.1/", false},
    {"http://evil.com/@127.0.0.1/", false},
    {"http://evil.com?@127.0.0.1", false},
    {"http://128.0.0.1/", false},
    {"http://10.0.0.1:8080/", false},
    {"http://127.1/", false},
    {"http://2130706433/", false},
    {"http://[::2]/", false},
    {"http://[::ffff:127.0.0.1]/", false},
    {"http://[::1/", false},
    {"http://[::1]evil.com/", false},
    {"http://", false},
    {"http:///path", false},
    // Encrypted, or not a plain-text URL at all: not this check's business.
    {"https://trade.example.com", true},
    {"HTTPS://trade.example.com", true},
    {"https://10.0.0.1:8443/", true},
    {"https://127.0.0.1.evil.com/", true},
};

TEST(BaseUrl, PlainHttpOnlyToALoopbackHostInTheLoaderAndTheSave) {
    for (const BaseUrlCase& c : kBaseUrlCases) {
        SCOPED_TRACE(c.url);
        BrokerConfig broker;
        broker.base_url = c.url;
        const auto checked = validate_base_url(broker);
        EXPECT_EQ(checked.has_value(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(checked.error(), model::Error::config(kRefused));
        }

        Config config;
        config.broker.base_url = c.url;
        const auto text = config_to_toml(config);
        ASSERT_TRUE(text.has_value());
        const auto loaded = parse_config(*text);
        EXPECT_EQ(loaded.has_value(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(loaded.error(), model::Error::config(kRefused));
        }

        const test_support::TempDir dir;
        const auto saved = config.save((dir / "config.toml").string());
        EXPECT_EQ(saved.has_value(), c.accepted);
        EXPECT_EQ(std::filesystem::exists(dir / "config.toml"), c.accepted);
    }
}

TEST(BaseUrl, AnIbkrConfigurationDoesNotUseItAndIsNotRefused) {
    BrokerConfig broker;
    broker.broker_type = BrokerType::Ibkr;
    broker.base_url = "http://trade.example.com";
    EXPECT_TRUE(validate_base_url(broker).has_value());
}

}  // namespace
}  // namespace kelvaro::config
