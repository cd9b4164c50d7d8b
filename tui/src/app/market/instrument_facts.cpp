/*
 * Gathers what is known about an instrument for display: its description, price tick and whether
 * it can be shorted. A symbol suggestion supplies the description and tick first. The state's
 * stored instrument, when there is one, overrides each of those it has and alone decides
 * shortability. The facts then become colored spans, with missing, empty or non-positive parts
 * left out.
 */
#include "app/market/instrument_facts.hpp"

#include <algorithm>
#include <cctype>

#include "app/draw/render_text.hpp"
#include "model/price_tick.hpp"

namespace kelvaro::app {
namespace {

// Only `text` is lowercased, so `lower` must be given in lowercase; lengths must also match, so
// "true " is not "true".
bool same_letters_ignoring_case(std::string_view text, std::string_view lower) {
    return std::ranges::equal(text, lower, [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

}  // namespace

std::optional<bool> shortable(const model::Instrument& instrument) {
    if (!instrument.additionalFields) return std::nullopt;
    const auto found = instrument.additionalFields->find("shortable");
    if (found == instrument.additionalFields->end()) return std::nullopt;
    // "TRUE" and "True" count as true; any other text, such as "yes" or "1", gives nullopt like a
    // missing field.
    if (same_letters_ignoring_case(found->second, "true")) return true;
    if (same_letters_ignoring_case(found->second, "false")) return false;
    return std::nullopt;
}

InstrumentFacts instrument_facts(const model::AppState& state, std::string_view symbol,
                                 const model::SymbolSuggest* suggestion) {
    InstrumentFacts facts;
    if (suggestion) {
        facts.description = suggestion->description;
        facts.tick = suggestion->tick_size;
    }
    if (const model::Instrument* instrument = state.instrument(symbol)) {
        if (instrument->description) facts.description = instrument->description;
        if (instrument->priceIncrement) facts.tick = instrument->priceIncrement;
        facts.shortable = shortable(*instrument);
    }
    return facts;
}

std::vector<ui::Span> instrument_fact_spans(const InstrumentFacts& facts) {
    std::vector<ui::Span> spans;
    // The separator goes only after an earlier span, so a missing description leaves no leading
    // spaces.
    const auto gap = [&] {
        if (!spans.empty()) spans.push_back({"  ", {}});
    };
    if (facts.description && !facts.description->empty())
        spans.push_back({*facts.description, ui::fg(ui::Color::White)});
    if (facts.tick && *facts.tick > 0) {
        gap();
        spans.push_back(gray_span("tick "));
        // The tick is passed both as the price and as the tick it is shown to.
        spans.push_back({model::price_text(*facts.tick, *facts.tick), ui::fg(ui::Color::White)});
    }
    if (facts.shortable) {
        gap();
        spans.push_back(*facts.shortable ? ui::Span{"shortable", ui::fg(ui::Color::Green)}
                                         : ui::Span{"not shortable", ui::fg(ui::Color::Red)});
    }
    return spans;
}

}  // namespace kelvaro::app
