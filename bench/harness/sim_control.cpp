/*
 * Talks to the simulator's control endpoint: each query is one POST of a JSON command whose answer
 * body is parsed with nlohmann::json. requests_since turns the record's entries into
 * ReceivedRequest values, dropping entries of other kinds and upgrade requests while still
 * tracking the highest seq. position_quantity finds a symbol's position, falling back to
 * instrument ids taken from the account's orders. Malformed answers become Json errors instead of
 * exceptions: parsing runs with exceptions off, and field reads that can throw sit inside catch
 * blocks.
 */
#include "sim_control.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

namespace kelvaro::bench {
namespace {

using nlohmann::json;

model::Result<json> parse_answer(const std::string& body) {
    // With allow_exceptions false, invalid text gives a discarded value instead of throwing.
    json answer = json::parse(body, nullptr, false);
    if (answer.is_discarded() || !answer.is_object()) {
        return std::unexpected(model::Error::json("the control answer is not a JSON object"));
    }
    return answer;
}

// The array under `key` of a control answer; `missing` names the fault when
// the answer has none.
model::Result<json> array_in(const std::string& body, const char* key, const char* missing) {
    auto answer = parse_answer(body);
    if (!answer) return std::unexpected(answer.error());
    const auto found = answer->find(key);
    if (found == answer->end() || !found->is_array()) return std::unexpected(model::Error::json(missing));
    // Moving out of the local parsed answer avoids copying the array.
    return std::move(*found);
}

bool is_text(const json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string();
}

bool is_whole_number(const json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_number_integer();
}

// A record entry of an HTTP request; nothing for other kinds and for push
// upgrade requests.
model::Result<std::optional<ReceivedRequest>> read_request(const json& entry) {
    // seq and kind are checked on every entry, because requests_since reads seq from each one,
    // HTTP or not.
    if (!entry.is_object() || !is_whole_number(entry, "seq") || !is_text(entry, "kind")) {
        return std::unexpected(model::Error::json("a record entry without seq or kind"));
    }
    // value gives false when upgrade is absent; an upgrade of another type throws, which
    // request_of catches.
    if (entry["kind"].get<std::string>() != "http" || entry.value("upgrade", false)) return std::nullopt;
    if (!is_whole_number(entry, "timeUs") || !is_text(entry, "method") || !is_text(entry, "path") ||
        !is_text(entry, "body")) {
        return std::unexpected(model::Error::json("a request entry without timeUs, method, path or body"));
    }
    return ReceivedRequest{entry["seq"].get<std::int64_t>(), entry["timeUs"].get<std::int64_t>(),
                           entry["method"].get<std::string>(), entry["path"].get<std::string>(),
                           entry["body"].get<std::string>()};
}

model::Result<std::optional<ReceivedRequest>> request_of(const json& entry) {
    try {
        return read_request(entry);
    } catch (const json::exception& error) {  // a field of an unexpected type
        return std::unexpected(model::Error::json(error.what()));
    }
}

// The instrument id of `symbol` from the orders' "instruments" objects
// (keyed by symbol).
std::optional<std::int64_t> instrument_id(const json& orders, const std::string& symbol) {
    for (const json& order : orders) {
        // contains is false on anything but an object, so orders of other shapes are skipped.
        const json* instrument = order.contains("instruments") ? &order["instruments"] : nullptr;
        if (instrument != nullptr && instrument->is_object() && instrument->contains(symbol)) {
            const json& entry = (*instrument)[symbol];
            // The first order naming the symbol with a whole-number id decides; later orders are
            // not looked at.
            if (entry.is_object() && is_whole_number(entry, "id")) return entry["id"].get<std::int64_t>();
        }
    }
    return std::nullopt;
}

bool is_position_in(const json& position, const std::string& symbol, std::optional<std::int64_t> id) {
    // A position with a text symbol is decided by that symbol alone, even if it also carries a
    // positionKey.
    if (is_text(position, "symbol")) return position["symbol"].get<std::string>() == symbol;
    // Without an id from the orders, a position lacking a symbol cannot match.
    if (!id || !position.contains("positionKey")) return false;
    const json& key = position["positionKey"];
    return key.is_object() && is_whole_number(key, "instrumentId") && key["instrumentId"].get<std::int64_t>() == *id;
}

model::Result<double> quantity_in(const json& account, const std::string& symbol) {
    if (!account.contains("positions") || !account["positions"].is_array() || !account.contains("orders") ||
        !account["orders"].is_array()) {
        return std::unexpected(model::Error::json("the account answer has no positions or orders list"));
    }
    const std::optional<std::int64_t> id = instrument_id(account["orders"], symbol);
    for (const json& position : account["positions"]) {
        if (!position.is_object() || !is_position_in(position, symbol, id)) continue;
        const auto quantity = position.find("quantity");
        if (quantity == position.end() || !quantity->is_number()) {
            return std::unexpected(model::Error::json("a position without a quantity"));
        }
        // The first matching position wins; get<double> also accepts an integer quantity.
        return quantity->get<double>();
    }
    // No matching position reads as a quantity of 0, not as an error.
    return 0.0;
}

}  // namespace

SimControl::SimControl(const std::string& base_url)
    : client_(net::HttpClientOptions{.timeout = std::chrono::seconds(10)}), url_(base_url + "/__sim/control") {}

model::Result<std::string> SimControl::command(const std::string& json_text) const {
    net::HttpRequest request{net::HttpMethod::Post, url_, {{"Content-Type", "application/json"}}, json_text};
    auto answer = client_.send(request);
    // Only a failed send is an error here; the body of any status is returned and left to the
    // callers' JSON checks.
    if (!answer) return std::unexpected(answer.error().to_error());
    return std::move(answer->body);
}

model::Result<ReceivedRequests> SimControl::requests_since(std::int64_t since) const {
    auto body = command(json{{"cmd", "record"}, {"since", since}}.dump());
    if (!body) return std::unexpected(body.error());
    const auto entries = array_in(*body, "entries", "the record answer has no entries list");
    if (!entries) return std::unexpected(entries.error());
    // last_seq starts at since, so an empty record leaves it unchanged and it can be passed as the
    // next since.
    ReceivedRequests received{{}, since};
    for (const json& entry : *entries) {
        auto request = request_of(entry);
        if (!request) return std::unexpected(request.error());
        // Entries that are filtered out still raise last_seq, so passing last_seq to the next call
        // skips them too.
        received.last_seq = std::max(received.last_seq, entry["seq"].get<std::int64_t>());
        if (*request) received.requests.push_back(std::move(**request));
    }
    return received;
}

model::Result<std::size_t> SimControl::push_connections() const {
    auto body = command(R"({"cmd":"connections"})");
    if (!body) return std::unexpected(body.error());
    const auto connections = array_in(*body, "connections", "the connections answer has no list");
    if (!connections) return std::unexpected(connections.error());
    return connections->size();
}

}  // namespace kelvaro::bench

namespace kelvaro::bench {

model::Result<double> SimControl::position_quantity(const std::string& symbol) const {
    auto body = command(R"({"cmd":"account"})");
    if (!body) return std::unexpected(body.error());
    auto answer = parse_answer(*body);
    if (!answer) return std::unexpected(answer.error());
    // quantity_in uses operator[] and get, which throw on a field of the wrong type, so the call
    // sits inside the try.
    try {
        return quantity_in(*answer, symbol);
    } catch (const json::exception& error) {  // a field of an unexpected type
        return std::unexpected(model::Error::json(error.what()));
    }
}

}  // namespace kelvaro::bench
