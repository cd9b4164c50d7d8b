#pragma once
// Debug renderings used by trace lines: None / Some(1.0) / Some("x"),
// ["a", "b"] for lists and {"k": "v"} for maps.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

namespace kelvaro::model {

// A number always with a fraction part or exponent: 1.0, 0.25, 1e-7.
std::string debug_text(double value);
std::string debug_text(bool value);
// Text in double quotes with quotes, backslashes and control characters escaped.
std::string debug_text(std::string_view value);
inline std::string debug_text(const std::string& value) { return debug_text(std::string_view(value)); }
inline std::string debug_text(const char* value) { return debug_text(std::string_view(value)); }

template <class T>
std::string debug_text(const std::optional<T>& value) {
    if (!value) return "None";
    return "Some(" + debug_text(*value) + ")";
}

std::string debug_text(const std::vector<std::string>& values);
std::string debug_text(const std::map<std::string, std::string>& values);
std::string debug_text(const std::map<std::string, std::map<std::string, std::string>>& values);

// A reference that formats in debug form only when a line is really written,
// so that disabled trace lines cost no formatting.
template <class T>
struct DebugView {
    const T& value;
};

template <class T>
DebugView<T> dbg(const T& value) {
    return DebugView<T>{value};
}

}  // namespace kelvaro::model

template <class T>
struct fmt::formatter<kelvaro::model::DebugView<T>> : fmt::formatter<std::string_view> {
    auto format(const kelvaro::model::DebugView<T>& view, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(kelvaro::model::debug_text(view.value), ctx);
    }
};
