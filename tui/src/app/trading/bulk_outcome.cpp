#include "app/trading/bulk_outcome.hpp"

#include <cctype>
#include <string_view>

#include "model/order_answer.hpp"

namespace kelvaro::app {
namespace {

// "HTTP 409 from …": the server answered with an error status.
bool is_status_answer(std::string_view text) {
    return text.starts_with("HTTP ") && text.size() > 5 && std::isdigit(static_cast<unsigned char>(text[5])) != 0;
}

// The texts of the adapters: DXtrade's order calls mark a request without an
// answer as "outcome unknown"; IBKR's cancel and order calls fail with
// "Failed to … order: " and the connection's text when the request was sent
// (or being sent) and no verdict came, and with "TWS error N" when TWS
// refused it.
bool sent_without_verdict(const model::Error& error) {
    const std::string& text = error.text();
    if (text.find("outcome unknown") != std::string::npos) return true;
    switch (error.kind()) {
    case model::ErrorKind::Http: return !is_status_answer(text);
    case model::ErrorKind::WebSocket:
    case model::ErrorKind::Io:
    case model::ErrorKind::Json: return true;
    case model::ErrorKind::Config:
        return (text.starts_with("Failed to cancel order: ") || text.starts_with("Failed to place order: ")) &&
               text.find("TWS error") == std::string::npos;
    case model::ErrorKind::Login:
    case model::ErrorKind::LiveAccountGuard:
    case model::ErrorKind::Refused: return false;
    }
    return true;
}

// A close answered with an order that the broker rejected at once.
bool answered_rejected(const std::string& answer) {
    const std::string summary = model::order_answer_summary(answer);
    return summary.starts_with("order ") && summary.find(" REJECTED") != std::string::npos;
}

}  // namespace

CallOutcome call_outcome(const model::Result<std::string>& answer) {
    if (answer) return answered_rejected(*answer) ? CallOutcome::Refused : CallOutcome::Done;
    return sent_without_verdict(answer.error()) ? CallOutcome::Unknown : CallOutcome::Refused;
}

}  // namespace kelvaro::app
