/*
 * Stamps each message with the local wall-clock time and keeps the log bounded: once the deque
 * holds capacity_ entries, the oldest one is dropped before the new one is appended.
 */
#include "app/popups/message_log.hpp"

#include <ctime>
#include <utility>

#include <fmt/format.h>

namespace kelvaro::app {

std::string local_clock_text() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // If the time cannot be converted, a placeholder of the same eight-character width stands in.
    if (localtime_r(&now, &local) == nullptr) return "--:--:--";
    return fmt::format("{:02}:{:02}:{:02}", local.tm_hour, local.tm_min, local.tm_sec);
}

void MessageLog::add(std::string text) { add(local_clock_text(), std::move(text)); }

void MessageLog::add(std::string time, std::string text) {
    // A capacity of zero keeps no entries at all.
    if (capacity_ == 0) return;
    if (entries_.size() == capacity_) entries_.pop_front();
    entries_.push_back(LogEntry{std::move(time), std::move(text)});
}

}  // namespace kelvaro::app
