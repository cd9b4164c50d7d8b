/*
 * Builds an outgoing payload by appending each field's text followed by one NUL, so splitting at
 * NUL on the other side recovers the fields in order. Unset optionals and non-finite doubles
 * become empty fields.
 */
#include "tws/field_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace kelvaro::tws {

FieldWriter& FieldWriter::add_text(std::string_view text) {
    for (char c : text) {
        // Embedded NULs are removed because they would split the field in two.
        if (c != '\0') payload_.push_back(c);
    }
    payload_.push_back('\0');
    return *this;
}

FieldWriter& FieldWriter::add_int(std::int64_t value) {
    // 24 bytes hold any int64 in decimal, sign included, so to_chars cannot run out of room.
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    payload_.append(buffer.data(), result.ptr);
    payload_.push_back('\0');
    return *this;
}

FieldWriter& FieldWriter::add_int(std::optional<std::int64_t> value) {
    return value ? add_int(*value) : add_empty();
}

FieldWriter& FieldWriter::add_double(double value) {
    if (!std::isfinite(value)) return add_empty();
    // Plain decimal notation in the shortest exact form; very large or small
    // magnitudes fall back to the shortest form with an exponent.
    std::array<char, 400> buffer{};
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    // The fixed form of a huge or tiny value runs to hundreds of digits, for example 1e300.
    // Anything over 40 characters therefore falls back to the default shortest form with an
    // exponent. The 400-byte buffer is large enough for the fixed form of the largest double.
    if (result.ec != std::errc() || result.ptr - buffer.data() > 40) {
        result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    }
    payload_.append(buffer.data(), result.ptr);
    payload_.push_back('\0');
    return *this;
}

FieldWriter& FieldWriter::add_double(std::optional<double> value) {
    return value ? add_double(*value) : add_empty();
}

FieldWriter& FieldWriter::add_bool(bool value) { return add_text(value ? "1" : "0"); }

FieldWriter& FieldWriter::add_empty() {
    payload_.push_back('\0');
    return *this;
}

}  // namespace kelvaro::tws
