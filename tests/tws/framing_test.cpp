// Length-prefixed frames, the opening bytes and the version check.

#include "tws/framing.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tws/versions.hpp"

namespace kelvaro::tws {
namespace {

using ::testing::HasSubstr;

TEST(Framing, OpeningBytesAnnounceTheVersionRange) {
    // "API\0", then a 4-byte big-endian length of 9, then the nine characters "v100..193": 4 + 4 +
    // 9 = 17 bytes.
    const std::string expected("API\0\0\0\0\x09v100..193", 17);
    EXPECT_EQ(opening_bytes(), expected);
}

TEST(Framing, EncodeFramePutsABigEndianLengthInFront) {
    const std::string payload(std::string("71\0002\0002001\0\0", 11));
    // The payload is 11 bytes, so the prefix is 00 00 00 0b.
    EXPECT_EQ(encode_frame(payload), std::string("\0\0\0\x0b", 4) + payload);
    const std::string big(0x010203, 'x');
    // A payload of 0x010203 bytes shows the byte order: most significant byte first.
    EXPECT_EQ(encode_frame(big).substr(0, 4), std::string("\x00\x01\x02\x03", 4));
}

TEST(FrameBuffer, ReassemblesFramesSplitAcrossReadsAndSeveralInOneRead) {
    const std::string stream = encode_frame("first") + encode_frame("") + encode_frame("third one");
    FrameBuffer buffer;
    std::vector<std::string> frames;
    for (char byte : stream) {  // worst case: one byte per read
        buffer.append(std::string_view(&byte, 1));
        while (true) {
            // next_frame returns either an error, an empty optional when more bytes are needed, or
            // a complete frame; an empty frame must still come out as a frame.
            auto frame = buffer.next_frame();
            ASSERT_TRUE(frame.has_value());
            if (!*frame) break;
            frames.push_back(**frame);
        }
    }
    EXPECT_THAT(frames, ::testing::ElementsAre("first", "", "third one"));
    // Every byte has been consumed once the three frames are out.
    EXPECT_EQ(buffer.buffered(), 0u);

    FrameBuffer whole;
    whole.append(stream);
    EXPECT_EQ(whole.next_frame().value(), "first");
    EXPECT_EQ(whole.next_frame().value(), "");
    EXPECT_EQ(whole.next_frame().value(), "third one");
    EXPECT_EQ(whole.next_frame().value(), std::nullopt);
}

TEST(FrameBuffer, LengthAboveTheLimitIsAnErrorBeforeAnyPayloadArrives) {
    FrameBuffer at_limit;
    at_limit.append(std::string("\x00\xff\xff\xff", 4));
    EXPECT_EQ(at_limit.next_frame().value(), std::nullopt);  // legal, waits for 16 MiB - 1 bytes

    // 0x01000000 is one past the limit, and it is rejected from the prefix alone, without waiting
    // for the payload.
    for (const char* prefix : {"\x01\x00\x00\x00", "\xff\xff\xff\xff"}) {
        FrameBuffer buffer;
        buffer.append(std::string(prefix, 4));
        const auto frame = buffer.next_frame();
        ASSERT_FALSE(frame.has_value());
        EXPECT_THAT(frame.error().text(), HasSubstr("exceeds the limit"));
    }
}

TEST(ServerVersion, AcceptsOnly176To193AndNamesTheRejectedVersion) {
    for (int version : {176, 187, 193}) EXPECT_EQ(check_server_version(version).value(), version);
    // 100 is the low end of the announced range, yet it is still refused because the check
    // requires 176 or higher.
    for (int version : {100, 175, 194, 201}) {
        const auto checked = check_server_version(version);
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error().text(),
                  "unsupported TWS/Gateway server version " + std::to_string(version) + " (need 176..193)");
    }
}

}  // namespace
}  // namespace kelvaro::tws
