/*
 * Supplies the current time in epoch milliseconds and as ISO text, for stamping short-locate
 * requests decoded without a creation time.
 */
#include "dxtrade/push/clock.hpp"

#include <chrono>

#include "model/time_text.hpp"

namespace kelvaro::dxtrade {

std::int64_t system_utc_now_ms() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
}

std::string utc_now_text(UtcNowMs now) { return model::epoch_ms_to_iso(now()); }

}  // namespace kelvaro::dxtrade
