#pragma once
// Test helper: the reference vectors write every NUL as "|".

#include <string>
#include <string_view>
#include <vector>

#include "tws/field_reader.hpp"

namespace kelvaro::tws_test {

inline std::string nul_fields(std::string_view bars) {
    std::string out(bars);
    for (char& c : out) {
        if (c == '|') c = '\0';
    }
    return out;
}

inline std::string bar_fields(std::string_view payload) {
    std::string out(payload);
    for (char& c : out) {
        if (c == '\0') c = '|';
    }
    return out;
}

// A payload together with its fields (the fields view into the payload, so
// the two stay together and the object does not move).
struct SplitPayload {
    explicit SplitPayload(std::string text) : payload(std::move(text)), fields(tws::split_fields(payload)) {}
    SplitPayload(const SplitPayload&) = delete;
    SplitPayload& operator=(const SplitPayload&) = delete;

    const std::string payload;
    const std::vector<std::string_view> fields;
};

}  // namespace kelvaro::tws_test
