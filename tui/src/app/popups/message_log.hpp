#pragma once
// The message log: every status message, notice, rejection and trace line of
// the session with its local time, newest last. It is bounded: past its
// capacity the oldest entries go. The status line shows the newest entry; a
// key opens the whole log as a scrollable popup.

#include <cstddef>
#include <deque>
#include <string>

namespace kelvaro::app {

struct LogEntry {
    std::string time;  // local time "HH:MM:SS"
    std::string text;
};

class MessageLog {
public:
    static constexpr std::size_t kCapacity = 2000;

    explicit MessageLog(std::size_t capacity = kCapacity) : capacity_(capacity) {}

    // Adds one entry stamped with the current local time.
    void add(std::string text);
    // Adds one entry with a given time text (tests, replays).
    void add(std::string time, std::string text);

    const std::deque<LogEntry>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }

private:
    std::size_t capacity_;
    std::deque<LogEntry> entries_;
};

// The current local time as "HH:MM:SS".
std::string local_clock_text();

}  // namespace kelvaro::app
