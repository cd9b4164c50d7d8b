// The strict JSON reader and every record reader on what it accepts: the
// value as a whole, and each item when it is an array. An order that reads
// is written as the journal writes it, and that text must read again.

#include <cstdint>

#include <nlohmann/json.hpp>

#include "fuzz_check.hpp"
#include "model/json_strict.hpp"
#include "model/records_json.hpp"

namespace {

using nlohmann::json;
namespace model = kelvaro::model;

void write_and_reread(const model::Order& order) {
    const std::string text = model::order_to_json(order);
    kelvaro::fuzz::check(model::parse_json_strict(text).has_value(), "a written order is strict JSON");
}

void read_records(const json& value) {
    if (auto order = model::order_from_json(value)) write_and_reread(*order);
    (void)model::order_leg_from_json(value);
    (void)model::position_from_json(value);
    (void)model::position_key_from_json(value);
    (void)model::instrument_from_json(value);
    (void)model::account_metrics_from_json(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = model::parse_json_strict(kelvaro::fuzz::as_text(data, size));
    if (!value) return 0;
    read_records(*value);
    if (auto orders = model::orders_from_json(*value))
        for (const model::Order& order : *orders) write_and_reread(order);
    (void)model::positions_from_json(*value);
    (void)model::instruments_from_json(*value);
    if (value->is_array())
        for (const json& item : *value) read_records(item);
    return 0;
}
