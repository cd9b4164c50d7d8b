// Symbol search and instrument descriptions from TWS.

#include <fmt/format.h>

#include "ibkr/answer_limit.hpp"
#include "ibkr/contract_conversion.hpp"
#include "ibkr/handle.hpp"
#include "tws/requests.hpp"

namespace kelvaro::ibkr {
namespace {

// Wraps a lower-level error as a config error whose text starts with the operation's prefix, as in
// "Symbol search failed: <cause>".
model::Error failure(std::string_view prefix, const model::Error& cause) {
    return model::Error::config(fmt::format("{}: {}", prefix, cause.text()));
}

// Same wrapping for an error TWS sent on the request id, keeping its numeric code and its message.
model::Error failure(std::string_view prefix, const tws::ErrorNotice& notice) {
    return model::Error::config(fmt::format("{}: TWS error {}: {}", prefix, notice.code, notice.message));
}

// Used when the answer ran out before a decisive message: an error the subscription recorded is
// reported in preference to the generic "ended early" text.
model::Error ended_without_answer(std::string_view prefix, const tws::Subscription& answer) {
    if (auto error = answer.error()) return failure(prefix, *error);
    return model::Error::config(fmt::format("{}: the TWS answer ended early", prefix));
}

// TWS answers "no security definition" with error 200.
constexpr int NO_SECURITY_DEFINITION = 200;

}  // namespace

// Returns the first SymbolSamples message, converted one description at a time; an ErrorNotice
// arriving before it aborts the search, and any other message kind is skipped.
model::Result<std::vector<model::SymbolSuggest>> IbkrHandle::search_symbol(const std::string& query) const {
    constexpr std::string_view prefix = "Symbol search failed";
    auto connected = client();
    if (!connected) return std::unexpected(connected.error());
    tws::TwsClient& tws = **connected;
    // The same id tags the outgoing request and decides which incoming messages land in this
    // answer.
    const int request_id = tws.next_request_id();
    auto answer = request_answer(tws, request_id, tws::encode_req_matching_symbols(request_id, query));
    if (!answer) return std::unexpected(failure(prefix, answer.error()));
    // next() yields messages until the answer ends, so leaving the loop means neither samples nor
    // an error arrived.
    while (auto message = (*answer)->next()) {
        if (const auto* notice = std::get_if<tws::ErrorNotice>(&*message))
            return std::unexpected(failure(prefix, *notice));
        if (const auto* samples = std::get_if<tws::SymbolSamples>(&*message)) {
            std::vector<model::SymbolSuggest> hits;
            hits.reserve(samples->descriptions.size());
            for (const auto& description : samples->descriptions) hits.push_back(suggest_from_ibkr(description));
            // An empty descriptions list gives an empty vector, which is a success, not an error.
            return hits;
        }
    }
    return std::unexpected(ended_without_answer(prefix, **answer));
}

// Resolves a stock symbol to an instrument and, as a side effect, stores its contract id, primary
// exchange and tick for later market-data requests.
model::Result<model::Instrument> IbkrHandle::get_instrument_info(const std::string& symbol) const {
    constexpr std::string_view prefix = "Contract details failed";
    auto connected = client();
    if (!connected) return std::unexpected(connected.error());
    tws::TwsClient& tws = **connected;
    const int request_id = tws.next_request_id();
    auto answer = request_answer(tws,
        request_id, tws::encode_req_contract_details(tws.server_version(), request_id, tws::stock_contract(symbol)));
    if (!answer) return std::unexpected(failure(prefix, answer.error()));
    // Shared by the two ways TWS says there is no match: an end marker with no details before it,
    // and error 200.
    const auto not_found = [&] { return model::Error::config(fmt::format("No contract found for {}", symbol)); };
    while (auto message = (*answer)->next()) {
        // Only the first ContractData is used; any further matches stay unread when the answer is
        // dropped.
        if (const auto* details = std::get_if<tws::ContractData>(&*message)) {
            // Later market-data requests name the contract exactly, and limit
            // prices go out on its tick.
            market_data_->remember_contract(
                symbol, ContractHint{.con_id = details->con_id > 0 ? std::optional(details->con_id) : std::nullopt,
                                     .primary_exchange = details->primary_exchange,
                                     .min_tick = details->min_tick});
            return instrument_from_ibkr(*details);
        }
        // Reaching the end marker first means TWS sent no details for the symbol.
        if (std::holds_alternative<tws::ContractDataEnd>(*message)) return std::unexpected(not_found());
        if (const auto* notice = std::get_if<tws::ErrorNotice>(&*message)) {
            if (notice->code == NO_SECURITY_DEFINITION) return std::unexpected(not_found());
            return std::unexpected(failure(prefix, *notice));
        }
    }
    return std::unexpected(ended_without_answer(prefix, **answer));
}

}  // namespace kelvaro::ibkr
