// The TWS socket stream: the frame reader fed in pieces, the server's hello
// on the first frame and every frame through decode_message, which routes it
// to the decoder of its message id. The first input byte picks the server
// version (176..193) and the size of the pieces.

#include <cstdint>

#include "fuzz_check.hpp"
#include "tws/decode.hpp"
#include "tws/framing.hpp"
#include "tws/handshake.hpp"
#include "tws/versions.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelvaro::tws;
    if (size == 0) return 0;
    constexpr int kVersions = kMaxSupportedVersion - kMinSupportedVersion + 1;
    const int server_version = kMinSupportedVersion + data[0] % kVersions;
    const std::size_t piece = 1 + static_cast<std::size_t>(data[0] / kVersions) * 97;
    const std::string_view stream = kelvaro::fuzz::as_text(data + 1, size - 1);

    FrameBuffer buffer;
    std::size_t framed_bytes = 0;
    bool first = true;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        buffer.append(stream.substr(at, piece));
        while (true) {
            auto frame = buffer.next_frame();
            if (!frame) return 0;  // a length past the limit breaks the stream for good
            if (!*frame) break;
            framed_bytes += 4 + (*frame)->size();
            if (first) (void)parse_server_hello(**frame);
            first = false;
            if (auto message = decode_message(**frame, server_version); !message) (void)message.error().render();
        }
    }
    kelvaro::fuzz::check(framed_bytes + buffer.buffered() == stream.size(), "every byte is framed or buffered");
    return 0;
}
