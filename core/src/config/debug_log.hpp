#pragma once
// The two diagnostic outputs: the optional debug log file of the front end
// and the time-stamped trace lines on standard error.

#include <mutex>
#include <optional>
#include <string_view>

#include "config/unique_fd.hpp"

namespace kelvaro::config {

// One optional open file behind a mutex. Each line is written under the lock
// in a single write, so lines never mix.
class DebugLog {
public:
    constexpr DebugLog() = default;
    DebugLog(const DebugLog&) = delete;
    DebugLog& operator=(const DebugLog&) = delete;

    // Puts `file` in place, closing the file that was there.
    void replace(UniqueFd file);
    // Writes `text` unchanged; dropped when no file is open. Write errors are ignored.
    void write(std::string_view text);
    void close();
    bool is_open() const;

private:
    mutable std::mutex mutex_;
    std::optional<UniqueFd> file_;
};

// The process-wide debug log; absent until init_debug_log succeeds.
extern constinit DebugLog DEBUG_LOG;

// Opens `path` for appending (a new file is created 0600, missing parent
// folders first, each 0700; see private_files.hpp) and makes it the debug log. A leading "~/"
// stands for $HOME ("./" when HOME is not set). A file that cannot be opened
// is skipped silently, leaving the previous log in place.
void init_debug_log(std::string_view path);

// Writes one line to the debug log; the caller supplies the line end. Lines
// quote server texts, so their control characters are escaped as in the
// trace lines (model::escape_control_characters), all but a final "\n": a
// line can neither send terminal escapes to whoever reads the log nor pose
// as several lines.
void write_debug_log(std::string_view text);

// Closes the debug log; later lines are dropped.
void close_debug_log();

// Writes "[YYYY-MM-DD HH:MM:SS.mmm] message" in local time to standard error.
void log_always(std::string_view message);

}  // namespace kelvaro::config
