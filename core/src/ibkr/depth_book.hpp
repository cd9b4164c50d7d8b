#pragma once
// The order book of one depth subscription, kept from TWS's row changes:
// one list per side, row 0 the best. Insert puts a row at its position (the
// rows from there move down), update replaces it, delete removes it (the rows
// below move up); a change for a row that does not exist is ignored.

#include <string>
#include <vector>

#include "model/events.hpp"
#include "tws/market_messages.hpp"

namespace kelvaro::ibkr {

class DepthBook {
public:
    // More rows than this per side are not kept (TWS sends what was asked).
    static constexpr std::size_t kMaxRows = 50;

    void apply(const tws::MarketDepth& change);
    void clear();
    bool empty() const { return bids_.empty() && asks_.empty(); }
    model::event::Depth event(const std::string& symbol) const;

private:
    struct Row {
        double price = 0.0;
        double size = 0.0;
        std::string venue;  // market maker, or the venue with smart depth
    };
    static void apply_to(std::vector<Row>& side, const tws::MarketDepth& change);
    static std::vector<model::DepthLevel> levels(const std::vector<Row>& side);

    std::vector<Row> bids_;
    std::vector<Row> asks_;
};

}  // namespace kelvaro::ibkr
