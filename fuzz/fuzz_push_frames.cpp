// One push frame through the whole pipeline: the Atmosphere splitter, the
// envelope and message decoding, the translation to broker events and
// AppState::apply. The frame is applied twice, so the second pass meets the
// records of the first (updates, replacements, removals).

#include <cstdint>

#include "dxtrade/push/events.hpp"
#include "dxtrade/push/frame.hpp"
#include "fuzz_check.hpp"
#include "model/state.hpp"

namespace {

// A fixed clock keeps every run of an input the same.
std::int64_t fixed_now() { return 1'700'000'000'123; }

void apply_frame(kelvaro::model::AppState& state, std::string_view text) {
    using namespace kelvaro::dxtrade;
    AtmosphereFrame frame = parse_atmosphere_frame(text, fixed_now);
    if (frame.tracking_id) kelvaro::fuzz::check(is_tracking_id(*frame.tracking_id), "the tracking id is one");
    for (DxTradeMessage& message : frame.messages)
        for (kelvaro::model::BrokerEvent& event : into_broker_events(std::move(message))) state.apply(std::move(event));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = kelvaro::fuzz::as_text(data, size);
    kelvaro::model::AppState state;
    apply_frame(state, text);
    apply_frame(state, text);
    return 0;
}
