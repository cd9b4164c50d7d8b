#pragma once
// How one cancel or close of a bulk action ended, from the broker's answer.
//
//   Done     the broker answered and accepted it;
//   Refused  the broker said no (an HTTP status answer, a TWS error code, a
//            close order answered REJECTED), or a check failed before
//            anything was sent;
//   Unknown  the request may have reached the broker but no verdict came
//            back (a transport failure after sending, a lost connection,
//            no answer in time, an unreadable answer). The order may or may
//            not be cancelled, the close may or may not be working: it is
//            reported as such, and never sent again.

#include <string>

#include "model/error.hpp"

namespace kelvaro::app {

enum class CallOutcome { Done, Refused, Unknown };

CallOutcome call_outcome(const model::Result<std::string>& answer);

}  // namespace kelvaro::app
