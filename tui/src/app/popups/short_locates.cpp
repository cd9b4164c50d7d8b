// Which account each short locate belongs to, and the list the popup shows.
#include "app/popups/short_locates.hpp"

#include <algorithm>

#include "app/app.hpp"

namespace kelvaro::app {

void note_locate_accounts(App& app) {
    const std::vector<model::ShortLocateRequest>& locates = app.state.short_locates;
    std::erase_if(app.locate_accounts, [&](const auto& entry) {
        return std::ranges::none_of(locates, [&](const model::ShortLocateRequest& r) { return r.id == entry.first; });
    });
    const std::string current = app.state.current_account_id().value_or("");
    for (const model::ShortLocateRequest& locate : locates) app.locate_accounts.try_emplace(locate.id, current);
}

std::vector<const model::ShortLocateRequest*> current_account_locates(const App& app) {
    const std::string current = app.state.current_account_id().value_or("");
    std::vector<const model::ShortLocateRequest*> shown;
    for (const model::ShortLocateRequest& locate : app.state.short_locates) {
        // One not yet attributed arrived this turn, under the current account.
        const auto owner = app.locate_accounts.find(locate.id);
        if (owner == app.locate_accounts.end() || owner->second == current) shown.push_back(&locate);
    }
    return shown;
}

}  // namespace kelvaro::app
