#pragma once
// The adapter's waits, with their normal values; tests shorten them.

#include <chrono>

namespace kelvaro::ibkr {

struct IbkrTimings {
    // Limit on the TWS handshake and the first next-valid-id answer.
    std::chrono::milliseconds ready_timeout = std::chrono::seconds(10);
    // The position polling thread checks the shutdown flag this often...
    std::chrono::milliseconds shutdown_check_every = std::chrono::seconds(1);
    // ...and polls after this many checks (every ten seconds).
    int checks_per_poll = 10;
    // The order stream's pause when no update is waiting.
    std::chrono::milliseconds order_idle_sleep = std::chrono::milliseconds(100);
    // The link watcher asks TWS for its time this often...
    std::chrono::milliseconds time_request_every = std::chrono::seconds(5);
    // ...calls the link stale when nothing arrived for this long...
    std::chrono::milliseconds stale_after = std::chrono::seconds(15);
    // ...and looks at the link this often.
    std::chrono::milliseconds link_check_every = std::chrono::milliseconds(200);
};

}  // namespace kelvaro::ibkr
