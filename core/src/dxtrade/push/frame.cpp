#include "dxtrade/push/frame.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "dxtrade/push/envelope.hpp"

namespace kelvaro::dxtrade {
namespace {

constexpr std::size_t kTrackingIdLength = 36;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_tracking_id_char(char c) { return c == '-' || is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Empty parts and message lengths carry nothing to decode.
bool is_filler(std::string_view part) { return std::all_of(part.begin(), part.end(), is_digit); }

// The end of the JSON object or array that starts at `start` (just after its
// closing bracket), found by matching brackets outside strings; npos when the
// frame ends first. Scans from `start`.
std::size_t scan_json_value_end(std::string_view frame, std::size_t start) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t at = start; at < frame.size(); ++at) {
        const char c = frame[at];
        if (in_string) {
            if (c == '\\') ++at;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        else if (c == '{' || c == '[') ++depth;
        else if ((c == '}' || c == ']') && --depth == 0) return at + 1;
    }
    return std::string_view::npos;
}

// The same answers as scan_json_value_end for every start, in time linear in
// the frame however many starts are asked about. Scanning afresh from each
// start is quadratic on a frame of many values that never close ("{|{|{|…"):
// every scan runs to the end of the frame, and the reader moves on only to
// the next "|". Instead one pass from the back of the frame finds, for every
// position, where a scan that stands there would stop:
//   - outside a string at depth 0: just after the first closing bracket that
//     has no opening bracket of its own;
//   - inside a string: just after the quote that closes it (a backslash
//     skips the byte after it).
// A value that opens at `start` ends where the scan from start + 1, outside a
// string, meets its first unmatched closing bracket. Ordinary frames are
// answered by scanning, as cheap as ever; the table is built only once the
// scans have read twice the frame, which keeps the whole split linear.
class JsonValueEnds {
public:
    explicit JsonValueEnds(std::string_view frame) : frame_(frame) {}

    // `start` holds "{" or "[".
    std::size_t end_of(std::size_t start) {
        if (close_from_.empty() && (scanned_ <= 2 * frame_.size() || frame_.size() >= kNone - 2)) {
            const std::size_t end = scan_json_value_end(frame_, start);
            scanned_ += (end == std::string_view::npos ? frame_.size() : end) - start;
            return end;
        }
        if (close_from_.empty()) build();
        const std::uint32_t end = close_from_[start + 1];
        return end == kNone ? std::string_view::npos : end;
    }

private:
    static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

    void build() {
        const std::size_t size = frame_.size();
        close_from_.assign(size + 1, kNone);
        string_end_from_.assign(size + 2, kNone);
        for (std::size_t at = size; at-- > 0;) {
            const char c = frame_[at];
            const auto here = static_cast<std::uint32_t>(at);
            if (c == '\\') string_end_from_[at] = string_end_from_[at + 2];
            else if (c == '"') string_end_from_[at] = here + 1;
            else string_end_from_[at] = string_end_from_[at + 1];

            if (c == '{' || c == '[') close_from_[at] = after(close_from_[at + 1]);
            else if (c == '}' || c == ']') close_from_[at] = here + 1;
            else if (c == '"') close_from_[at] = after(string_end_from_[at + 1]);
            else close_from_[at] = close_from_[at + 1];
        }
    }

    // Where the scan outside a string goes on from `resume`, if it resumes.
    std::uint32_t after(std::uint32_t resume) const { return resume == kNone ? kNone : close_from_[resume]; }

    std::string_view frame_;
    std::size_t scanned_ = 0;                      // bytes read by scans so far
    std::vector<std::uint32_t> close_from_;       // outside a string, at depth 0
    std::vector<std::uint32_t> string_end_from_;  // inside a string
};

// Walks a frame message by message. Messages are found in sequence rather
// than by splitting at every "|": a "|" inside a JSON string stays part of
// its message, and length-prefixed messages written back to back
// ("12|{...}15|{...}") are each found.
class FrameReader {
public:
    FrameReader(std::string_view frame, UtcNowMs now) : frame_(frame), now_(now), value_ends_(frame) {}

    AtmosphereFrame read() && {
        while (at_ < frame_.size()) step();
        return std::move(result_);
    }

private:
    void step() {
        if (frame_[at_] == '|') {
            ++at_;
            return;
        }
        std::size_t value_start = at_;
        while (value_start < frame_.size() && is_space(frame_[value_start])) ++value_start;
        if (value_start < frame_.size() && (frame_[value_start] == '{' || frame_[value_start] == '[')) {
            if (read_json_value(value_start)) return;
        }
        read_part();
    }

    // One JSON value followed by the end, a "|" or the next length prefix.
    // Returns false (nothing consumed) when the value does not close, is
    // followed by anything else, or spans a "|" without being an envelope
    // (a truncated message swallowing the next ones): then the text up to
    // the next "|" is one undecodable part, and the messages after it are
    // still found.
    bool read_json_value(std::size_t value_start) {
        const std::size_t end = value_ends_.end_of(value_start);
        if (end == std::string_view::npos) return false;
        std::size_t next = end;
        while (next < frame_.size() && is_space(frame_[next])) ++next;
        if (next < frame_.size() && frame_[next] != '|' && !is_digit(frame_[next])) return false;
        const std::string_view value = frame_.substr(at_, end - at_);
        if (!decode(value) && value.find('|') != std::string_view::npos) return false;
        at_ = next;
        return true;
    }

    // Text up to the next "|": a length, the tracking id, or one envelope.
    void read_part() {
        const std::size_t bar = std::min(frame_.find('|', at_), frame_.size());
        const std::string_view part = frame_.substr(at_, bar - at_);
        at_ = bar;
        if (is_filler(part)) return;
        if (!result_.tracking_id && is_tracking_id(part)) {
            result_.tracking_id = std::string(part);
            return;
        }
        (void)decode(part);
    }

    bool decode(std::string_view part) {
        auto envelope = decode_envelope(part);
        if (!envelope) return false;
        result_.messages.push_back(std::move(*envelope).into_message(now_));
        return true;
    }

    std::string_view frame_;
    UtcNowMs now_;
    std::size_t at_ = 0;
    JsonValueEnds value_ends_;
    AtmosphereFrame result_;
};

}  // namespace

bool is_tracking_id(std::string_view part) {
    return part.size() == kTrackingIdLength && std::all_of(part.begin(), part.end(), is_tracking_id_char);
}

AtmosphereFrame parse_atmosphere_frame(std::string_view frame, UtcNowMs now) {
    return FrameReader(frame, now).read();
}

}  // namespace kelvaro::dxtrade
