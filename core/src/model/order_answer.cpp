/*
 * Turns a broker's answer to an order into one short line. The answer is parsed strictly as JSON.
 * An object with a usable orderId becomes "order <id>" followed by its status and reject reason.
 * Any other answer comes back as the raw text, cut short.
 */
#include "model/order_answer.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "model/json_strict.hpp"

namespace kelvaro::model {
namespace {

constexpr std::size_t kLongestPlainAnswer = 60;

// Strings come back as they are and integers in decimal; floats, null, booleans and objects give
// the empty text, which the callers treat as absent.
std::string text_of(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer()) return std::to_string(value.get<long long>());
    return {};
}

// Counts bytes: a text over 60 bytes keeps its first 60, backed off to the start of a UTF-8
// character, then gets an ellipsis.
std::string cut(std::string_view text) {
    if (text.size() <= kLongestPlainAnswer) return std::string(text);
    std::size_t end = kLongestPlainAnswer;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;  // whole characters only
    return std::string(text.substr(0, end)) + "…";
}

}  // namespace

std::string order_answer_summary(std::string_view answer) {
    auto read = parse_json_strict(answer);
    if (!read || !read->is_object() || !read->contains("orderId")) return cut(answer);
    const nlohmann::json& parsed = *read;
    const std::string id = text_of(parsed["orderId"]);
    if (id.empty()) return cut(answer);
    std::string summary = fmt::format("order {}", id);
    if (parsed.contains("status")) {
        if (const std::string status = text_of(parsed["status"]); !status.empty()) summary += " " + status;
    }
    if (parsed.contains("rejectReason")) {
        if (const std::string reason = text_of(parsed["rejectReason"]); !reason.empty())
            summary += " — " + cut(reason);
    }
    return summary;
}

}  // namespace kelvaro::model
