// Reading the rejection texts of short-locate error answers.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kelvaro::dxtrade
