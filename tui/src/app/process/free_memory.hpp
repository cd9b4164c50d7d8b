#pragma once
// Hands freed heap memory back to the system after large order lists. A large
// list arrives as a large push frame: its parsed form is freed once the
// orders are built, and the journal's row texts once they are written, but
// the allocator keeps those pages (in the other threads' arenas, between
// the orders that stay), so the program would carry the peak of every large
// frame for the rest of the session. The orders that stay are spread over
// those pages, one or two per page, so before the trim the screen thread
// copies the large lists into fresh memory of its own (`compact_order_lists`)
// and the pages they held come free as whole pages.

#include <chrono>
#include <cstddef>
#include <optional>

namespace kelvaro::app {

class MemoryTrim {
public:
    using Clock = std::chrono::steady_clock;
    // Order lists of at least this many orders in one frame are worth a trim.
    static constexpr std::size_t kLargeList = 1000;
    // Long enough for the stream thread and the journal to be done with the
    // list's frame and rows.
    static constexpr std::chrono::seconds kDelay{2};

    // A frame took `orders` orders: a large list arms the trim (again).
    void note_orders(std::size_t orders, Clock::time_point now);
    // True once the delay after the last large list has passed (once per
    // arming): time to compact the lists and trim.
    bool take_due(Clock::time_point now);

private:
    std::optional<Clock::time_point> due_;
};

// Returns the free pages of every allocator arena to the system (glibc's
// malloc_trim): a walk over the free lists, a few milliseconds at most.
void release_free_memory();

}  // namespace kelvaro::app
