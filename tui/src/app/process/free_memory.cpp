/*
 * MemoryTrim keeps one optional due time: note_orders arms it or pushes it back, take_due reports
 * it once when it has passed; release_free_memory then does the trim.
 */
#include "app/process/free_memory.hpp"

#include <malloc.h>

namespace kelvaro::app {

void MemoryTrim::note_orders(std::size_t orders, Clock::time_point now) {
    // Each large frame pushes the due time later, so a burst of large frames leads to one trim,
    // kDelay after the last of them.
    if (orders >= kLargeList) due_ = now + kDelay;
}

bool MemoryTrim::take_due(Clock::time_point now) {
    if (!due_ || now < *due_) return false;
    due_.reset();
    return true;
}

void release_free_memory() { (void)::malloc_trim(0); }

}  // namespace kelvaro::app
