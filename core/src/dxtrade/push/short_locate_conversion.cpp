/*
 * Turns short-locate push data into domain ShortLocateRequest records. Order entries go through a
 * fixed state table and always yield a request. Update bodies go through a wider status table and
 * yield one only when they carry an id. Both look-ups share one linear scan that falls back to
 * Pending. Both conversions take the creation time from the injected clock when the wire gives
 * none, and build a quote only when the wire shows an offer.
 */
#include "dxtrade/push/short_locate_conversion.hpp"

#include <array>
#include <utility>

#include "model/time_text.hpp"

namespace kelvaro::dxtrade {
namespace {

using model::ShortLocateStatus;

using StatusName = std::pair<std::string_view, ShortLocateStatus>;

constexpr std::array<StatusName, 6> kOrderStates{{
    {"PRICE_INQUIRED", ShortLocateStatus::Pending},
    {"LOCATE_OFFER_RECEIVED", ShortLocateStatus::Quoted},
    {"LOCATE_OFFER_ACCEPTED", ShortLocateStatus::Accepted},
    {"LOCATE_FILLED", ShortLocateStatus::Accepted},
    {"EXPIRED", ShortLocateStatus::Expired},
    {"REJECTED", ShortLocateStatus::Failed},
}};

// Several names collapse into each status, and matching is exact, so "REJECTED_BY_USER" maps to
// Declined while plain "REJECTED" maps to Failed.
constexpr std::array<StatusName, 16> kUpdateStatuses{{
    {"PENDING", ShortLocateStatus::Pending},
    {"SUBMITTED", ShortLocateStatus::Pending},
    {"PROCESSING", ShortLocateStatus::Pending},
    {"QUOTED", ShortLocateStatus::Quoted},
    {"OFFER", ShortLocateStatus::Quoted},
    {"AVAILABLE", ShortLocateStatus::Quoted},
    {"ACCEPTED", ShortLocateStatus::Accepted},
    {"FILLED", ShortLocateStatus::Accepted},
    {"CONFIRMED", ShortLocateStatus::Accepted},
    {"DECLINED", ShortLocateStatus::Declined},
    {"REJECTED_BY_USER", ShortLocateStatus::Declined},
    {"EXPIRED", ShortLocateStatus::Expired},
    {"TIMEOUT", ShortLocateStatus::Expired},
    {"FAILED", ShortLocateStatus::Failed},
    {"REJECTED", ShortLocateStatus::Failed},
    {"ERROR", ShortLocateStatus::Failed},
}};

// Scans the table in order and returns the first exact, case-sensitive match; any name not listed,
// including empty text, gives Pending.
template <std::size_t N>
ShortLocateStatus look_up(const std::array<StatusName, N>& table, std::string_view name) {
    for (const auto& [known, status] : table) {
        if (known == name) return status;
    }
    return ShortLocateStatus::Pending;
}

std::optional<model::ShortLocateQuote> offered_quote(const ShortLocateOrderWire& wire) {
    // An offer quantity below one means no quote at all; an expiresIn below one leaves expires_at
    // empty, otherwise it is converted as epoch milliseconds.
    if (wire.offerQuantity < 1) return std::nullopt;
    return model::ShortLocateQuote{
        .expires_at = wire.expiresIn >= 1 ? model::epoch_ms_to_iso(wire.expiresIn) : std::string(),
        .quantity = wire.offerQuantity,
        .rate_per_share = wire.offerPrice,
        .total_cost = wire.totalPrice,
    };
}

std::optional<model::ShortLocateQuote> update_quote(ShortLocateUpdateBody& body, std::int64_t requested) {
    // A quote needs at least one of available quantity, rate or rate per share, so a total cost
    // alone yields none. The body is taken by non-const reference so the expiry text can be moved
    // out of it.
    if (!body.availableQuantity && !body.rate && !body.ratePerShare) return std::nullopt;
    model::ShortLocateQuote quote;
    quote.rate_per_share = body.ratePerShare.value_or(body.rate.value_or(0.0));
    quote.quantity = body.availableQuantity.value_or(requested);
    // Missing figures are derived. With rate 0.05, no available quantity and 200 requested, the
    // quote has quantity 200 and total cost 10.0. A ratePerShare wins over rate.
    quote.total_cost = body.totalCost.value_or(quote.rate_per_share * static_cast<double>(quote.quantity));
    if (body.expiresAt) {
        quote.expires_at = std::move(*body.expiresAt);
    } else if (body.expirationTime) {
        quote.expires_at = update_timestamp_text(*body.expirationTime);
    }
    return quote;
}

}  // namespace

ShortLocateStatus status_from_order_state(std::string_view state) { return look_up(kOrderStates, state); }

ShortLocateStatus status_from_update_status(std::string_view status) { return look_up(kUpdateStatuses, status); }

model::ShortLocateRequest short_locate_from_order(ShortLocateOrderWire&& wire, UtcNowMs now) {
    model::ShortLocateRequest request;
    request.id = std::to_string(wire.orderId);
    request.symbol = std::move(wire.symbol);
    request.destination = std::move(wire.provider);
    request.quote = offered_quote(wire);
    request.created_at = wire.createdTime < 1 ? utc_now_text(now) : model::epoch_ms_to_iso(wire.createdTime);
    request.quantity = wire.requestedQuantity;
    request.status = status_from_order_state(wire.state);
    return request;
}

std::optional<model::ShortLocateRequest> short_locate_from_update(ShortLocateUpdateBody&& body, UtcNowMs now) {
    auto id = body.id ? std::move(body.id) : std::move(body.requestId);
    if (!id) return std::nullopt;
    model::ShortLocateRequest request;
    request.id = std::move(*id);
    request.symbol = std::move(body.symbol).value_or(std::string());
    request.destination = std::move(body.destination).value_or(std::string());
    request.quantity = body.requestedQuantity.value_or(body.quantity.value_or(0));
    request.status = body.status ? status_from_update_status(*body.status) : ShortLocateStatus::Pending;
    // Runs after request.quantity is set because update_quote falls back to it when
    // availableQuantity is absent.
    request.quote = update_quote(body, request.quantity);
    // A present createdTime that update_timestamp_text turns into empty text leaves created_at
    // empty; the current time is used only when the key is absent.
    request.created_at = body.createdTime ? update_timestamp_text(*body.createdTime) : utc_now_text(now);
    return request;
}

std::string update_timestamp_text(std::int64_t epoch_ms) {
    // For example, -1500 leaves a remainder of -500 and gives empty text, while -2000 is a whole
    // number of seconds and is converted.
    if (epoch_ms < 0 && epoch_ms % 1000 != 0) return {};
    return model::epoch_ms_to_iso(epoch_ms);
}

}  // namespace kelvaro::dxtrade
