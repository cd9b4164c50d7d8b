/*
 * Renders values in the quoted, escaped debug form that trace lines use. Containers render each
 * element through these same overloads, so nesting composes.
 */
#include "model/debug_text.hpp"

#include <cmath>

#include <fmt/format.h>

namespace kelvaro::model {

std::string debug_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    std::string text = fmt::format("{}", value);
    // fmt's shortest form drops a zero fraction, so 2.0 comes out as "2" and gets ".0" appended.
    // Text that already holds a point or an exponent, such as 0.25, is left as it is.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string debug_text(bool value) { return value ? "true" : "false"; }

std::string debug_text(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 2);
    out += '"';
    for (char c : value) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(static_cast<unsigned char>(c)));
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

std::string debug_text(const std::vector<std::string>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ", ";
        out += debug_text(values[i]);
    }
    return out + "]";
}

namespace {
template <class Map>
std::string map_text(const Map& values) {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : values) {
        if (!first) out += ", ";
        first = false;
        out += debug_text(key);
        out += ": ";
        // For the nested map the value is itself a map, so this call picks the flat-map overload,
        // giving {"a": {"b": "c"}}.
        out += debug_text(value);
    }
    return out + "}";
}
}  // namespace

std::string debug_text(const std::map<std::string, std::string>& values) { return map_text(values); }

std::string debug_text(const std::map<std::string, std::map<std::string, std::string>>& values) {
    return map_text(values);
}

}  // namespace kelvaro::model
