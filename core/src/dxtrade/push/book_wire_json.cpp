/*
 * Reads the LADDER and TIME_AND_SALE push bodies into wire structs. Each reader refuses a
 * non-object up front, then fills the struct member by member through a WireReader. Each read
 * names whether the key is Required, Defaulted or Optional, and the result comes from in.finish
 * with the filled struct. Nested arrays go through list_of with the element reader, so a book
 * holds levels, and each level holds exchange entries, each read by its own function below.
 */
#include "dxtrade/push/book_wire_json.hpp"

#include <nlohmann/json.hpp>

#include "dxtrade/push/wire_reader.hpp"
#include "model/json_rules.hpp"

namespace kelvaro::dxtrade {
namespace {

using model::read_double;
using model::read_int64;
using model::read_text;
using model::Result;
using nlohmann::json;
using enum Presence;

// One exchange's share of a price level; only its code is Required.
Result<LadderExchangeWire> ladder_exchange_from_json(const json& object) {
    if (!object.is_object()) return std::unexpected(model::not_an_object(object));
    LadderExchangeWire wire;
    WireReader in(object);
    in.read<read_text>(wire.exchangeCode, "exchangeCode", Required);
    in.read<read_int64>(wire.size, "size", Defaulted);
    return in.finish(std::move(wire));
}

// price is a double, but size is read as a whole int64 here.
Result<LadderLevelWire> ladder_level_from_json(const json& object) {
    if (!object.is_object()) return std::unexpected(model::not_an_object(object));
    LadderLevelWire wire;
    WireReader in(object);
    in.read<read_double>(wire.price, "price", Required);
    in.read<read_int64>(wire.size, "size", Required);
    in.nested(wire.marketMakerTOs, "marketMakerTOs", Defaulted,
              [](const json& array) { return list_of<LadderExchangeWire>(array, ladder_exchange_from_json); });
    return in.finish(std::move(wire));
}

// Named wrapper so that nested can take the level list reader directly.
Result<std::vector<LadderLevelWire>> ladder_levels_from_json(const json& array) {
    return list_of<LadderLevelWire>(array, ladder_level_from_json);
}

// modelFilter is Required; the event conversion keeps only books whose filter is "ORDER".
Result<LadderSymbolWire> ladder_symbol_from_json(const json& object) {
    if (!object.is_object()) return std::unexpected(model::not_an_object(object));
    LadderSymbolWire wire;
    WireReader in(object);
    in.read<read_text>(wire.symbol, "symbol", Required);
    in.read<read_text>(wire.modelFilter, "modelFilter", Required);
    return in.finish(std::move(wire));
}

// The symbol block is Required, while the bids and asks lists are Defaulted.
Result<LadderBookWire> ladder_book_from_json(const json& object) {
    if (!object.is_object()) return std::unexpected(model::not_an_object(object));
    LadderBookWire wire;
    WireReader in(object);
    in.nested(wire.orderBookSymbol, "orderBookSymbol", Required, ladder_symbol_from_json);
    in.nested(wire.bids, "bids", Defaulted, ladder_levels_from_json);
    in.nested(wire.asks, "asks", Defaulted, ladder_levels_from_json);
    return in.finish(std::move(wire));
}

// Unlike ladder sizes, a trade size is a double. exchangeCode and type are Optional, and an absent
// exchange later becomes empty text.
Result<TimeAndSaleEntryWire> time_and_sale_entry_from_json(const json& object) {
    if (!object.is_object()) return std::unexpected(model::not_an_object(object));
    TimeAndSaleEntryWire wire;
    WireReader in(object);
    in.read<read_int64>(wire.time, "time", Required);
    in.read<read_text>(wire.exchangeCode, "exchangeCode", Optional);
    in.read<read_double>(wire.price, "price", Required);
    in.read<read_double>(wire.size, "size", Required);
    in.read<read_text>(wire.type, "type", Optional);
    return in.finish(std::move(wire));
}

Result<TimeAndSaleSymbolWire> time_and_sale_symbol_from_json(const json& object) {
    if (!object.is_object()) return std::unexpected(model::not_an_object(object));
    TimeAndSaleSymbolWire wire;
    WireReader in(object);
    in.read<read_text>(wire.symbol, "symbol", Required);
    in.nested(wire.list, "list", Defaulted,
              [](const json& array) { return list_of<TimeAndSaleEntryWire>(array, time_and_sale_entry_from_json); });
    return in.finish(std::move(wire));
}

}  // namespace

// Entry point for decode_ladder; a bad book makes the whole array fail.
Result<std::vector<LadderBookWire>> ladder_books_from_json(const json& array) {
    return list_of<LadderBookWire>(array, ladder_book_from_json);
}

// Entry point for decode_time_and_sale, with the same whole-array failure.
Result<std::vector<TimeAndSaleSymbolWire>> time_and_sale_symbols_from_json(const json& array) {
    return list_of<TimeAndSaleSymbolWire>(array, time_and_sale_symbol_from_json);
}

}  // namespace kelvaro::dxtrade
