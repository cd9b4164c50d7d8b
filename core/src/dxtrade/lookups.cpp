/*
 * REST lookups and subscription requests over a TradingContext. search_symbol and
 * get_instrument_info GET a JSON answer and read it strictly, turning any shape error into an io
 * error that quotes an excerpt. The subscribe functions PUT compact JSON bodies built with
 * ordered_json, so members keep their written order, and they ignore the outcome.
 */
#include "dxtrade/lookups.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dxtrade/push/envelope.hpp"
#include "model/json_rules.hpp"
#include "model/json_strict.hpp"
#include "model/records_json.hpp"
#include "model/text.hpp"
#include "net/url.hpp"

namespace kelvaro::dxtrade {

namespace {

// Every read failure becomes an io error, and its text is cut by answer_excerpt.
model::Error unreadable(const model::Error& reason) {
    return model::Error::io(fmt::format("Failed to read JSON: {}", model::answer_excerpt(reason.text())));
}

model::Result<model::SymbolSuggest> read_suggestion(const nlohmann::json& item) {
    if (!item.is_object()) return std::unexpected(model::not_an_object(item));
    model::SymbolSuggest suggestion;
    // The id is optional and is converted from whatever JSON value it holds.
    if (const auto* id = model::present_member(item, "id")) suggestion.id = value_to_string(*id);
    auto name = model::read_text(item, "name");
    auto description = model::read_text(item, "description");
    auto type = model::read_text(item, "type");
    auto exchange = model::read_text(item, "exchange");
    auto tick = model::read_double(item, "tickSize");
    // All fields are read before any is checked. The first failure in the order name, description,
    // type, exchange, then tickSize is the one reported.
    for (const auto* field : {&name, &description, &type, &exchange})
        if (!*field) return std::unexpected(field->error());
    if (!tick) return std::unexpected(tick.error());
    suggestion.name = *name;
    suggestion.description = *description;
    suggestion.type = *type;
    suggestion.exchange = *exchange;
    suggestion.tick_size = *tick;
    return suggestion;
}

// dump throws on invalid UTF-8 in a string, and that case sends an empty body instead of letting
// the exception escape.
std::string compact(const nlohmann::ordered_json& body) {
    try {
        return body.dump();
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

model::Result<std::string> get_text(const TradingContext& session, std::string url) {
    auto answer = session.client.send(
        net::HttpRequest{.method = net::HttpMethod::Get, .url = std::move(url), .headers = session.headers, .body = {}});
    // Only transport failures and non-2xx answers, as HttpClient reports them, end up here; the
    // body is returned unparsed.
    if (!answer) return std::unexpected(answer.error().to_error());
    return std::move(answer->body);
}

// The result is discarded, so the caller never learns of a failure.
void put_ignoring_outcome(const TradingContext& session, std::string url, std::string body) {
    (void)session.client.send(net::HttpRequest{
        .method = net::HttpMethod::Put, .url = std::move(url), .headers = session.headers, .body = std::move(body)});
}

// Each symbol yields two entries. For example, ["A"] gives
// [{"modelFilter":"ORDER","symbol":"A"},{"modelFilter":"COMPOSITE_REGIONAL","symbol":"A"}].
nlohmann::ordered_json depth_entries(const std::vector<std::string>& symbols) {
    auto entries = nlohmann::ordered_json::array();
    for (const auto& symbol : symbols)
        for (const char* filter : {"ORDER", "COMPOSITE_REGIONAL"})
            entries.push_back(nlohmann::ordered_json{{"modelFilter", filter}, {"symbol", symbol}});
    return entries;
}

}  // namespace

model::Result<std::vector<model::SymbolSuggest>> read_search_answer(std::string_view body) {
    auto answer = model::parse_json_strict(body);
    if (!answer) return std::unexpected(unreadable(answer.error()));
    if (!answer->is_object()) return std::unexpected(unreadable(model::not_an_object(*answer)));
    std::vector<model::SymbolSuggest> suggestions;
    const auto* root = model::present_member(*answer, "root");
    // A missing "root" or "suggests" gives an empty list rather than an error.
    if (root == nullptr) return suggestions;
    if (!root->is_object()) return std::unexpected(unreadable(model::not_an_object(*root)));
    const auto* suggests = model::present_member(*root, "suggests");
    if (suggests == nullptr) return suggestions;
    if (!suggests->is_array()) return std::unexpected(unreadable(model::not_an_array(*suggests)));
    for (const auto& item : *suggests) {
        auto suggestion = read_suggestion(item);
        // One unreadable item fails the whole answer.
        if (!suggestion) return std::unexpected(unreadable(suggestion.error()));
        suggestions.push_back(std::move(*suggestion));
    }
    return suggestions;
}

model::Result<std::vector<model::SymbolSuggest>> search_symbol(const TradingContext& session, std::string_view query) {
    // The query is percent-encoded so that it cannot add query parameters of its own.
    auto body = get_text(session, fmt::format("{}/api/suggest/multiasset?text={}&instrumentTypes=STOCK"
                                              "&instrumentTypes=ETF&groupBy=NONE",
                                              session.base_url, net::percent_encode(query)));
    if (!body) return std::unexpected(body.error());
    return read_search_answer(*body);
}

model::Result<model::Instrument> get_instrument_info(const TradingContext& session, std::string_view symbol) {
    // The symbol is percent-encoded like the search query; the other parameters are fixed.
    auto body = get_text(session, fmt::format("{}/api/instruments/info?symbol={}&timezoneOffset=-300&withExDividends=true",
                                              session.base_url, net::percent_encode(symbol)));
    if (!body) return std::unexpected(body.error());
    auto answer = model::parse_json_strict(*body);
    if (!answer) return std::unexpected(unreadable(answer.error()));
    auto instrument = model::instrument_from_json(*answer);
    if (!instrument) return std::unexpected(unreadable(instrument.error()));
    return std::move(*instrument);
}

std::string depth_subscription_body(const std::vector<std::string>& add, const std::vector<std::string>& remove) {
    return compact(nlohmann::ordered_json{{"symbolsToAdd", depth_entries(add)}, {"symbolsToRemove", depth_entries(remove)}});
}

std::string time_and_sale_subscription_body(const std::vector<std::string>& add,
                                            const std::vector<std::string>& remove) {
    // Unlike depth, plain symbol strings are sent, with no model filters.
    return compact(nlohmann::ordered_json{{"symbolsToAdd", add}, {"symbolsToRemove", remove}});
}

void subscribe_quotes(const TradingContext& session, const std::vector<std::string>& symbols) {
    // Two independent PUTs; the second one is sent whatever happened to the first.
    put_ignoring_outcome(session, fmt::format("{}/api/instruments/subscribeInstrumentSymbols", session.base_url),
                         compact(nlohmann::ordered_json{{"instruments", symbols}}));
    put_ignoring_outcome(
        session, fmt::format("{}/api/marketdata", session.base_url),
        compact(nlohmann::ordered_json{{"symbolsToAdd", symbols}, {"symbolsToRemove", nlohmann::ordered_json::array()}}));
}

void subscribe_depth(const TradingContext& session, const std::vector<std::string>& add,
                     const std::vector<std::string>& remove) {
    put_ignoring_outcome(session, fmt::format("{}/api/marketdepth", session.base_url), depth_subscription_body(add, remove));
}

void subscribe_timeandsale(const TradingContext& session, const std::vector<std::string>& add,
                           const std::vector<std::string>& remove) {
    put_ignoring_outcome(session, fmt::format("{}/api/timeandsale", session.base_url),
                         time_and_sale_subscription_body(add, remove));
}

}  // namespace kelvaro::dxtrade
