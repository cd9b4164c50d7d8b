// The server's version answer.

#include "tws/handshake.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tws_test_util.hpp"

namespace kelvaro::tws {
namespace {

using tws_test::nul_fields;
using ::testing::HasSubstr;

TEST(ServerHello, ReadsVersionAndConnectionTime) {
    // The result is an error for a bad version, an empty optional for a frame that is not a hello,
    // or the hello itself.
    const auto hello = parse_server_hello(nul_fields("193|20250115 09:30:00 EST|"));
    ASSERT_TRUE(hello.has_value());
    ASSERT_TRUE(hello->has_value());
    EXPECT_EQ((*hello)->server_version, 193);
    EXPECT_EQ((*hello)->connection_time, "20250115 09:30:00 EST");
}

TEST(ServerHello, FramesWithoutExactlyTwoFieldsAreSkipped) {
    // A one-field frame, an error-notice-shaped frame and an empty payload are each skipped
    // without an error.
    for (const char* payload : {"193|", "4|2|-1|2104|text||", ""}) {
        const auto hello = parse_server_hello(nul_fields(payload));
        ASSERT_TRUE(hello.has_value()) << payload;
        EXPECT_FALSE(hello->has_value()) << payload;
    }
}

TEST(ServerHello, RejectsVersionsOutsideTheSpanAndNonNumbers) {
    struct Case {
        const char* payload;
        const char* error_part;
    };
    for (const Case& c : {Case{"175|t|", "unsupported TWS/Gateway server version 175 (need 176..193)"},
                          Case{"200|t|", "server version 200"},
                          Case{"abc|t|", "not a number"},
                          Case{"|t|", "not a number"},
                          Case{"99999999999999999999|t|", "not a number"}}) {
        const auto hello = parse_server_hello(nul_fields(c.payload));
        ASSERT_FALSE(hello.has_value()) << c.payload;
        EXPECT_THAT(hello.error().text(), HasSubstr(c.error_part)) << c.payload;
    }
}

}  // namespace
}  // namespace kelvaro::tws
