// Reading the rejection texts of short-locate answers.

#include <gtest/gtest.h>

#include "dxtrade/rest_answers.hpp"
#include "dxtrade/short_locates.hpp"

namespace kelvaro::dxtrade {
namespace {

TEST(ShortLocateErrors, PreferANonEmptyMessageThenTheError) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {R"({"message":"no shares","error":"x"})", "REJECTED: no shares"},
        {R"({"message":"","error":"limit reached"})", "REJECTED: limit reached"},
        {R"({"message":5,"error":"typed"})", "REJECTED: typed"},
        {R"({"message":"","error":""})", std::nullopt},
        {"<html>403</html>", std::nullopt},
        {"[]", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [body, expected] : cases) EXPECT_EQ(parse_sls_error(body), expected) << body;
}

// Both readers go through the depth-limited strict reader (a deep nesting is
// no answer, not a stack overflow) and quote at most 500 bytes of a message.
TEST(ShortLocateErrors, DeepOrHugeAnswersStayBounded) {
    const std::string deep = R"({"message":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
    EXPECT_EQ(parse_sls_error(deep), std::nullopt);
    EXPECT_EQ(short_locate_rejection(R"({"status":"FAILED","message":)" + std::string(100'000, '[')),
              std::nullopt);

    const std::string huge(std::size_t{1} << 20, 'm');
    EXPECT_EQ(parse_sls_error(R"({"message":")" + huge + "\"}"), "REJECTED: " + huge.substr(0, 500));
    EXPECT_EQ(short_locate_rejection(R"({"status":"ERROR","message":")" + huge + "\"}"), huge.substr(0, 500));
    EXPECT_EQ(short_locate_rejection(R"({"status":"FAILED"})"), "unknown error");
}

}  // namespace
}  // namespace kelvaro::dxtrade
