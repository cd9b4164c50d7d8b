/*
 * Turns raw REST answer bodies into results, trace lines and rejection texts. Every body goes
 * through the strict, depth-limited reader. check_login_answer reports a failed read as an error.
 * The other readers treat an unreadable body as null, then fall back to a text excerpt or to no
 * result at all.
 */
#include "dxtrade/rest_answers.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "model/json_strict.hpp"
#include "model/text.hpp"

namespace kelvaro::dxtrade {

namespace {

// The indented answer; empty when it cannot be printed (invalid UTF-8).
std::string indented(const nlohmann::json& answer) {
    try {
        return answer.dump(2);
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

// The answer read with the depth-limited strict reader; null when it cannot
// be read (the callers then fall back to the answer's text).
nlohmann::json json_or_null(std::string_view body) {
    auto answer = model::parse_json_strict(body);
    return answer ? std::move(*answer) : nlohmann::json();
}

}  // namespace

std::string extract_csrf_token(std::string_view page) {
    constexpr std::string_view NAME = "name=\"csrf\"";
    constexpr std::string_view CONTENT = "content=\"";
    const auto name = page.find(NAME);
    if (name == std::string_view::npos) return {};
    // The content search starts after the name match, so a content attribute earlier in the page
    // is never taken; `<meta name="csrf" content="abc">` gives "abc".
    const auto content = page.find(CONTENT, name + NAME.size());
    if (content == std::string_view::npos) return {};
    const auto start = content + CONTENT.size();
    const auto end = page.find('"', start);
    if (end == std::string_view::npos) return {};
    return std::string(page.substr(start, end - start));
}

model::Result<void> check_login_answer(std::string_view body) {
    auto read = model::parse_json_strict(body);
    if (!read)
        return std::unexpected(
            model::Error::io(fmt::format("Failed to read JSON: {}", model::answer_excerpt(read.error().text()))));
    const nlohmann::json& answer = *read;
    const auto pointer = nlohmann::json::json_pointer("/loginInfoTO/successful");
    // contains(pointer) comes first because at() throws on a missing path; the is_boolean test
    // keeps a string "true" or the number 1 from counting as success.
    if (answer.contains(pointer) && answer.at(pointer).is_boolean() && answer.at(pointer).get<bool>()) return {};
    return std::unexpected(
        model::Error::login(fmt::format("Login failed: {}", model::answer_excerpt(indented(answer)))));
}

std::string precheck_trace_line(std::string_view body) {
    const nlohmann::json answer = json_or_null(body);
    // Any body that is not an object with a numeric resultingBP, including an unreadable one that
    // json_or_null turned into null, falls back to the raw excerpt.
    if (!answer.is_object() || !answer.contains("resultingBP") || !answer["resultingBP"].is_number()) {
        return fmt::format("[order] pre-check response: {}", model::answer_excerpt(body));
    }
    const double resulting = answer["resultingBP"].get<double>();
    // A missing or non-numeric estimatedBPEffect prints as zero; {"resultingBP": 1234.567} gives
    // "resultingBP=1234.57, estimatedBPEffect=0.0000, PDT=false".
    const double effect = answer.contains("estimatedBPEffect") && answer["estimatedBPEffect"].is_number()
                              ? answer["estimatedBPEffect"].get<double>()
                              : 0.0;
    bool day_trader = false;
    if (answer.contains("metrics") && answer["metrics"].is_object()) {
        const auto& metrics = answer["metrics"];
        day_trader = metrics.contains("potentialDayTrader") && metrics["potentialDayTrader"].is_boolean() &&
                     metrics["potentialDayTrader"].get<bool>();
    }
    return fmt::format("[order] pre-check: resultingBP={:.2f}, estimatedBPEffect={:.4f}, PDT={}", resulting, effect,
                       day_trader);
}

std::optional<std::string> short_locate_rejection(std::string_view body) {
    const nlohmann::json answer = json_or_null(body);
    if (!answer.is_object()) return std::nullopt;
    const auto status = answer.find("status");
    if (status == answer.end() || !status->is_string()) return std::nullopt;
    // Any other status string, such as "OK", counts as no rejection.
    if (*status != "FAILED" && *status != "ERROR") return std::nullopt;
    const auto message = answer.find("message");
    return message != answer.end() && message->is_string() ? model::answer_excerpt(message->get<std::string>())
                                                            : "unknown error";
}

std::optional<std::string> parse_sls_error(std::string_view body) {
    const nlohmann::json answer = json_or_null(body);
    if (!answer.is_object()) return std::nullopt;
    // "message" is tried before "error", so a body with both reports "message"; an empty "message"
    // falls through to "error".
    for (const char* key : {"message", "error"}) {
        const auto member = answer.find(key);
        if (member != answer.end() && member->is_string() && !member->get<std::string>().empty())
            return fmt::format("REJECTED: {}", model::answer_excerpt(member->get<std::string>()));
    }
    return std::nullopt;
}

}  // namespace kelvaro::dxtrade
