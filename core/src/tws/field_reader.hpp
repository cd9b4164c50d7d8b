#pragma once
// Reading the NUL-terminated text fields of one incoming TWS message.
//
// The reader walks the fields in order. The first problem (a missing field,
// a number that does not parse) is kept, later reads return neutral values
// and finish() reports the problem, so a decoder reads a whole layout
// straight through and checks once:
//
//     FieldReader r(fields, "orderStatus");
//     status.order_id = r.read_int("orderId");
//     status.status = r.read_text("status");
//     if (auto ok = r.finish(); !ok) return std::unexpected(ok.error());

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/error.hpp"

namespace kelvaro::tws {

// The fields of a payload: split at NUL, the empty item after the last NUL
// dropped. A payload that does not end with NUL keeps its last item.
std::vector<std::string_view> split_fields(std::string_view payload);

// `fields` and `message_name` must outlive the reader.
class FieldReader {
public:
    FieldReader(std::span<const std::string_view> fields, std::string_view message_name,
                std::size_t start = 0);

    std::string_view read_text(const char* name);
    std::string read_unescaped(const char* name);  // \uXXXX undone
    // Empty reads as 0.
    int read_int(const char* name);
    std::int64_t read_long(const char* name);
    // Empty or 2147483647 reads as unset.
    std::optional<int> read_optional_int(const char* name);
    // Empty or the largest double reads as unset; "Infinity" is accepted.
    std::optional<double> read_double(const char* name);
    // Empty and the five sentinel texts read as unset; "," is ignored.
    std::optional<double> read_decimal(const char* name);
    // Integer text, non-zero is true, empty is false.
    bool read_bool(const char* name);
    // The number of entries of a counted group whose entries take at least
    // `min_fields_per_entry` fields each; a count that is negative or cannot
    // fit in the rest of the message is an error (reads 0).
    std::size_t read_count(const char* name, std::size_t min_fields_per_entry);
    void skip(const char* name, std::size_t count = 1);
    // Marks the message as malformed at the field just read.
    void fail(const char* name, std::string_view why);

    bool ok() const { return !error_; }
    std::size_t position() const { return next_; }
    std::size_t remaining() const { return next_ < fields_.size() ? fields_.size() - next_ : 0; }
    // Fields left over are harmless and ignored.
    model::Result<void> finish() const;

private:
    std::optional<std::string_view> take(const char* name);
    void fail_number(const char* name, std::string_view text);

    std::span<const std::string_view> fields_;
    std::string_view message_name_;
    std::size_t next_;
    std::optional<model::Error> error_;
};

// Strict, locale-independent number parsing of a whole field.
std::optional<std::int64_t> parse_int64(std::string_view text);
std::optional<double> parse_double(std::string_view text);

}  // namespace kelvaro::tws
