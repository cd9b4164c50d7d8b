/*
 * Folds single TWS ticks into a PriceQuote and reports whether anything shown changed, so callers
 * can skip unchanged quotes. Prices and sizes pass through filters that turn negative, non-finite
 * or absent values into empty fields. Each apply_tick touches only the fields its tick type
 * covers.
 */
#include "ibkr/quote_ticks.hpp"

#include <cmath>
#include <optional>

#include "tws/field_reader.hpp"

namespace kelvaro::ibkr {
namespace {

namespace tick = tws::tick;

// A price field of a tickPrice: -1 (and any negative) is no value; 0 is a
// real price only with a positive size (combos), which stocks never send.
std::optional<double> shown_price(const tws::TickPrice& t) {
    // Examples: price -1 gives nullopt and clears the field; price 0 with size 0 gives nullopt;
    // price 0 with size 5 gives 0.
    if (!t.price || !std::isfinite(*t.price) || *t.price < 0.0) return std::nullopt;
    if (*t.price == 0.0 && !(t.size && *t.size > 0.0)) return std::nullopt;
    return t.price;
}

std::optional<double> shown_size(std::optional<double> size) {
    if (!size || !std::isfinite(*size) || *size < 0.0) return std::nullopt;
    return size;
}

// Assigns and reports the change in one step; equal optionals, including two empty ones, count as
// no change.
bool set(std::optional<double>& field, std::optional<double> value) {
    if (field == value) return false;
    field = value;
    return true;
}

}  // namespace

bool is_delayed_tick_type(int tick_type) {
    // Every tick id from delayed_bid through delayed_open counts as delayed, plus the delayed last
    // timestamp outside that range.
    return (tick_type >= tick::delayed_bid && tick_type <= tick::delayed_open) ||
           tick_type == tick::delayed_last_timestamp;
}

bool is_delayed_data_type(int market_data_type) { return market_data_type == 3 || market_data_type == 4; }

bool apply_tick(model::PriceQuote& quote, const tws::TickPrice& t) {
    bool changed = false;
    // These functions only ever set delayed; a live tick never clears it.
    if (is_delayed_tick_type(t.tick_type) && !quote.delayed) {
        quote.delayed = true;
        changed = true;
    }
    const std::optional<double> price = shown_price(t);
    switch (t.tick_type) {
        case tick::bid:
        case tick::delayed_bid:
            changed |= set(quote.bid, price);
            // The size on a price tick is applied only with a valid price, so a cleared price
            // leaves the last size in place.
            if (price) changed |= set(quote.bid_size, shown_size(t.size));
            return changed;
        case tick::ask:
        case tick::delayed_ask:
            changed |= set(quote.ask, price);
            if (price) changed |= set(quote.ask_size, shown_size(t.size));
            return changed;
        case tick::last:
        case tick::delayed_last:
            changed |= set(quote.last, price);
            if (price) changed |= set(quote.last_size, shown_size(t.size));
            return changed;
        default:
            return changed;  // high, low, open, close: not shown
    }
}

bool apply_tick(model::PriceQuote& quote, const tws::TickSize& t) {
    bool changed = false;
    if (is_delayed_tick_type(t.tick_type) && !quote.delayed) {
        quote.delayed = true;
        changed = true;
    }
    switch (t.tick_type) {
        case tick::bid_size:
        // The bitwise `|` makes set always run; a logical `||` would skip it once the delayed flag
        // had already changed.
        case tick::delayed_bid_size: return changed | set(quote.bid_size, shown_size(t.size));
        case tick::ask_size:
        case tick::delayed_ask_size: return changed | set(quote.ask_size, shown_size(t.size));
        case tick::last_size:
        case tick::delayed_last_size: return changed | set(quote.last_size, shown_size(t.size));
        case tick::volume:
        case tick::delayed_volume: {
            const auto size = shown_size(t.size);
            // Volume is rounded to a whole count, e.g. 1234.6 becomes 1235; a negative or missing
            // size clears it.
            const std::optional<std::int64_t> volume =
                size ? std::optional<std::int64_t>(std::llround(*size)) : std::nullopt;
            if (quote.volume == volume) return changed;
            quote.volume = volume;
            return true;
        }
        default: return changed;
    }
}

bool apply_tick(model::PriceQuote& quote, const tws::TickString& t) {
    if (t.tick_type != tick::last_timestamp && t.tick_type != tick::delayed_last_timestamp) return false;
    const auto seconds = tws::parse_int64(t.value);
    // Zero, negative or unparsable text is ignored rather than clearing the time, unlike an
    // invalid price.
    if (!seconds || *seconds <= 0 || *seconds > 32'503'680'000) return false;  // before year 3000
    const std::int64_t ms = *seconds * 1000;
    // Seconds become milliseconds, e.g. 1700000000 becomes 1700000000000; an equal time counts as
    // no change.
    if (quote.time == ms) return false;
    quote.time = ms;
    return true;
}

}  // namespace kelvaro::ibkr
