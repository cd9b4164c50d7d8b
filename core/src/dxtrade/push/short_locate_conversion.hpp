#pragma once
// Short-locate requests from SHORT_LOCATE_ORDER entries and from
// SHORT_LOCATE_UPDATE (and QUOTE / STATUS / REQUEST) bodies. `now` stamps
// requests that come without a usable creation time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dxtrade/push/clock.hpp"
#include "dxtrade/push/wire.hpp"
#include "model/records.hpp"

namespace kelvaro::dxtrade {

// "PRICE_INQUIRED" Pending, "LOCATE_OFFER_RECEIVED" Quoted, "LOCATE_OFFER_ACCEPTED"
// and "LOCATE_FILLED" Accepted, "EXPIRED" Expired, "REJECTED" Failed, else Pending.
model::ShortLocateStatus status_from_order_state(std::string_view state);
// The status names of the update messages ("QUOTED", "DECLINED", "TIMEOUT", ...); else Pending.
model::ShortLocateStatus status_from_update_status(std::string_view status);

model::ShortLocateRequest short_locate_from_order(ShortLocateOrderWire&& wire, UtcNowMs now);

// None when the body carries neither "id" nor "requestId".
std::optional<model::ShortLocateRequest> short_locate_from_update(ShortLocateUpdateBody&& body, UtcNowMs now);

// The ISO text of an update's epoch milliseconds. The update's time splits
// into whole seconds and a millisecond remainder of the same sign, and a
// negative remainder is not a valid time, so negative values that are not
// whole seconds give empty text (as do values outside the calendar).
std::string update_timestamp_text(std::int64_t epoch_ms);

}  // namespace kelvaro::dxtrade
