#include "ui/key_decoder.hpp"

#include <cstdint>

namespace kelvaro::ui {
namespace {

constexpr char ESC = '\x1b';
// Bracketed paste: the terminal wraps pasted text in these two sequences.
constexpr std::string_view PASTE_START = "\x1b[200~";
constexpr std::string_view PASTE_END = "\x1b[201~";
// A paste longer than this is cut: nobody pastes a megabyte into an order form.
constexpr std::size_t MAX_PASTE = 64 * 1024;
// A CSI sequence longer than this is no key; it is dropped whole.
constexpr std::size_t MAX_SEQUENCE = 64;

// One decoding step: how many bytes were used and the key they made (none
// when the bytes were dropped). A step that uses no bytes means "incomplete".
struct Step {
    std::size_t consumed = 0;
    std::optional<KeyEvent> key;
};

constexpr Step incomplete() { return {}; }
constexpr Step dropped(std::size_t count) { return {count, std::nullopt}; }
constexpr Step key(std::size_t count, KeyCode code, std::uint8_t modifiers = NoModifier) {
    return {count, KeyEvent{code, modifiers}};
}

std::uint8_t byte_at(std::string_view in, std::size_t i) { return static_cast<std::uint8_t>(in[i]); }

// C0 control bytes and DEL: the named keys, else Ctrl with the letter or symbol.
Step control_key(std::uint8_t b) {
    switch (b) {
    case '\r':
    case '\n': return key(1, KeyCode::named(Key::Enter));
    case '\t': return key(1, KeyCode::named(Key::Tab));
    case 0x7f:
    case 0x08: return key(1, KeyCode::named(Key::Backspace));
    case 0x00: return key(1, KeyCode::character(U' '), Control);
    default: break;
    }
    if (b <= 0x1a) return key(1, KeyCode::character(U'a' + (b - 1u)), Control);
    return key(1, KeyCode::character(char32_t{b} + 0x40u), Control);  // 0x1c..0x1f: \ ] ^ _
}

// The length of a UTF-8 sequence from its lead byte; 0 for a byte that cannot lead.
std::size_t utf8_length(std::uint8_t lead) {
    if (lead >= 0xc2 && lead <= 0xdf) return 2;
    if (lead >= 0xe0 && lead <= 0xef) return 3;
    if (lead >= 0xf0 && lead <= 0xf4) return 4;
    return 0;
}

bool is_continuation(std::uint8_t b) { return (b & 0xc0) == 0x80; }

Step utf8_character(std::string_view in, bool final) {
    std::size_t length = utf8_length(byte_at(in, 0));
    if (length == 0) return dropped(1);
    std::size_t available = std::min(length, in.size());
    for (std::size_t i = 1; i < available; ++i)
        if (!is_continuation(byte_at(in, i))) return dropped(i);
    if (available < length) return final ? dropped(available) : incomplete();
    char32_t code = byte_at(in, 0) & (0xffu >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (byte_at(in, i) & 0x3fu);
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    bool valid = code >= smallest[length] && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
    if (!valid) return dropped(length);
    return key(length, KeyCode::character(code));
}

// Input that does not start with Esc.
Step plain_key(std::string_view in, bool final) {
    std::uint8_t b = byte_at(in, 0);
    if (b < 0x20 || b == 0x7f) return control_key(b);
    if (b < 0x80) return key(1, KeyCode::character(b));
    return utf8_character(in, final);
}

// The xterm modifier parameter: 1 + bit set (1 Shift, 2 Alt, 4 Control).
std::uint8_t modifiers_from_parameter(std::string_view parameters) {
    std::size_t separator = parameters.find(';');
    if (separator == std::string_view::npos) return NoModifier;
    unsigned value = 0;
    for (char c : parameters.substr(separator + 1)) {
        if (c < '0' || c > '9' || value > 255) return NoModifier;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < 1) return NoModifier;
    unsigned bits = value - 1;
    std::uint8_t modifiers = NoModifier;
    if ((bits & 1u) != 0) modifiers |= Shift;
    if ((bits & 2u) != 0) modifiers |= Alt;
    if ((bits & 4u) != 0) modifiers |= Control;
    return modifiers;
}

std::optional<Key> arrow(char final_byte) {
    switch (final_byte) {
    case 'A': return Key::Up;
    case 'B': return Key::Down;
    case 'C': return Key::Right;
    case 'D': return Key::Left;
    default: return std::nullopt;
    }
}

// A complete CSI sequence: parameters and the final byte. Unknown ones are dropped.
Step csi_key(std::size_t length, std::string_view parameters, char final_byte) {
    if (auto direction = arrow(final_byte)) return key(length, KeyCode::named(*direction), modifiers_from_parameter(parameters));
    if (final_byte == 'Z') return key(length, KeyCode::named(Key::Tab), Shift);
    return dropped(length);
}

// Esc '[' parameters (0x30-0x3f), intermediates (0x20-0x2f), final (0x40-0x7e).
Step csi_sequence(std::string_view in, bool final) {
    std::size_t i = 2;
    while (i < in.size() && byte_at(in, i) >= 0x30 && byte_at(in, i) <= 0x3f) ++i;
    std::size_t parameters_end = i;
    while (i < in.size() && byte_at(in, i) >= 0x20 && byte_at(in, i) <= 0x2f) ++i;
    if (i == in.size()) {  // no final byte yet
        if (final && i == 2) return key(2, KeyCode::character(U'['), Alt);  // Alt+[ alone
        if (final || i > MAX_SEQUENCE) return dropped(i);
        return incomplete();
    }
    std::uint8_t b = byte_at(in, i);
    if (b < 0x40 || b > 0x7e) return dropped(i);  // broken off: drop it, decode the rest anew
    if (i > MAX_SEQUENCE) return dropped(i + 1);
    return csi_key(i + 1, in.substr(2, parameters_end - 2), static_cast<char>(b));
}

// Esc 'O' and one final byte: the arrows of the application cursor mode.
Step ss3_sequence(std::string_view in, bool final) {
    if (in.size() == 2) return final ? key(2, KeyCode::character(U'O'), Alt) : incomplete();
    std::uint8_t b = byte_at(in, 2);
    if (b < 0x40 || b > 0x7e) return dropped(2);
    if (auto direction = arrow(static_cast<char>(b))) return key(3, KeyCode::named(*direction));
    return dropped(3);
}

Step escape_input(std::string_view in, bool final) {
    if (in.size() == 1) return final ? key(1, KeyCode::named(Key::Esc)) : incomplete();
    if (in[1] == '[') return csi_sequence(in, final);
    if (in[1] == 'O') return ss3_sequence(in, final);
    if (in[1] == ESC) return key(1, KeyCode::named(Key::Esc));
    Step inner = plain_key(in.substr(1), final);
    if (inner.consumed == 0) return incomplete();
    if (!inner.key) return key(1, KeyCode::named(Key::Esc));  // Esc, then bytes that are dropped
    inner.key->modifiers |= Alt;
    return key(inner.consumed + 1, inner.key->code, inner.key->modifiers);
}

Step decode_one(std::string_view in, bool final) {
    if (in[0] == ESC) return escape_input(in, final);
    return plain_key(in, final);
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, Clock::time_point now) {
    settle_if_due(now);
    if (bytes.empty()) return;
    pending_.append(bytes);
    pending_since_ = now;
    decode(false);
}

std::optional<KeyEvent> KeyDecoder::next(Clock::time_point now) {
    settle_if_due(now);
    if (ready_.empty()) return std::nullopt;
    KeyEvent event = ready_.front();
    ready_.pop_front();
    return event;
}

std::optional<KeyDecoder::Clock::time_point> KeyDecoder::deadline() const {
    if (pending_.empty()) return std::nullopt;
    return pending_since_ + delay_;
}

void KeyDecoder::settle_if_due(Clock::time_point now) {
    if (!pending_.empty() && now - pending_since_ >= delay_) decode(true);
}

// Inside a paste everything up to its end sequence is text, whatever keys
// the bytes would otherwise be; the paste is one event. Returns how many
// pending bytes it used.
std::size_t KeyDecoder::take_paste(std::string_view in) {
    const std::size_t end = in.find(PASTE_END);
    if (end == std::string_view::npos) {
        // Keep back what could be the start of the end sequence.
        std::size_t keep = 0;
        for (std::size_t n = std::min(in.size(), PASTE_END.size() - 1); n > 0; --n)
            if (PASTE_END.starts_with(in.substr(in.size() - n))) {
                keep = n;
                break;
            }
        // The escape delay never ends a paste: a terminal may pause inside one.
        const std::size_t take = in.size() - keep;
        if (paste_.size() < MAX_PASTE) paste_.append(in.substr(0, std::min(take, MAX_PASTE - paste_.size())));
        return take;
    }
    if (paste_.size() < MAX_PASTE) paste_.append(in.substr(0, std::min(end, MAX_PASTE - paste_.size())));
    ready_.push_back(KeyEvent::paste(std::move(paste_)));
    paste_.clear();
    in_paste_ = false;
    return end + PASTE_END.size();
}

void KeyDecoder::decode(bool final) {
    std::size_t used = 0;
    while (used < pending_.size()) {
        const std::string_view rest = std::string_view(pending_).substr(used);
        if (in_paste_) {
            const std::size_t taken = take_paste(rest);
            used += taken;
            if (in_paste_) break;  // the paste goes on in later bytes
            continue;
        }
        if (rest.starts_with(PASTE_START)) {
            in_paste_ = true;
            used += PASTE_START.size();
            continue;
        }
        if (!final && rest.size() < PASTE_START.size() && PASTE_START.starts_with(rest)) break;  // maybe a paste
        Step step = decode_one(rest, final);
        if (step.consumed == 0) break;
        used += step.consumed;
        if (step.key) ready_.push_back(*step.key);
    }
    pending_.erase(0, used);
}

}  // namespace kelvaro::ui
