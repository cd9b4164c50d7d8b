/*
 * Builds and parses the length-prefixed framing of the TWS socket stream. opening_bytes and
 * encode_frame build outgoing bytes, each writing a 4-byte big-endian length with append_length.
 * FrameBuffer keeps incoming socket bytes in data_, with start_ marking the first unread byte.
 * append adds bytes; next_frame reads a length with read_length, hands back one whole payload and
 * moves start_ past it. Nothing comes out of next_frame until append has supplied at least a full
 * frame.
 */
#include "tws/framing.hpp"

#include <fmt/format.h>

#include "tws/versions.hpp"

namespace kelvaro::tws {
namespace {

// Most significant byte first; for example, 300 is written as 00 00 01 2C.
void append_length(std::string& out, std::uint32_t length) {
    out.push_back(static_cast<char>((length >> 24) & 0xFF));
    out.push_back(static_cast<char>((length >> 16) & 0xFF));
    out.push_back(static_cast<char>((length >> 8) & 0xFF));
    out.push_back(static_cast<char>(length & 0xFF));
}

std::uint32_t read_length(std::string_view bytes) {
    std::uint32_t length = 0;
    // Callers must pass at least 4 bytes. The unsigned char cast keeps a byte of 0x80 or more from
    // sign-extending into the higher bits.
    for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    return length;
}

}  // namespace

std::string opening_bytes() {
    const std::string range = fmt::format("v{}..{}", kMinAnnouncedVersion, kMaxAnnouncedVersion);
    // The length argument keeps the trailing NUL, which a bare literal would drop.
    std::string out("API\0", 4);
    append_length(out, static_cast<std::uint32_t>(range.size()));
    out += range;
    return out;
}

std::string encode_frame(std::string_view payload) {
    std::string out;
    out.reserve(payload.size() + 4);
    append_length(out, static_cast<std::uint32_t>(payload.size()));
    out.append(payload);
    return out;
}

void FrameBuffer::append(std::string_view bytes) {
    // Drop consumed bytes before growing, so the buffer stays as small as the
    // unread part.
    if (start_ > 0 && start_ >= data_.size() / 2) {
        data_.erase(0, start_);
        start_ = 0;
    }
    data_.append(bytes);
}

model::Result<std::optional<std::string>> FrameBuffer::next_frame() {
    const std::string_view unread = std::string_view(data_).substr(start_);
    // Fewer than 4 unread bytes means the length itself has not fully arrived.
    if (unread.size() < 4) return std::nullopt;
    const std::uint32_t length = read_length(unread);
    // The length is checked before any payload is awaited, so an oversized prefix fails at once
    // instead of buffering toward it.
    if (length > kMaxFrameLength) {
        return std::unexpected(model::Error::io(
            fmt::format("TWS frame length {} exceeds the limit of {} bytes", length, kMaxFrameLength)));
    }
    // unread.size() is at least 4 here, so the subtraction cannot wrap. With 10 bytes unread and
    // length 8, 6 < 8, so it waits.
    if (unread.size() - 4 < length) return std::nullopt;
    std::string payload(unread.substr(4, length));
    start_ += 4 + length;
    // Once everything is consumed, the buffer is reset to empty, so the next append needs no
    // erase.
    if (start_ == data_.size()) {
        data_.clear();
        start_ = 0;
    }
    return payload;
}

}  // namespace kelvaro::tws
