#pragma once
// Writing the text fields of an outgoing TWS message. Every field is ended
// by one NUL byte; unset numbers are written as empty fields.
//
//     FieldWriter w;
//     w.add_int(92).add_int(request_id).add_text(account).add_text("");
//     socket.send(encode_frame(w.payload()));

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvaro::tws {

// The int that IB's clients send for "no value" in a few fields.
inline constexpr int kUnsetIntText = 2147483647;

class FieldWriter {
public:
    FieldWriter& add_text(std::string_view text);  // NUL bytes are dropped
    FieldWriter& add_int(std::int64_t value);
    FieldWriter& add_int(std::optional<std::int64_t> value);  // nullopt: empty
    // Shortest text that reads back exactly, with "." and no exponent for
    // ordinary prices ("10.5", "0.01"); non-finite values are written empty.
    FieldWriter& add_double(double value);
    FieldWriter& add_double(std::optional<double> value);  // nullopt: empty
    FieldWriter& add_bool(bool value);                     // "1" / "0"
    FieldWriter& add_empty();

    const std::string& payload() const { return payload_; }
    std::string take_payload() { return std::move(payload_); }

private:
    std::string payload_;
};

}  // namespace kelvaro::tws
