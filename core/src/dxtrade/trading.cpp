/*
 * Sends a DXtrade session's order, cancel and close requests through the session's HTTP client and
 * turns each answer into its body text or an error. Every request carries the session's headers.
 * place_order and close_position first check the key against the session's current account and
 * build a request id from request_number(). place_order posts one body twice: first to the
 * prospective-metrics pre-check, whose run and timeout depend on time_left, then to the order
 * endpoint. Order and close answers go through order_answer_text, which reports a missing or 5xx
 * answer as an unknown outcome instead of a plain failure.
 */
#include "dxtrade/trading.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>

#include "dxtrade/rest_answers.hpp"
#include "model/trace.hpp"
#include "net/url.hpp"

namespace kelvaro::dxtrade {

namespace {

// A success yields the body moved out of the response, which is why the answer is taken by value;
// any failure becomes that failure's own error.
model::Result<std::string> answer_text(std::expected<net::HttpResponse, net::HttpFailure> answer) {
    if (!answer) return std::unexpected(answer.error().to_error());
    return std::move(answer->body);
}

// A gateway or server failure in front of the order service says nothing
// about whether the order was taken.
bool server_side_failure(const net::HttpFailure& failure) {
    // A failure without an HTTP status (no answer at all) counts as server side, since the request
    // may still have gone out.
    if (!failure.is_status()) return true;
    const long status = failure.response->status;
    // Only these four statuses mean an unknown outcome; a 400 or 409, for example, falls through
    // and is reported as the server's plain error.
    return status == 500 || status == 502 || status == 503 || status == 504;
}

// An order request without an answer (or with a 5xx answer) may have reached
// the server: it is reported as such (and never sent again), not as failed.
model::Result<std::string> order_answer_text(std::expected<net::HttpResponse, net::HttpFailure> answer) {
    // Example: a 503 gives "outcome unknown — check the orders table (…)" with the failure's
    // description appended, while a 422 goes on to answer_text and keeps its own error.
    if (!answer && server_side_failure(answer.error()))
        return std::unexpected(model::Error::http(
            fmt::format("outcome unknown \u2014 check the orders table ({})", answer.error().description)));
    return answer_text(std::move(answer));
}

// The time left before `send_by`, if any is left.
std::optional<std::chrono::milliseconds> time_left(const model::KeyContext& key) {
    // A send_by of time_point::max() means no deadline; milliseconds::max() is returned as a
    // marker, which place_order reads as "set no timeout".
    if (key.send_by == std::chrono::steady_clock::time_point::max()) return std::chrono::milliseconds::max();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(key.send_by - std::chrono::steady_clock::now());
    // Zero or less means the deadline has passed; e.g. a send_by 250 ms ago gives -250 and so
    // nullopt.
    if (left.count() <= 0) return std::nullopt;
    return left;
}

// No timeout is set here; place_order sets one on the pre-check only.
net::HttpRequest post(const TradingContext& session, std::string url, std::string body) {
    return net::HttpRequest{
        .method = net::HttpMethod::Post, .url = std::move(url), .headers = session.headers, .body = std::move(body)};
}

}  // namespace

model::Result<std::string> place_order(const TradingContext& session, const OrderRequest& order,
                                       const model::KeyContext& key) {
    // check_key_context runs against the current account (empty text when none is chosen); on
    // failure its error is returned and nothing is sent.
    if (auto checked = model::check_key_context(key, session.current_account.value_or("")); !checked)
        return std::unexpected(checked.error());
    // Example: request number 7 and tracking id "abc" give "gwt-uid-7-abc".
    const std::string request_id = fmt::format("gwt-uid-{}-{}", request_number(), session.tracking_id);
    const std::string body =
        order_body(order, session.current_account.value_or(""), session.default_stock_route, request_id);
    // The payload is traced before any send, so it is in the log even when the pre-check or the
    // order fails.
    model::write_trace_line(fmt::format("[order] payload: {}", body));

    const std::string precheck_url = fmt::format("{}/api/prospectiveMetrics/orders/single", session.base_url);
    // The pre-check runs only while time is left; success or failure, its outcome is only traced
    // and never stops the order.
    if (const auto left = time_left(key)) {
        model::write_trace_line(fmt::format("[order] POST {} (pre-check)", precheck_url));
        net::HttpRequest precheck_request = post(session, precheck_url, body);
        // With a deadline, the pre-check may use at most the time left; e.g. 800 ms before send_by
        // gives an 800 ms timeout.
        if (*left != std::chrono::milliseconds::max()) precheck_request.timeout = *left;
        if (auto precheck = session.client.send(precheck_request); precheck) {
            model::write_trace_line(precheck_trace_line(precheck->body));
        } else {
            model::write_trace_line(
                fmt::format("[order] pre-check failed (continuing): {}", precheck.error().description));
        }
    }
    // Checked again because the pre-check may have used up the remaining time; past send_by the
    // order is not sent, and too_late_error is returned.
    if (!time_left(key)) return std::unexpected(model::too_late_error());

    const std::string order_url = fmt::format("{}/api/orders/single", session.base_url);
    model::write_trace_line(fmt::format("[order] POST {} (order)", order_url));
    // Sent once, with no retry; a lost or 5xx answer comes back as "outcome unknown".
    return order_answer_text(session.client.send(post(session, order_url, body)));
}

model::Result<std::string> cancel_order(const TradingContext& session, std::string_view account_id,
                                        std::string_view order_chain_id) {
    // Unlike the order and the close, every cancel failure keeps its own error via answer_text;
    // percent-encoding stops an id containing '&' or '=' from breaking the query.
    return answer_text(session.client.send(net::HttpRequest{
        .method = net::HttpMethod::Delete,
        .url = fmt::format("{}/api/orders/cancel?accountId={}&orderChainId={}", session.base_url,
                           net::percent_encode(account_id), net::percent_encode(order_chain_id)),
        .headers = session.headers,
        .body = std::nullopt}));
}

model::Result<std::string> close_position(const TradingContext& session, const model::KeyContext& key,
                                          std::string_view position_code, std::string_view symbol) {
    if (auto checked = model::check_key_context(key, session.current_account.value_or("")); !checked)
        return std::unexpected(checked.error());
    // The close's request id uses a fresh random_uuid() where the order uses the session's
    // tracking id.
    const std::string request_id = fmt::format("gwt-uid-{}-{}", request_number(), random_uuid());
    // Goes through order_answer_text, so a close with no answer or a 5xx answer is reported as an
    // unknown outcome.
    return order_answer_text(session.client.send(
        post(session, fmt::format("{}/api/positions/close", session.base_url),
             close_position_body(position_code, symbol, session.current_account, request_id))));
}

}  // namespace kelvaro::dxtrade
