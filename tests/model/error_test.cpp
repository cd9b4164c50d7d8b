/*
 * Checks the exact text Error::render gives for each error kind, and checks that the error_from_*
 * conversions choose the right kind. Each kind has a fixed prefix ahead of the text. For the live
 * account guard, the optional paper flag is spelled Some(true), Some(false) or None inside a fixed
 * sentence. HTTP status errors name the code, the URL and the body.
 */
#include "model/error.hpp"

#include <cerrno>

#include <gtest/gtest.h>

namespace kelvaro::model {
namespace {

struct RenderCase {
    Error error;
    std::string expected;
};

TEST(Error, RendersEveryKindExactly) {
    // The guard cases differ only in the paper flag, which shows that all three flag states render
    // without changing the rest of the sentence.
    const RenderCase cases[] = {
        {Error::config("Cannot determine home directory"), "config error: Cannot determine home directory"},
        {Error::login("bad password"), "login failed: bad password"},
        {Error::http("timeout"), "HTTP error: timeout"},
        {Error::websocket("closed"), "WebSocket error: closed"},
        {Error::json("parse error at 3"), "JSON error: parse error at 3"},
        {Error::io("No such file or directory"), "IO error: No such file or directory"},
        {Error::live_account_guard("A1", true),
         "live account guard: account A1 is not a paper account (paperMoney=Some(true)). "
         "Set allow_live = true to trade on live accounts."},
        {Error::live_account_guard("A2", false),
         "live account guard: account A2 is not a paper account (paperMoney=Some(false)). "
         "Set allow_live = true to trade on live accounts."},
        {Error::live_account_guard("A3", std::nullopt),
         "live account guard: account A3 is not a paper account (paperMoney=None). "
         "Set allow_live = true to trade on live accounts."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.render(), c.expected);
}

TEST(Error, ConversionsPickKindAndText) {
    // The status text is built as "HTTP <code> from <url>: <body>" under the HTTP prefix.
    Error status = error_from_http_status(403, "https://x.test/api/orders", "forbidden");
    EXPECT_EQ(status.kind(), ErrorKind::Http);
    EXPECT_EQ(status.render(), "HTTP error: HTTP 403 from https://x.test/api/orders: forbidden");

    // An error answer whose body could not be read still names status and URL.
    EXPECT_EQ(error_from_http_status(500, "https://x.test/a", "").render(),
              "HTTP error: HTTP 500 from https://x.test/a: ");

    // A transport failure without a status uses the given text as it is.
    EXPECT_EQ(error_from_http_failure("Couldn't connect to server").render(),
              "HTTP error: Couldn't connect to server");
    EXPECT_EQ(error_from_websocket("end of stream").kind(), ErrorKind::WebSocket);
    EXPECT_EQ(error_from_json("syntax error").kind(), ErrorKind::Json);

    // The test expects the C library's message for ENOENT to become the text of an Io error.
    Error io = error_from_errno(ENOENT);
    EXPECT_EQ(io.kind(), ErrorKind::Io);
    EXPECT_EQ(io.render(), "IO error: No such file or directory");
}

}  // namespace
}  // namespace kelvaro::model
