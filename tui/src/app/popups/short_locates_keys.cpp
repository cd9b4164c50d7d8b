// The short locates popup's behaviour: opening it, the quantity, the
// selection, and the request, accept and decline calls on the broker worker.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>

#include "app/app.hpp"
#include "app/popups/short_locates.hpp"
#include "app/session/connection.hpp"
#include "model/text.hpp"

namespace kelvaro::app {
namespace {

// Nine digits: below a billion shares, and always a 64-bit number.
constexpr std::size_t kQuantityDigits = 9;

// Only ASCII digits count as quantity digits.
bool is_quantity_digit(char32_t ch) { return ch >= U'0' && ch <= U'9'; }

// The outcome or refusal goes to the popup, the status line and the log.
void report_locate_outcome(App& app, std::string text) {
    // The text is copied into the popup before it is moved into the status line.
    app.locates_popup.message = text;
    app.set_status(std::move(text));
}

// True when `error` is what BrokerHandle answers for a broker that has no
// short locates of its own (the adapter kept the interface's default).
bool is_not_offered(const model::BrokerHandle& handle, const model::Error& error) {
    // The qualified name calls the base class's own implementation without virtual dispatch,
    // whatever adapter the handle holds. Its error is the default one, so an equal error means the
    // adapter did not override the call. The empty symbol and zero quantity are only arguments for
    // that call.
    const model::Result<void> fallback = handle.model::BrokerHandle::request_short_locate(std::string(), 0);
    return !fallback && fallback.error() == error;
}

// The text of a failed call: the adapter's own text, or that the broker has
// no locates at all.
std::string locate_failure_text(std::string_view failed, const std::string& what, bool not_offered,
                                const model::Error& error) {
    if (not_offered) return std::string(kLocatesNotOffered);
    return fmt::format("{} ({}): {}", failed, what, error.render());
}

std::optional<std::size_t> selected_locate_row(const App& app,
                                               const std::vector<const model::ShortLocateRequest*>& rows) {
    const std::optional<std::string>& id = app.locates_popup.selected_id;
    if (!id) return std::nullopt;
    // The highlighted row is found by id, so a locate that moved keeps its highlight. A locate
    // that is gone, or that belongs to another account, yields no row.
    const auto found = std::ranges::find_if(rows, [&](const model::ShortLocateRequest* r) { return r->id == *id; });
    if (found == rows.end()) return std::nullopt;
    return static_cast<std::size_t>(found - rows.begin());
}

void move_locate_selection(App& app, bool down) {
    const std::vector<const model::ShortLocateRequest*> rows = current_account_locates(app);
    if (rows.empty()) return;
    const std::optional<std::size_t> current = selected_locate_row(app, rows);
    // Without a selection, Down starts at the first row and Up at the last. With a selection,
    // movement wraps: with 3 rows, Up from row 0 gives (0 + 3 - 1) % 3 = 2, and Down from row 2
    // gives 0. Adding rows.size() before subtracting keeps the unsigned value from going below
    // zero.
    std::size_t next = down ? 0 : rows.size() - 1;
    if (current) next = down ? (*current + 1) % rows.size() : (*current + rows.size() - 1) % rows.size();
    app.locates_popup.selected_id = rows[next]->id;
}

std::optional<std::int64_t> typed_quantity(std::string_view digits) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // An empty text or a value of 0 gives no quantity; for example, "000" parses to 0 and is
    // refused.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value <= 0)
        return std::nullopt;
    return value;
}

using LocateCallHandle = std::shared_ptr<const model::BrokerHandle>;

// On the worker: asks for the locate; the completion reports the outcome.
BrokerWorker::Completion ask_for_locate(const LocateCallHandle& handle, const std::string& symbol,
                                        std::int64_t quantity, const std::string& what) {
    // The call runs on the broker worker. The completion captures copies of the result and the
    // text, so it depends on nothing from the worker's stack when it later receives the App.
    const model::Result<void> asked = handle->request_short_locate(symbol, quantity);
    const bool not_offered = !asked && is_not_offered(*handle, asked.error());
    return [asked, not_offered, what](App& screen) {
        // The pending mark is cleared on success and on failure alike, so the next Enter can send
        // a new request.
        screen.locates_popup.request_pending = false;
        std::string outcome = asked ? fmt::format("Locate requested: {} — the offer appears below", what)
                                    : locate_failure_text("Locate request error", what, not_offered, asked.error());
        report_locate_outcome(screen, std::move(outcome));
    };
}

// On the worker: accepts or declines the offer; the completion reports it.
BrokerWorker::Completion answer_on_worker(const LocateCallHandle& handle, const std::string& id, bool accept,
                                          const std::string& what) {
    const model::Result<void> answered = accept ? handle->accept_short_locate(id) : handle->decline_short_locate(id);
    const bool not_offered = !answered && is_not_offered(*handle, answered.error());
    return [answered, not_offered, id, accept, what](App& screen) {
        // The answered locate's mark is removed whatever the outcome, so it can be answered again
        // if the call failed.
        screen.locates_popup.offers_answering.erase(id);
        std::string outcome =
            answered ? fmt::format("{} sent: {}", accept ? "Accept" : "Decline", what)
                     : locate_failure_text(accept ? "Accept error" : "Decline error", what, not_offered,
                                           answered.error());
        report_locate_outcome(screen, std::move(outcome));
    };
}

void request_locate(App& app) {
    ShortLocatesPopup& popup = app.locates_popup;
    // The checks run in order: connection, symbol, quantity, pending request. Each refusal is
    // reported and nothing is sent.
    if (!app.connected()) return report_locate_outcome(app, "Not connected");
    if (popup.symbol.empty()) return report_locate_outcome(app, "No active symbol — press / to choose one");
    const std::optional<std::int64_t> quantity = typed_quantity(popup.quantity);
    if (!quantity) return report_locate_outcome(app, "Enter a quantity of shares");
    if (popup.request_pending) return report_locate_outcome(app, "A locate request is still pending");
    const std::string what = fmt::format("{} ×{}", popup.symbol, *quantity);
    // The pending mark is set before submitting, so a second Enter before the answer arrives is
    // refused by the check above.
    popup.request_pending = true;
    report_locate_outcome(app, fmt::format("Requesting a locate for {} → sending…", what));
    app.worker.submit(
        fmt::format("Short locate {}", what),
        [handle = app.handle, symbol = popup.symbol, quantity = *quantity, what] {
            return ask_for_locate(handle, symbol, quantity, what);
        },
        app);
}

// "a" / "d": accepts or declines the selected locate's quoted offer.
void answer_offer(App& app, bool accept) {
    if (!app.connected()) return report_locate_outcome(app, "Not connected");
    const std::vector<const model::ShortLocateRequest*> rows = current_account_locates(app);
    const std::optional<std::size_t> row = selected_locate_row(app, rows);
    if (!row) return report_locate_outcome(app, "No locate selected — use ↑↓ to select");
    const model::ShortLocateRequest& locate = *rows[*row];
    // Only a Quoted locate can be answered, and the refusal names the locate's current status.
    if (locate.status != model::ShortLocateStatus::Quoted) {
        return report_locate_outcome(app, fmt::format("Locate {} is {}: only a quoted offer can be {}", locate.id,
                                                      model::display_name(locate.status),
                                                      accept ? "accepted" : "declined"));
    }
    // This prevents two answers being sent for one locate. The mark is removed by the completion
    // or by forget_dropped_calls.
    if (app.locates_popup.offers_answering.contains(locate.id))
        return report_locate_outcome(app, fmt::format("Locate {}: an answer is already on its way", locate.id));
    const std::string what = fmt::format("locate {} {} ×{}", locate.id, locate.symbol, locate.quantity);
    app.locates_popup.offers_answering.insert(locate.id);
    report_locate_outcome(app, fmt::format("{} {} → sending…", accept ? "Accepting" : "Declining", what));
    app.worker.submit(
        fmt::format("{} {}", accept ? "Accept" : "Decline", what),
        [handle = app.handle, id = locate.id, accept, what] { return answer_on_worker(handle, id, accept, what); },
        app);
}

void type_quantity_digit(ShortLocatesPopup& popup, char32_t ch) {
    // Digits past the ninth are dropped without a message. The narrowing cast is exact because
    // only '0' to '9' reach this function.
    if (popup.quantity.size() < kQuantityDigits) popup.quantity.push_back(static_cast<char>(ch));
}

// With the worker idle nothing is on its way: marks left by calls whose
// answers were dropped (a disconnect stops the worker) are cleared.
void forget_dropped_calls(App& app) {
    // While the worker reports any busy count, the marks are left for the completions to clear.
    if (app.worker.busy() > 0) return;
    app.locates_popup.request_pending = false;
    app.locates_popup.offers_answering.clear();
}

// Letters other than a, d, j, k and q are ignored, and digits type into the quantity.
void locate_letter(App& app, char32_t ch) {
    switch (ch) {
    case U'a': answer_offer(app, true); break;
    case U'd': answer_offer(app, false); break;
    case U'j': move_locate_selection(app, true); break;
    case U'k': move_locate_selection(app, false); break;
    case U'q': app.mode = Mode::Normal; break;
    default:
        if (is_quantity_digit(ch)) type_quantity_digit(app.locates_popup, ch);
        break;
    }
}

}  // namespace

