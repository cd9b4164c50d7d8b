/*
 * Keeps one process-wide log file behind a mutex and also writes time-stamped trace lines to
 * standard error. init_debug_log opens the file and swaps it into DEBUG_LOG. write_debug_log
 * escapes control characters before the locked write, and close_debug_log drops the file so that
 * later lines are discarded.
 */
#include "config/debug_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>

#include "config/home_dir.hpp"
#include "config/private_files.hpp"
#include "model/text.hpp"
#include "model/trace.hpp"

namespace kelvaro::config {
namespace {

std::string expand_home(std::string_view path) {
    if (!path.starts_with("~/")) return std::string(path);
    std::optional<std::string> home = home_directory();
    // Example: "~/log.txt" with HOME=/home/u gives /home/u/log.txt; without HOME it gives
    // ./log.txt.
    return fmt::format("{}/{}", home ? *home : std::string("."), path.substr(2));
}

std::string local_time_with_millis() {
    auto now = std::chrono::system_clock::now();
    auto since_epoch = now.time_since_epoch();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The milliseconds within the current second, taken from the same instant as the seconds.
    // Example: -1500 ms gives -500 here, which becomes 500 below.
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count() % 1000;
    if (millis < 0) millis += 1000;  // clocks before 1970
    std::tm local{};
    // If the conversion to local time fails, the raw epoch seconds are printed instead.
    if (::localtime_r(&seconds, &local) == nullptr) return fmt::format("{}.{:03}", seconds, millis);
    return fmt::format("{:%Y-%m-%d %H:%M:%S}.{:03}", local, millis);
}

}  // namespace

constinit DebugLog DEBUG_LOG;

void DebugLog::replace(UniqueFd file) {
    std::lock_guard lock(mutex_);
    file_ = std::move(file);
}

void DebugLog::write(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (!file_) return;
    while (!text.empty()) {
        // Loops because one write may take fewer bytes than asked. EINTR retries; any other error,
        // or zero bytes written, drops the rest of the text.
        ssize_t written = ::write(file_->get(), text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

void DebugLog::close() {
    std::lock_guard lock(mutex_);
    file_.reset();
}

bool DebugLog::is_open() const {
    std::lock_guard lock(mutex_);
    return file_.has_value();
}

void init_debug_log(std::string_view path) {
    std::filesystem::path file = expand_home(path);
    // A folder that cannot be made shows up as the open failing just below.
    if (file.has_parent_path()) (void)create_private_directories(file.parent_path());
    auto fd = open_private_file(file, O_WRONLY | O_APPEND);
    if (!fd) return;
    DEBUG_LOG.replace(std::move(*fd));
}

void write_debug_log(std::string_view text) {
    // Checked before escaping so that no work is done without an open log; write checks again
    // under the lock.
    if (!DEBUG_LOG.is_open()) return;
    const bool ends_line = text.ends_with('\n');
    // The final newline is stripped so that escaping keeps it as a real line end; any other
    // newline gets escaped.
    if (ends_line) text.remove_suffix(1);
    std::string line = model::escape_control_characters(text);
    if (ends_line) line += '\n';
    DEBUG_LOG.write(line);
}

void close_debug_log() { DEBUG_LOG.close(); }

void log_always(std::string_view message) {
    model::write_trace_line(fmt::format("[{}] {}", local_time_with_millis(), message));
}

}  // namespace kelvaro::config
