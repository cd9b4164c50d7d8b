// The key decoder: terminal bytes in reads spaced in time. The input is a
// list of reads, each a header byte (low 5 bits: length, high 3 bits: the
// pause before it in steps of 20 ms, so reads land before and after the
// escape delay) followed by its bytes.

#include <chrono>
#include <cstdint>

#include "fuzz_check.hpp"
#include "ui/key_decoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kelvaro::ui::KeyDecoder;
    KeyDecoder decoder;
    KeyDecoder::Clock::time_point now{};
    std::size_t keys = 0;
    std::size_t fed = 0;
    const auto drain = [&] {
        while (decoder.next(now)) ++keys;
    };
    for (std::size_t at = 0; at < size;) {
        const std::uint8_t header = data[at++];
        const std::size_t length = std::min<std::size_t>(header & 0x1F, size - at);
        now += std::chrono::milliseconds(20 * (header >> 5));
        decoder.feed(kelvaro::fuzz::as_text(data + at, length), now);
        fed += length;
        at += length;
        drain();
    }
    if (auto deadline = decoder.deadline()) {
        now = *deadline;
        drain();
    }
    kelvaro::fuzz::check(keys <= fed, "every key comes from at least one byte");
    return 0;
}
