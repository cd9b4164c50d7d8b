#pragma once
// The trade prints of one symbol for the time & sales panel: the last
// kCapacity prints in the order they came, newest last. The 501st print drops
// the oldest, so memory stays bounded however long the session runs.
//
// Each print remembers where its price stood against the symbol's quote when
// it came (at or above the ask, at or below the bid, between): the panel
// colours it by that, and the colour does not change later as the market moves.

#include <cstddef>
#include <cstdint>
#include <string>

#include "model/bounded_ring.hpp"
#include "model/records.hpp"

namespace kelvaro::model {

// Where a print's price stood against the quote when it came.
enum class PrintSide : std::uint8_t {
    Unknown,       // no bid and no ask were known
    AtOrAboveAsk,  // price >= ask (a buyer lifted the offer)
    AtOrBelowBid,  // price <= bid (a seller hit the bid)
    Between,       // strictly between the bid and the ask, or beside the one side known
};

struct Print {
    std::int64_t time = 0;  // exchange time, milliseconds since 1970 UTC
    double price = 0.0;
    double size = 0.0;
    std::string exchange;  // empty when the broker gave none
    PrintSide side = PrintSide::Unknown;

    bool operator==(const Print&) const = default;
};

// The side of a print at `price` against `quote` (null: no quote). The ask is
// checked first, so a crossed quote calls a print at both sides a buy.
PrintSide classify_print(double price, const PriceQuote* quote);

class PrintHistory {
public:
    static constexpr std::size_t kCapacity = 500;

    explicit PrintHistory(std::size_t capacity = kCapacity) : ring_(capacity) {}

    void add(Print print) {
        ring_.push_back(std::move(print));
        ++total_;
    }
    std::size_t size() const { return ring_.size(); }
    bool empty() const { return ring_.empty(); }
    // The storage's room in prints: at most the capacity bound, ever.
    std::size_t capacity() const { return ring_.capacity(); }
    std::size_t bound() const { return ring_.bound(); }
    // Prints added since the history began (also those dropped since).
    std::uint64_t total() const { return total_; }
    // The `index`-th newest print (0 = the newest). Precondition: index < size().
    const Print& newest(std::size_t index) const { return ring_[ring_.size() - 1 - index]; }
    // The `index`-th oldest print (0 = the oldest kept). Precondition: index < size().
    const Print& oldest(std::size_t index) const { return ring_[index]; }

private:
    BoundedRing<Print> ring_;
    std::uint64_t total_ = 0;
};

}  // namespace kelvaro::model
