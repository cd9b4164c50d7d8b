#pragma once
// The instrument facts the symbol prompt and the short locates popup show:
// description, price tick and, where the broker says so, whether the
// instrument can be sold short.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.hpp"
#include "model/state.hpp"
#include "ui/text.hpp"

namespace kelvaro::app {

struct InstrumentFacts {
    std::optional<std::string> description;
    std::optional<double> tick;
    std::optional<bool> shortable;  // absent: the broker does not say
};

// The broker's "shortable" flag of an instrument ("true"/"false" in its
// additional fields, in any case); absent when it gives none.
std::optional<bool> shortable(const model::Instrument& instrument);

// What is known of `symbol`: its instrument description when the state has
// one, else what the search suggestion (if any) told.
InstrumentFacts instrument_facts(const model::AppState& state, std::string_view symbol,
                                 const model::SymbolSuggest* suggestion = nullptr);

// "Apple Inc.  tick 0.01  shortable", each part only when known; empty when
// nothing is.
std::vector<ui::Span> instrument_fact_spans(const InstrumentFacts& facts);

}  // namespace kelvaro::app
