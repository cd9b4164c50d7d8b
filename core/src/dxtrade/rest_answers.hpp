#pragma once
// Reading the answers of the DXtrade REST calls: the login page and the login
// answer, the buying-power pre-check of an order and the short-locate
// answers. Pure functions of the answer text, so they can be checked (and
// fuzzed) without a server; the calls themselves live in login.cpp,
// trading.cpp and short_locates.cpp.
//
//     if (auto in = check_login_answer(response.body); !in) return std::unexpected(in.error());

#include <optional>
#include <string>
#include <string_view>

#include "model/error.hpp"

namespace kelvaro::dxtrade {

// The token of the first `name="csrf"` ... `content="TOKEN"` in the page, by
// plain text matching; empty when any of the searches fails.
std::string extract_csrf_token(std::string_view page);

// Reads the login answer (with the depth-limited strict reader): success
// exactly when "/loginInfoTO/successful" is the boolean true. An answer that
// is not JSON (or nests too deep, or repeats a key) is an I/O error "Failed
// to read JSON: {}"; any other answer a login error "Login failed: {}" with
// the first 500 bytes of the answer indented by two spaces.
model::Result<void> check_login_answer(std::string_view body);

// The trace line of a pre-check answer: "[order] pre-check: resultingBP=…,
// estimatedBPEffect=…, PDT=…" when "resultingBP" is a number, else the
// answer's first 500 bytes.
std::string precheck_trace_line(std::string_view body);

// The server's own rejection in a 2xx short-locate answer: its "message"
// (its first 500 bytes, or "unknown error") when "status" is "FAILED" or
// "ERROR".
std::optional<std::string> short_locate_rejection(std::string_view body);

// "REJECTED: {}" with the body's non-empty "message", else its non-empty
// "error" (the first 500 bytes of either).
std::optional<std::string> parse_sls_error(std::string_view body);

}  // namespace kelvaro::dxtrade