void open_short_locates(App& app) {
    if (!app.connected()) {
        app.set_status("Not connected");
        return;
    }
    // A request or an answer still on its way stays marked.
    forget_dropped_calls(app);
    ShortLocatesPopup& popup = app.locates_popup;
    popup.symbol = app.active_symbol.value_or("");
    popup.quantity.clear();
    // The selection is cleared on opening, so "a" and "d" need a locate chosen with ↑↓ first.
    popup.selected_id.reset();
    popup.message = popup.symbol.empty() ? "No active symbol — press / to choose one" : "";
    if (!popup.symbol.empty()) fetch_instrument_once(app, popup.symbol);
    app.mode = Mode::ShortLocates;
}

void short_locates_key(App& app, const ui::KeyEvent& key) {
    // This runs on each key, so answers dropped by a disconnect do not leave the popup refusing
    // new requests.
    forget_dropped_calls(app);
    switch (key.code.key) {
    case ui::Key::Char:
        // Alt and Control combinations neither type nor act.
        if ((key.modifiers & (ui::Alt | ui::Control)) == 0) locate_letter(app, key.code.ch);
        break;
    case ui::Key::Backspace: model::erase_last_utf8(app.locates_popup.quantity); break;
    case ui::Key::Down: move_locate_selection(app, true); break;
    case ui::Key::Up: move_locate_selection(app, false); break;
    case ui::Key::Enter:
        // An Enter judged repeated by the trading-key guard is logged and dropped, so a held or
        // doubled key does not send a second request.
        if (app.repeated_trading_key(key)) {
            app.log(fmt::format("Enter repeated within {} ms: ignored", app.config.tui.repeat_guard_ms));
            return;
        }
        request_locate(app);
        break;
    case ui::Key::Esc: app.mode = Mode::Normal; break;
    default: break;
    }
}

void short_locates_paste(App& app, std::string_view text) {
    // Whitespace around the pasted text is trimmed, then only ASCII digits are accepted, and the
    // total must stay within nine digits. For example, pasting "12345" after "6789" makes nine
    // digits and is kept; after "67890" it would make ten and is refused as a whole.
    const std::string_view pasted = model::trim(text);
    ShortLocatesPopup& popup = app.locates_popup;
    const bool whole_number =
        !pasted.empty() && std::ranges::all_of(pasted, [](char c) { return c >= '0' && c <= '9'; });
    if (!whole_number || popup.quantity.size() + pasted.size() > kQuantityDigits) {
        report_locate_outcome(app, "Paste refused: the quantity takes a whole number of shares");
        return;
    }
    // The pasted digits are appended to what was already typed rather than replacing it.
    popup.quantity += pasted;
}

}  // namespace kelvaro::app
