#pragma once
// Framing of the TWS API socket stream: every message is a 4-byte big-endian
// length followed by that many payload bytes. The client opens the stream
// with "API\0" and a length-prefixed version range.
//
//     FrameBuffer buffer;
//     buffer.append(bytes_from_socket);
//     while (auto frame = buffer.next_frame()) {    // Result<optional<string>>
//         if (!*frame) break;                         // need more bytes
//         handle(**frame);
//     }

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/error.hpp"

namespace kelvaro::tws {

// IB's clients treat a longer length as a broken stream (16 MiB - 1).
inline constexpr std::uint32_t kMaxFrameLength = 0xFFFFFF;

// "API\0", then the length-prefixed text "v100..193" (no NUL at its end).
std::string opening_bytes();

// The payload with its 4-byte big-endian length in front.
std::string encode_frame(std::string_view payload);

// Collects bytes as they arrive from the socket and hands out whole frames.
class FrameBuffer {
public:
    void append(std::string_view bytes);

    // The next complete payload; nullopt while more bytes are needed; an
    // error (without allocating) when the announced length exceeds
    // kMaxFrameLength. After an error the stream is broken for good.
    model::Result<std::optional<std::string>> next_frame();

    std::size_t buffered() const { return data_.size() - start_; }

private:
    std::string data_;
    std::size_t start_ = 0;
};

}  // namespace kelvaro::tws
