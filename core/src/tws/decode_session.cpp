// nextValidId, managedAccounts, error and currentTime.

#include "model/text.hpp"
#include "tws/decoders.hpp"

namespace kelvaro::tws::decoders {

NextValidId next_valid_id(FieldReader& r) {
    r.skip("version");
    return NextValidId{r.read_int("orderId")};
}

ManagedAccounts managed_accounts(FieldReader& r) {
    r.skip("version");
    const std::string list = r.read_unescaped("accountsList");
    ManagedAccounts result;
    std::size_t start = 0;
    // The <= bound lets the item after the last comma be taken, and empty items are dropped. So
    // "A,,B," yields A and B, and an empty list yields no accounts.
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) result.accounts.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

ErrorNotice error_notice(FieldReader& r) {
    ErrorNotice notice;
    const int version = r.read_int("version");
    // An empty version field reads as 0 and also takes this legacy path.
    if (version < 2) {  // legacy: only the text follows
        notice.message = model::answer_excerpt(r.read_unescaped("errorMsg"));
        return notice;
    }
    notice.id = r.read_int("id");
    notice.code = r.read_int("errorCode");
    notice.message = model::answer_excerpt(r.read_unescaped("errorMsg"));
    // The rejection JSON is only unescaped, and the message text alone goes through
    // answer_excerpt.
    notice.advanced_order_reject_json = r.read_unescaped("advancedOrderRejectJson");
    return notice;
}

CurrentTime current_time(FieldReader& r) {
    r.skip("version");
    return CurrentTime{r.read_long("time")};
}

}  // namespace kelvaro::tws::decoders
