#include "dxtrade/trading.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dxtrade/rest_answers.hpp"
#include "model/trace.hpp"
#include "net/url.hpp"

namespace kelvaro::dxtrade {

namespace {

model::Result<std::string> answer_text(std::expected<net::HttpResponse, net::HttpFailure> answer) {
    if (!answer) return std::unexpected(answer.error().to_error());
    return std::move(answer->body);
}

// An order request without an answer may have reached the server: it is
// reported as such (and never sent again), not as failed.
model::Result<std::string> order_answer_text(std::expected<net::HttpResponse, net::HttpFailure> answer) {
    if (!answer && !answer.error().is_status())
        return std::unexpected(model::Error::http(
            fmt::format("outcome unknown \u2014 check the orders table ({})", answer.error().description)));
    return answer_text(std::move(answer));
}

net::HttpRequest post(const TradingContext& session, std::string url, std::string body) {
    return net::HttpRequest{
        .method = net::HttpMethod::Post, .url = std::move(url), .headers = session.headers, .body = std::move(body)};
}

}  // namespace

model::Result<std::string> place_order(const TradingContext& session, const OrderRequest& order) {
    const std::string request_id = fmt::format("gwt-uid-{}-{}", request_number(), session.tracking_id);
    const std::string body =
        order_body(order, session.current_account.value_or(""), session.default_stock_route, request_id);
    model::write_trace_line(fmt::format("[order] payload: {}", body));

    const std::string precheck_url = fmt::format("{}/api/prospectiveMetrics/orders/single", session.base_url);
    model::write_trace_line(fmt::format("[order] POST {} (pre-check)", precheck_url));
    if (auto precheck = session.client.send(post(session, precheck_url, body)); precheck) {
        model::write_trace_line(precheck_trace_line(precheck->body));
    } else {
        model::write_trace_line(
            fmt::format("[order] pre-check failed (continuing): {}", precheck.error().description));
    }

    const std::string order_url = fmt::format("{}/api/orders/single", session.base_url);
    model::write_trace_line(fmt::format("[order] POST {} (order)", order_url));
    return order_answer_text(session.client.send(post(session, order_url, body)));
}

model::Result<std::string> cancel_order(const TradingContext& session, std::string_view account_id,
                                        std::string_view order_chain_id) {
    return answer_text(session.client.send(net::HttpRequest{
        .method = net::HttpMethod::Delete,
        .url = fmt::format("{}/api/orders/cancel?accountId={}&orderChainId={}", session.base_url,
                           net::percent_encode(account_id), net::percent_encode(order_chain_id)),
        .headers = session.headers,
        .body = std::nullopt}));
}

model::Result<std::string> close_position(const TradingContext& session, std::string_view position_code,
                                          std::string_view symbol) {
    const std::string request_id = fmt::format("gwt-uid-{}-{}", request_number(), random_uuid());
    return order_answer_text(session.client.send(
        post(session, fmt::format("{}/api/positions/close", session.base_url),
             close_position_body(position_code, symbol, session.current_account, request_id))));
}

}  // namespace kelvaro::dxtrade
