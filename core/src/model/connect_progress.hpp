#pragma once
// How an adapter's `connect` tells the front end which step it has reached.
// The connect runs on a thread of its own and calls the callback there, once
// per step, before the step's work starts: ("login", 1, 4), then
// ("push connection", 2, 4), ... The callback must not throw and should
// return at once (the front end hands the step to its main loop).

#include <functional>
#include <string_view>

namespace kelvaro::model {

using ConnectProgress = std::function<void(std::string_view step, int index, int count)>;

// Calls `progress` when one was given.
inline void report_step(const ConnectProgress& progress, std::string_view step, int index, int count) {
    if (progress) progress(step, index, count);
}

}  // namespace kelvaro::model
