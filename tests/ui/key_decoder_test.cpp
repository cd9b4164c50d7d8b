/*
 * Checks KeyDecoder, which turns raw terminal bytes into KeyEvent values. Bytes go in through feed
 * along with the time they arrived, and keys come out one at a time from next(now) until it
 * returns nullopt. An Esc or an unfinished sequence is held until more bytes arrive or the escape
 * delay passes, and deadline reports when that hold ends. The decode helper drives this loop over
 * timed chunks, so most tests just list chunks and the keys they should yield: single reads,
 * sequences split across reads, the delay boundary and bracketed paste.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ui/key_decoder.hpp"

namespace kelvaro::ui {

// Googletest looks this overload up in KeyEvent's own namespace, so a failed comparison prints the
// key number, the code point in hex and the modifier bits instead of raw object bytes.
void PrintTo(const KeyEvent& event, std::ostream* out) {
    *out << "{key " << static_cast<int>(event.code.key) << " ch U+" << std::hex
         << static_cast<std::uint32_t>(event.code.ch) << std::dec << " mods " << int{event.modifiers} << "}";
}

namespace {

using namespace std::chrono_literals;
using Clock = KeyDecoder::Clock;
using Keys = std::vector<KeyEvent>;

// Every decoder here uses this escape delay, so split reads at 39ms fall just inside it and reads
// at 40ms fall just outside.
constexpr auto DELAY = 40ms;
// Only offsets from this epoch matter, since the decoder is only ever given times passed in by the
// test.
const Clock::time_point T0{};

KeyEvent ch(char32_t c, std::uint8_t modifiers = NoModifier) { return {KeyCode::character(c), modifiers}; }
KeyEvent named(Key k, std::uint8_t modifiers = NoModifier) { return {KeyCode::named(k), modifiers}; }

// Feeds each chunk at its offset from T0, then lets the escape delay pass
// after the last one and collects every key.
Keys decode(const std::vector<std::pair<std::chrono::milliseconds, std::string>>& reads) {
    // A fresh decoder per call keeps no held bytes from one case leaking into the next.
    KeyDecoder decoder(DELAY);
    Keys keys;
    Clock::time_point now = T0;
    for (const auto& [offset, bytes] : reads) {
        // Keys are drained at the chunk's time before its bytes are fed. An Esc whose delay has
        // just run out therefore comes out on its own rather than joining the new bytes, which is
        // the 40ms case below.
        now = T0 + offset;
        while (auto key = decoder.next(now)) keys.push_back(*key);
        decoder.feed(bytes, now);
    }
    // Moving one full delay past the last chunk lets a trailing lone Esc or held prefix resolve.
    // Without it, "esc alone" would yield no key.
    now += DELAY;
    while (auto key = decoder.next(now)) keys.push_back(*key);
    return keys;
}

// A single read at T0, which is the shape of every DecodeCase.
Keys decode(const std::string& bytes) { return decode({{0ms, bytes}}); }

struct DecodeCase {
    // Streamed after each failed check so the failing case can be told apart.
    const char* name;
    std::string bytes;
    Keys expected;
};

TEST(KeyDecoder, DecodesEverySequenceOfOneRead) {
    // The Ctrl+space case builds its string with an explicit length of 3, because a plain literal
    // would end at its leading NUL byte and hold no bytes at all.
    const DecodeCase cases[] = {
        {"ascii", "a", {ch(U'a')}},
        {"upper case stays a plain character", "C!", {ch(U'C'), ch(U'!')}},
        {"two-byte utf-8", "\xc3\xa9", {ch(U'é')}},
        {"three-byte utf-8", "\xe2\x82\xac", {ch(U'€')}},
        {"four-byte utf-8", "\xf0\x9f\x98\x80", {ch(U'\U0001F600')}},
        {"carriage return", "\r", {named(Key::Enter)}},
        {"line feed", "\n", {named(Key::Enter)}},
        {"tab", "\t", {named(Key::Tab)}},
        {"shift+tab", "\x1b[Z", {named(Key::Tab, Shift)}},
        {"delete is backspace", "\x7f", {named(Key::Backspace)}},
        {"bs is backspace", "\x08", {named(Key::Backspace)}},
        {"csi arrows", "\x1b[A\x1b[B\x1b[C\x1b[D",
         {named(Key::Up), named(Key::Down), named(Key::Right), named(Key::Left)}},
        {"ss3 arrows", "\x1bOA\x1bOB\x1bOC\x1bOD",
         {named(Key::Up), named(Key::Down), named(Key::Right), named(Key::Left)}},
        {"arrows with modifiers", "\x1b[1;5A\x1b[1;2B\x1b[1;3C\x1b[1;8D",
         {named(Key::Up, Control), named(Key::Down, Shift), named(Key::Right, Alt),
          named(Key::Left, Shift | Alt | Control)}},
        {"esc alone", "\x1b", {named(Key::Esc)}},
        {"two escs", "\x1b\x1b", {named(Key::Esc), named(Key::Esc)}},
        {"alt+letter", "\x1b" "b", {ch(U'b', Alt)}},
        {"alt+digit", "\x1b" "1", {ch(U'1', Alt)}},
        {"alt+enter", "\x1b\r", {named(Key::Enter, Alt)}},
        {"alt+utf-8", "\x1b\xc3\xa9", {ch(U'é', Alt)}},
        {"ctrl+alt+letter", "\x1b\x01", {ch(U'a', Control | Alt)}},
        {"alt+[ alone", "\x1b[", {ch(U'[', Alt)}},
        {"alt+O alone", "\x1bO", {ch(U'O', Alt)}},
        {"ctrl+letters", "\x01\x03\x1a", {ch(U'a', Control), ch(U'c', Control), ch(U'z', Control)}},
        {"ctrl+space and ctrl+symbols", std::string("\x00\x1c\x1f", 3),
         {ch(U' ', Control), ch(U'\\', Control), ch(U'_', Control)}},
        {"several keys in one read", "ab\x1b[Ac", {ch(U'a'), ch(U'b'), named(Key::Up), ch(U'c')}},
        {"unknown csi sequences are dropped", "\x1b[3~x\x1b[15;5~\x1b[?1;2cy", {ch(U'x'), ch(U'y')}},
        {"unknown ss3 sequence is dropped", "\x1bOPx", {ch(U'x')}},
        {"csi broken off by a control byte", "\x1b[1\ra", {named(Key::Enter), ch(U'a')}},
        {"overlong csi is dropped", "\x1b[" + std::string(80, '1') + "Aq", {ch(U'q')}},
        {"invalid utf-8 bytes are dropped", "\xff" "a\xc3(\xc0\xaf\xed\xa0\x80z", {ch(U'a'), ch(U'('), ch(U'z')}},
        {"truncated utf-8 at the end is dropped", "a\xe2\x82", {ch(U'a')}},
    };
    // Each case runs on its own decoder through decode, so the trailing delay also applies to
    // every case.
    for (const DecodeCase& c : cases) EXPECT_EQ(decode(c.bytes), c.expected) << c.name;
}

TEST(KeyDecoder, JoinsSequencesSplitAcrossReadsWithinTheDelay) {
    const std::pair<const char*, std::vector<std::pair<std::chrono::milliseconds, std::string>>> cases[] = {
        {"esc | [A", {{0ms, "\x1b"}, {5ms, "[A"}}},
        {"esc [ | A", {{0ms, "\x1b["}, {39ms, "A"}}},
        {"esc | O | A", {{0ms, "\x1b"}, {1ms, "O"}, {2ms, "A"}}},
    };
    // Each chunk arrives before the 40ms delay counted from the first byte runs out, so the parts
    // join into a single Up.
    for (const auto& [name, reads] : cases) EXPECT_EQ(decode(reads), Keys{named(Key::Up)}) << name;
    // The split falls inside the parameters, so the modifier part still reaches the final byte.
    EXPECT_EQ(decode({{0ms, "\x1b[1;"}, {1ms, "5A"}}), Keys{named(Key::Up, Control)});
    // Held bytes are not only escape prefixes: a UTF-8 character cut after two of its three bytes
    // waits for the third.
    EXPECT_EQ(decode({{0ms, "\xe2\x82"}, {1ms, "\xac"}}), Keys{ch(U'€')});
}

TEST(KeyDecoder, EscThenKeyIsAltWithinTheDelayAndTwoKeysAfterIt) {
    // The delay boundary is inclusive: at exactly T0 + 40ms the Esc has already been released, so
    // only 39ms still pairs it with b as Alt.
    EXPECT_EQ(decode({{0ms, "\x1b"}, {39ms, "b"}}), Keys{ch(U'b', Alt)});
    EXPECT_EQ(decode({{0ms, "\x1b"}, {40ms, "b"}}), (Keys{named(Key::Esc), ch(U'b')}));
    // The Esc is drained at 500ms before the chunk is fed, so the decoder never sees "[A" as part
    // of a sequence.
    EXPECT_EQ(decode({{0ms, "\x1b"}, {500ms, "[A"}}), (Keys{named(Key::Esc), ch(U'['), ch(U'A')}))
        << "after the delay the Esc stands alone, and what follows is plain text";
}

TEST(KeyDecoder, LoneEscWaitsForTheDelayAndNoLonger) {
    KeyDecoder decoder(DELAY);
    decoder.feed("\x1b", T0);
    EXPECT_EQ(decoder.deadline(), T0 + DELAY);
    // One millisecond before the deadline, next still withholds the Esc and returns nullopt.
    EXPECT_EQ(decoder.next(T0 + DELAY - 1ms), std::nullopt);
    EXPECT_EQ(decoder.next(T0 + DELAY), named(Key::Esc));
    // Once the held Esc is released, nothing is pending, so there is no deadline, and a much later
    // next finds no further key.
    EXPECT_EQ(decoder.deadline(), std::nullopt);
    EXPECT_EQ(decoder.next(T0 + 1h), std::nullopt);
}

TEST(KeyDecoder, CompleteKeysNeedNoWaiting) {
    KeyDecoder decoder(DELAY);
    decoder.feed("x\x1b[A", T0);
    // No deadline is set when the fed bytes end on a complete key, so a caller may block on input
    // without a timeout.
    EXPECT_EQ(decoder.deadline(), std::nullopt);
    EXPECT_EQ(decoder.next(T0), ch(U'x'));
    EXPECT_EQ(decoder.next(T0), named(Key::Up));
    EXPECT_EQ(decoder.next(T0), std::nullopt);
}

// Pasted text is one event whatever it holds, however many reads it spans,
// and however long the terminal pauses inside it.
TEST(KeyDecoder, ABracketedPasteIsOneEventWithItsText) {
    const KeyEvent bang_paste = KeyEvent::paste("!!!");
    EXPECT_EQ(decode("\x1b[200~!!!\x1b[201~"), Keys{bang_paste});
    EXPECT_EQ(decode("a\x1b[200~!!!\x1b[201~b"), (Keys{ch(U'a'), bang_paste, ch(U'b')}));
    // Chunks at 100ms and 200ms are far past the 40ms delay, yet the open paste keeps collecting.
    // The end marker is itself split across two reads.
    EXPECT_EQ(decode({{0ms, "\x1b[20"}, {1ms, "0~!!"}, {100ms, "!\x1b[2"}, {200ms, "01~"}}), Keys{bang_paste})
        << "split start, a pause longer than the escape delay, split end";
    EXPECT_EQ(decode("\x1b[200~x\x1b[Ay\x1bz\x1b[201~"), Keys{KeyEvent::paste("x\x1b[Ay\x1bz")})
        << "escape sequences inside a paste are text, not keys";
    // A paste with no text still yields one event, holding an empty string.
    EXPECT_EQ(decode("\x1b[200~\x1b[201~"), Keys{KeyEvent::paste("")});
}

}  // namespace
}  // namespace kelvaro::ui
