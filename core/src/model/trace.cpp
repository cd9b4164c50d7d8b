#include "model/trace.hpp"

#include <unistd.h>

#include <cerrno>
#include <deque>
#include <mutex>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "model/text.hpp"

namespace kelvaro::model {
namespace {

// Writes all of `bytes` to standard error; trace lines are best effort, so a
// standard error that is gone is ignored.
void write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(STDERR_FILENO, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Trace lines quote server answers, which may hold terminal control
// sequences: their control characters are escaped (model/text.hpp), so a
// line can neither move the cursor nor change the terminal's state, nor
// split itself into several lines.
std::string as_line(std::string_view text) {
    std::string line = escape_control_characters(text);
    line += '\n';
    return line;
}

// The one process-wide sink of trace lines. Writing under the lock keeps the
// lines whole and in order, also around the switch from holding to writing.
class TraceSink {
public:
    void write(std::string_view text) {
        std::string line = as_line(text);
        std::lock_guard lock(mutex_);
        if (tapping_) {
            if (tapped_.size() == HELD_TRACE_LINES) tapped_.pop_front();
            tapped_.push_back(line.substr(0, line.size() - 1));
        }
        if (!holding_) {
            write_all(line);
            return;
        }
        if (capacity_ == 0) {
            ++dropped_;
            return;
        }
        if (held_.size() == capacity_) {
            held_.pop_front();
            ++dropped_;
        }
        held_.push_back(std::move(line));
    }

    bool begin_holding(std::size_t capacity) {
        std::lock_guard lock(mutex_);
        if (holding_) return true;
        if (::isatty(STDERR_FILENO) == 0) return false;
        holding_ = true;
        capacity_ = capacity;
        return true;
    }

    void release() {
        std::lock_guard lock(mutex_);
        if (!holding_) return;
        holding_ = false;
        if (dropped_ > 0)
            write_all(fmt::format("[trace] {} earlier trace lines were dropped while the screen was up\n", dropped_));
        for (const std::string& line : held_) write_all(line);
        held_.clear();
        dropped_ = 0;
    }

    void tap(bool on) {
        std::lock_guard lock(mutex_);
        tapping_ = on;
        if (!on) tapped_.clear();
    }

    std::vector<std::string> take_tapped() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> lines(std::make_move_iterator(tapped_.begin()), std::make_move_iterator(tapped_.end()));
        tapped_.clear();
        return lines;
    }

private:
    std::mutex mutex_;
    bool tapping_ = false;
    std::deque<std::string> tapped_;
    bool holding_ = false;
    std::size_t capacity_ = HELD_TRACE_LINES;
    std::size_t dropped_ = 0;
    std::deque<std::string> held_;
};

// Holds a value that is never destroyed, so that threads still running while
// the process exits (the detached connect thread) can write trace lines.
template <class T>
union NeverDestroyed {
    NeverDestroyed() : value() {}
    ~NeverDestroyed() {}
    T value;
};

TraceSink& sink() {
    static NeverDestroyed<TraceSink> instance;
    return instance.value;
}

}  // namespace

void write_trace_line(std::string_view text) { sink().write(text); }

bool begin_holding_trace_lines(std::size_t capacity) { return sink().begin_holding(capacity); }

void release_held_trace_lines() { sink().release(); }

void set_trace_tap(bool on) { sink().tap(on); }

std::vector<std::string> take_tapped_trace_lines() { return sink().take_tapped(); }

}  // namespace kelvaro::model
