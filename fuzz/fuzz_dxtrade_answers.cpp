// The DXtrade REST answers: the login page's CSRF token, the login answer,
// the order pre-check answer and the short-locate answers.

#include <cstdint>

#include "dxtrade/rest_answers.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelvaro::dxtrade;
    const std::string_view body = kelvaro::fuzz::as_text(data, size);
    const std::string token = extract_csrf_token(body);
    kelvaro::fuzz::check(token.find('"') == std::string::npos, "the CSRF token stops at its quote");
    if (auto login = check_login_answer(body); !login) (void)login.error().render();
    (void)precheck_trace_line(body);
    (void)short_locate_rejection(body);
    (void)parse_sls_error(body);
    return 0;
}
