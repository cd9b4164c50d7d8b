#include "dxtrade/trading.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dxtrade/answer_excerpt.hpp"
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

void trace_precheck_answer(const std::string& body) {
    const nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
    if (answer.is_discarded() || !answer.is_object() || !answer.contains("resultingBP") ||
        !answer["resultingBP"].is_number()) {
        model::write_trace_line(fmt::format("[order] pre-check response: {}", first_500(body)));
        return;
    }
    const double resulting = answer["resultingBP"].get<double>();
    const double effect = answer.contains("estimatedBPEffect") && answer["estimatedBPEffect"].is_number()
                              ? answer["estimatedBPEffect"].get<double>()
                              : 0.0;
    bool day_trader = false;
    if (answer.contains("metrics") && answer["metrics"].is_object()) {
        const auto& metrics = answer["metrics"];
        day_trader = metrics.contains("potentialDayTrader") && metrics["potentialDayTrader"].is_boolean() &&
                     metrics["potentialDayTrader"].get<bool>();
    }
    model::write_trace_line(fmt::format("[order] pre-check: resultingBP={:.2f}, estimatedBPEffect={:.4f}, PDT={}",
                                        resulting, effect, day_trader));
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
        trace_precheck_answer(precheck->body);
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
