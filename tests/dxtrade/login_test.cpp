// The login pieces: header sets in their exact order, the CSRF token, the
// login body and the reading of the login answer.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dxtrade/header_sets.hpp"
#include "dxtrade/login.hpp"

namespace kelvaro::dxtrade {
namespace {

using ::testing::ElementsAre;

// Keeps the header names in the order they are sent, including any repeats, so ElementsAre checks
// the exact sequence.
std::vector<std::string> names(const std::vector<net::Header>& headers) {
    std::vector<std::string> out;
    for (const auto& h : headers) out.push_back(h.name);
    return out;
}

// Returns the first header with that name. "<absent>" tells a missing header apart from one with
// an empty value.
std::string value(const std::vector<net::Header>& headers, std::string_view name) {
    for (const auto& h : headers)
        if (h.name == name) return h.value;
    return "<absent>";
}

TEST(HeaderSets, KeepTheirOrderAndValues) {
    EXPECT_THAT(names(login_page_headers()),
                ElementsAre("Accept", "Accept-Language", "Accept-Encoding", "Sec-CH-UA", "Sec-CH-UA-Mobile",
                            "Sec-CH-UA-Platform", "Sec-Fetch-Dest", "Sec-Fetch-Mode", "Sec-Fetch-Site", "Sec-Fetch-User",
                            "Upgrade-Insecure-Requests"));
    const auto session = session_headers("https://dx.example", "tok", "track", "a=1");
    EXPECT_THAT(names(session),
                ElementsAre("Content-Type", "Accept", "Accept-Language", "Accept-Encoding", "X-Requested-With",
                            "X-CSRF-Token", "X-Atmosphere-tracking-id", "Sec-CH-UA", "Sec-CH-UA-Mobile",
                            "Sec-CH-UA-Platform", "Sec-Fetch-Dest", "Sec-Fetch-Mode", "Sec-Fetch-Site", "Origin",
                            "Referer", "Cookie"));
    // Only the length of Sec-CH-UA is pinned, not its text.
    EXPECT_EQ(value(session, "Sec-CH-UA").size(), 65u);
    EXPECT_EQ(value(session, "Sec-CH-UA-Platform"), "\"Linux\"");
    // Referer is the origin with a trailing slash, while Origin has no slash.
    EXPECT_EQ(value(session, "Referer"), "https://dx.example/");
    EXPECT_EQ(value(session, "Origin"), "https://dx.example");
    EXPECT_EQ(value(session, "X-CSRF-Token"), "tok");
    EXPECT_EQ(value(session, "X-Atmosphere-tracking-id"), "track");
    EXPECT_EQ(value(session, "Cookie"), "a=1");
    // With an empty token, login_headers leaves out the CSRF header entirely rather than sending
    // it blank.
    EXPECT_EQ(value(login_headers("https://dx.example", ""), "X-CSRF-Token"), "<absent>");
    // Only the count of switch headers is checked, even when token and cookie are empty.
    EXPECT_EQ(names(switch_headers("https://dx.example", "", "")).size(), 15u);
    EXPECT_THAT(names(settings_fallback_headers("tok", "a=1")), ElementsAre("Content-Type", "X-CSRF-Token", "Cookie"));
}

TEST(CsrfToken, IsFoundByPlainTextMatching) {
    // Matching is on plain text: the first content=" after name="csrf" is taken, even when it
    // belongs to a later tag. A content before the name is ignored. name="csrf-token" does not
    // match. A missing closing quote or an empty content yields "".
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"(<meta name="csrf" content="abc-123">)", "abc-123"},
        {R"(<meta content="early" name="csrf"><x content="later">)", "later"},
        {R"(<meta name="csrf" value="x">)", ""},
        {R"(<meta name="csrf-token" content="x">)", ""},
        {R"(<meta name="csrf" content="unterminated)", ""},
        {"", ""},
        {R"(name="csrf" content="" )", ""},
    };
    for (const auto& [page, token] : cases) EXPECT_EQ(extract_csrf_token(page), token) << page;
}

TEST(LoginBody, IsCompactWithPasswordFirstAndEscaped) {
    // Keys come out sorted, so password precedes username. The quote and the backslash are
    // escaped.
    EXPECT_EQ(login_body("trader", "p\"w\\d"), R"({"password":"p\"w\\d","username":"trader"})");
}

TEST(LoginAnswer, SucceedsOnlyOnBooleanTrue) {
    // Only the JSON boolean true passes. The string "true", a missing loginInfoTO and a top-level
    // array are all refused as Login errors, not Io.
    EXPECT_TRUE(check_login_answer(R"({"loginInfoTO":{"successful":true}})"));
    for (const char* refused : {R"({"loginInfoTO":{"successful":false}})", R"({"other":1})",
                                R"({"loginInfoTO":{"successful":"true"}})", "[]"}) {
        auto result = check_login_answer(refused);
        ASSERT_FALSE(result) << refused;
        EXPECT_EQ(result.error().kind(), model::ErrorKind::Login) << refused;
        EXPECT_TRUE(result.error().text().starts_with("Login failed: ")) << result.error().text();
    }
    auto indented = check_login_answer(R"({"loginInfoTO":{"successful":false}})");
    // The refusal quotes the whole answer pretty-printed with a two-space indent after "Login
    // failed: ".
    EXPECT_EQ(indented.error().text(), "Login failed: {\n  \"loginInfoTO\": {\n    \"successful\": false\n  }\n}");

    auto html = check_login_answer("<html>maintenance</html>");
    ASSERT_FALSE(html);
    EXPECT_EQ(html.error().kind(), model::ErrorKind::Io);
    EXPECT_TRUE(html.error().text().starts_with("Failed to read JSON: ")) << html.error().text();
}

TEST(LoginAnswer, DeepNestingIsRefusedAndAHugeAnswerIsQuotedInPart) {
    // The 15-byte prefix {"loginInfoTO": puts the reported byte 271 exactly 256 bytes into the
    // brackets. The limit makes this an Io error rather than a refused login.
    auto deep = check_login_answer(R"({"loginInfoTO":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}");
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().kind(), model::ErrorKind::Io);
    EXPECT_EQ(deep.error().text(), "Failed to read JSON: nesting deeper than 256 levels at byte 271");

    auto huge = check_login_answer(R"({"note":")" + std::string(std::size_t{1} << 20, 'n') + R"("})");
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().kind(), model::ErrorKind::Login);
    // The quoted answer is cut at 500 chars. The pretty-printed prefix {, newline, two spaces and
    // "note": " takes 13 of them, leaving 487 'n's.
    EXPECT_EQ(huge.error().text(), "Login failed: {\n  \"note\": \"" + std::string(500 - 13, 'n'));
}

}  // namespace
}  // namespace kelvaro::dxtrade
