// Reading the configuration from TOML text. Every key is type-checked the
// way the TOML reader's strict accessors allow (an integer is never taken
// for a boolean or the other way round); errors name the key they concern.

#include <fmt/format.h>

#include <toml++/toml.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <exception>
#include <array>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "config/base_url_check.hpp"
#include "config/config.hpp"
#include "config/toml_depth_guard.hpp"
#include "model/debug_text.hpp"

namespace kelvaro::config {
namespace {

using model::Error;

// The root section has an empty path, so its keys stay bare: ("", "theme") gives "theme", and
// ("hotkeys[2]", "key") gives "hotkeys[2].key".
std::string key_path(std::string_view section, std::string_view name) {
    if (section.empty()) return std::string(name);
    return fmt::format("{}.{}", section, name);
}

std::string location(const toml::node& node) {
    const toml::source_position& begin = node.source().begin;
    // A node without a source position adds nothing; otherwise the leading space lets callers
    // append the text straight after the key.
    if (!begin) return {};
    return fmt::format(" at line {} column {}", begin.line, begin.column);
}

std::string shortest(double value) {
    char buffer[64];
    // to_chars without a format gives the shortest text that reads back to the same double, e.g.
    // 0.1 prints as "0.1"; 64 bytes hold any double.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// What the document holds, as the "invalid type" texts name it; strings are
// quoted with control characters escaped so they never reach a terminal raw.
std::string describe(const toml::node& node) {
    switch (node.type()) {
    // Each as_* cast matches the case's type, so the pointer it returns is never null here.
    case toml::node_type::string: return "string " + model::debug_text(node.as_string()->get());
    case toml::node_type::integer: return fmt::format("integer `{}`", node.as_integer()->get());
    case toml::node_type::floating_point: return fmt::format("floating point `{}`", shortest(node.as_floating_point()->get()));
    case toml::node_type::boolean: return fmt::format("boolean `{}`", node.as_boolean()->get());
    case toml::node_type::table: return "map";
    case toml::node_type::array: return "sequence";
    case toml::node_type::date: return "date";
    case toml::node_type::time: return "time";
    case toml::node_type::date_time: return "datetime";
    // none, and any value not listed above, falls through to "nothing".
    case toml::node_type::none: break;
    }
    return "nothing";
}

// For a node of the wrong kind, e.g. a string where an integer is expected; invalid_value is for
// the right kind out of range.
Error invalid_type(const toml::node& node, std::string_view expected, std::string_view key) {
    return Error::config(
        fmt::format("invalid type: {}, expected {} for key `{}`{}", describe(node), expected, key, location(node)));
}

Error invalid_value(const toml::node& node, std::string_view expected, std::string_view key) {
    return Error::config(
        fmt::format("invalid value: {}, expected {} for key `{}`{}", describe(node), expected, key, location(node)));
}

Error missing_field(const toml::table& table, std::string_view name, std::string_view section) {
    // At the root there is no table key to name, so a missing [broker] reads just "missing field
    // `broker`", without a place.
    if (section.empty()) return Error::config(fmt::format("missing field `{}`", name));
    return Error::config(fmt::format("missing field `{}` for key `{}`{}", name, section, location(table)));
}

// The keys of `table` that are not among `known`, as "unknown key `path`"
// texts with their place in the file.
std::vector<std::string> unknown_keys(const toml::table& table, std::string_view section,
                                      std::span<const std::string_view> known) {
    std::vector<std::string> unknown;
    for (const auto& [key, node] : table) {
        // Keys are matched exactly, so "Max_Order_Value" is unknown.
        if (std::find(known.begin(), known.end(), key.str()) != known.end()) continue;
        unknown.push_back(fmt::format("unknown key `{}`{}", key_path(section, key.str()), location(node)));
    }
    return unknown;
}

// These lists feed only unknown_keys: they decide which keys are reported, not which are read.
constexpr std::array<std::string_view, 6> kRootKeys{"broker", "account", "tui", "risk", "hotkeys", "theme"};
constexpr std::array<std::string_view, 6> kBrokerKeys{"broker_type", "base_url", "gateway_address",
                                                                  "client_id",   "username", "password"};
constexpr std::array<std::string_view, 2> kAccountKeys{"id", "allow_live"};
constexpr std::array<std::string_view, 3> kTuiKeys{"refresh_ms", "repeat_guard_ms", "debug_log"};
constexpr std::array<std::string_view, 3> kRiskKeys{"max_order_quantity", "max_order_value",
                                                                "max_price_distance_pct"};
constexpr std::array<std::string_view, 4> kHotkeyKeys{"key", "action", "quantity", "price_offset"};

// One table of the document together with its key path, for error texts.
class Section {
public:
    // Keeps a reference, so the table must outlive the Section. The root uses the empty path.
    Section(const toml::table& table, std::string path) : table_(table), path_(std::move(path)) {}

    const std::string& path() const { return path_; }

    // Three outcomes: an absent key gives an empty optional, a string gives its text, and any
    // other type is an error naming the full key.
    Result<std::optional<std::string>> string(std::string_view name) const {
        const toml::node* node = table_.get(name);
        if (node == nullptr) return std::nullopt;
        if (const auto* value = node->as_string()) return value->get();
        return std::unexpected(invalid_type(*node, "a string", key_path(path_, name)));
    }

    Result<std::string> required_string(std::string_view name) const {
        auto value = string(name);
        if (!value) return std::unexpected(value.error());
        // A wrong type is reported before absence is checked, so `base_url = 1` reads as an
        // invalid type, not a missing field.
        if (!*value) return std::unexpected(missing_field(table_, name, path_));
        return std::move(**value);
    }

    Result<std::optional<bool>> boolean(std::string_view name) const {
        const toml::node* node = table_.get(name);
        if (node == nullptr) return std::nullopt;
        // The check is strict: `allow_live = 1` is an invalid type, not true.
        if (const auto* value = node->as_boolean()) return value->get();
        return std::unexpected(invalid_type(*node, "a boolean", key_path(path_, name)));
    }

    // An integer within [min, max]; `expected` names the target type (i32, u64).
    Result<std::optional<std::int64_t>> integer(std::string_view name, std::int64_t min, std::int64_t max,
                                                std::string_view expected) const {
        const toml::node* node = table_.get(name);
        if (node == nullptr) return std::nullopt;
        const auto* value = node->as_integer();
        if (value == nullptr) return std::unexpected(invalid_type(*node, expected, key_path(path_, name)));
        // Range errors are invalid values: a client_id of 3000000000 is above the i32 maximum and
        // gives "invalid value: integer `3000000000`, expected i32".
        if (value->get() < min || value->get() > max)
            return std::unexpected(invalid_value(*node, expected, key_path(path_, name)));
        return value->get();
    }

    // A float, or an integer taken as a float.
    Result<std::optional<double>> number(std::string_view name) const {
        const toml::node* node = table_.get(name);
        if (node == nullptr) return std::nullopt;
        if (const auto* value = node->as_floating_point()) return value->get();
        // An integer limit such as `max_order_quantity = 100` reads as 100.0; integers above 2^53
        // lose precision in the cast.
        if (const auto* value = node->as_integer()) return static_cast<double>(value->get());
        return std::unexpected(invalid_type(*node, "f64", key_path(path_, name)));
    }

    // A sub-table; nullptr when the key is missing.
    Result<const toml::table*> table(std::string_view name, std::string_view expected) const {
        const toml::node* node = table_.get(name);
        if (node == nullptr) return nullptr;
        if (const auto* value = node->as_table()) return value;
        // `expected` names the record, e.g. `tui = 5` gives "expected struct TuiConfig for key
        // `tui`".
        return std::unexpected(invalid_type(*node, expected, key_path(path_, name)));
    }

    // Raw access for reads that judge the node themselves, such as broker_type and hotkeys.
    const toml::node* node(std::string_view name) const { return table_.get(name); }

private:
    const toml::table& table_;
    std::string path_;
};

// Tells into() whether the target field is optional, so that it either emplaces into the field or
// assigns it.
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Collects the reads of one record and keeps the first error, so that a
// record is either read whole or not at all.
class Reads {
public:
    // A present value goes into `target` (converted to its type; ranges were
    // checked by the read); an absent one leaves the target's default.
    template <class T, class Target>
    void into(Result<std::optional<T>> result, Target& target) {
        // A failed read only records its error. The caller's later reads still run and keep()
        // drops their errors, so the first failure in read order is the one reported.
        if (!result) return keep(std::move(result.error()));
        // An absent key leaves the record's default, e.g. refresh_ms stays 100.
        if (!*result) return;
        // The cast narrows to the field's type, e.g. int64 to int32 for client_id or to uint64 for
        // refresh_ms; the integer read has already bounded the value, so it fits.
        if constexpr (IsOptional<Target>::value)
            target.emplace(static_cast<typename Target::value_type>(std::move(**result)));
        else
            target = static_cast<Target>(std::move(**result));
    }

    // A value that is always there (a required key or a whole record).
    template <class T>
    void set(Result<T> result, T& target) {
        if (!result) return keep(std::move(result.error()));
        target = std::move(*result);
    }

    template <class T>
    Result<T> finish(T value) {
        // The value is returned only if no read failed; a partly read record is discarded.
        if (error_) return std::unexpected(std::move(*error_));
        return value;
    }

private:
    void keep(Error error) {
        if (!error_) error_ = std::move(error);
    }

    std::optional<Error> error_;
};

// An absent key gives DxTrade, the BrokerConfig default. The match is case-sensitive, so "DXtrade"
// is an unknown variant.
Result<BrokerType> read_broker_type(const Section& broker) {
    const toml::node* node = broker.node("broker_type");
    if (node == nullptr) return BrokerType::DxTrade;
    std::string key = key_path(broker.path(), "broker_type");
    const auto* text = node->as_string();
    if (text == nullptr) return std::unexpected(invalid_type(*node, "`dxtrade` or `ibkr`", key));
    if (text->get() == "dxtrade") return BrokerType::DxTrade;
    if (text->get() == "ibkr") return BrokerType::Ibkr;
    return std::unexpected(Error::config(fmt::format("unknown variant `{}`, expected `dxtrade` or `ibkr` for key `{}`{}",
                                                     text->get(), key, location(*node))));
}

// Reads the [broker] table, where base_url is the one required key.
Result<BrokerConfig> read_broker(const toml::table& table) {
    Section broker(table, "broker");
    BrokerConfig config;
    Reads reads;
    // Every read below runs even after one fails; with `broker_type = 5` and no base_url, the
    // broker_type error is the one reported.
    reads.set(read_broker_type(broker), config.broker_type);
    reads.set(broker.required_string("base_url"), config.base_url);
    reads.into(broker.string("gateway_address"), config.gateway_address);
    reads.into(broker.integer("client_id", std::numeric_limits<std::int32_t>::min(),
                              std::numeric_limits<std::int32_t>::max(), "i32"),
               config.client_id);
    reads.into(broker.string("username"), config.username);
    reads.into(broker.string("password"), config.password);
    return reads.finish(std::move(config));
}

Result<AccountConfig> read_account(const toml::table& table) {
    Section account(table, "account");
    AccountConfig config;
    Reads reads;
    reads.into(account.string("id"), config.id);
    // An absent allow_live stays false.
    reads.into(account.boolean("allow_live"), config.allow_live);
    return reads.finish(std::move(config));
}

Result<TuiConfig> read_tui(const toml::table& table) {
    Section tui(table, "tui");
    TuiConfig config;
    Reads reads;
    // TOML integers are signed 64-bit, so every non-negative one fits.
    reads.into(tui.integer("refresh_ms", 0, std::numeric_limits<std::int64_t>::max(), "u64"), config.refresh_ms);
    reads.into(tui.integer("repeat_guard_ms", 0, std::numeric_limits<std::int64_t>::max(), "u64"),
               config.repeat_guard_ms);
    // The lower bound is 1, so 0 is refused here as an invalid value, while repeat_guard_ms
    // accepts 0.
    reads.into(tui.integer("order_max_delay_ms", 1, std::numeric_limits<std::int64_t>::max(), "u64"),
               config.order_max_delay_ms);
    reads.into(tui.string("debug_log"), config.debug_log);
    return reads.finish(std::move(config));
}

Result<RiskConfig> read_risk(const toml::table& table) {
    Section risk(table, "risk");
    RiskConfig config;
    Reads reads;
    reads.into(risk.number("max_order_quantity"), config.max_order_quantity);
    reads.into(risk.number("max_order_value"), config.max_order_value);
    reads.into(risk.number("max_price_distance_pct"), config.max_price_distance_pct);
    // A misspelt limit would leave the guard the trader believes in off.
    if (auto unknown = unknown_keys(table, "risk", kRiskKeys); !unknown.empty())
        return std::unexpected(Error::config(fmt::format(
            "{} (the limits are max_order_quantity, max_order_value and max_price_distance_pct)", unknown.front())));
    // Reached only when there are no unknown keys. A misspelt key is reported ahead of any read
    // error above, and only the first one is named, e.g. `max_order_qty = 5` gives "unknown key
    // `risk.max_order_qty` at line … (the limits are …)".
    return reads.finish(std::move(config));
}

Result<HotkeyBinding> read_hotkey(const toml::node& node, std::string path) {
    const auto* table = node.as_table();
    // A non-table element, as in `hotkeys = ["x"]`, is an invalid type for key `hotkeys[0]`.
    if (table == nullptr) return std::unexpected(invalid_type(node, "struct HotkeyBinding", path));
    Section hotkey(*table, std::move(path));
    HotkeyBinding binding;
    Reads reads;
    reads.set(hotkey.required_string("key"), binding.key);
    reads.set(hotkey.required_string("action"), binding.action);
    reads.into(hotkey.number("quantity"), binding.quantity);
    reads.into(hotkey.number("price_offset"), binding.price_offset);
    auto read = reads.finish(std::move(binding));
    // Read errors come first here, the reverse of read_risk, because the unknown-key text names
    // the binding's key, which must already have been read.
    if (!read) return read;
    // A misspelt quantity or offset would fire orders of another size or price.
    if (auto unknown = unknown_keys(*table, hotkey.path(), kHotkeyKeys); !unknown.empty())
        return std::unexpected(Error::config(fmt::format(
            "hotkey \"{}\": {} (the keys are key, action, quantity and price_offset)", read->key, unknown.front())));
    return read;
}

// An absent key gives nullopt, so Config keeps default_hotkeys(); an explicit `hotkeys = []` gives
// an empty table with no bindings.
Result<std::optional<std::vector<HotkeyBinding>>> read_hotkeys(const Section& root) {
    const toml::node* node = root.node("hotkeys");
    if (node == nullptr) return std::nullopt;
    const auto* array = node->as_array();
    if (array == nullptr) return std::unexpected(invalid_type(*node, "a sequence", "hotkeys"));
    std::vector<HotkeyBinding> bindings;
    bindings.reserve(array->size());
    for (std::size_t i = 0; i < array->size(); ++i) {
        // Paths are zero-based, and the first bad binding stops the loop.
        auto binding = read_hotkey(*array->get(i), fmt::format("hotkeys[{}]", i));
        if (!binding) return std::unexpected(binding.error());
        bindings.push_back(std::move(*binding));
    }
    return bindings;
}

// A section table read with `read`; nothing when the document lacks it.
template <class Record>
Result<std::optional<Record>> read_section(const Section& root, std::string_view name, std::string_view expected,
                                           Result<Record> (*read)(const toml::table&)) {
    // Three outcomes: a wrong type is an error, an absent table is nullopt, and otherwise the
    // result is the record from `read`.
    auto table = root.table(name, expected);
    if (!table) return std::unexpected(table.error());
    if (*table == nullptr) return std::nullopt;
    auto record = read(**table);
    if (!record) return std::unexpected(record.error());
    return std::optional<Record>(std::move(*record));
}

Result<Config> read_config(const toml::table& document) {
    Section root(document, "");
    auto broker = read_section<BrokerConfig>(root, "broker", "struct BrokerConfig", read_broker);
    if (!broker) return std::unexpected(broker.error());
    // Only [broker] is required; every other section falls back to its defaults.
    if (!*broker) return std::unexpected(missing_field(document, "broker", ""));

    Config config;
    config.broker = std::move(**broker);
    Reads reads;
    // With a plain record as the target, into() assigns the whole record when the table exists and
    // leaves the default record otherwise.
    reads.into(read_section<AccountConfig>(root, "account", "struct AccountConfig", read_account), config.account);
    reads.into(read_section<TuiConfig>(root, "tui", "struct TuiConfig", read_tui), config.tui);
    reads.into(read_section<RiskConfig>(root, "risk", "struct RiskConfig", read_risk), config.risk);
    reads.into(read_hotkeys(root), config.hotkeys);
    reads.into(root.string("theme"), config.theme);
    auto read = reads.finish(std::move(config));
    if (read) {
        // The checks run only once every read has succeeded, in this order: hotkeys, risk,
        // base_url; the first failure is returned.
        if (auto valid = validate_hotkeys(read->hotkeys); !valid) return std::unexpected(valid.error());
        if (auto valid = validate_risk(read->risk); !valid) return std::unexpected(valid.error());
        if (auto valid = validate_base_url(read->broker); !valid) return std::unexpected(valid.error());
    }
    return read;
}

// The unknown keys outside [risk] and [[hotkeys]] (those are errors): the
// file loads, and each is reported. An unknown table is named once, not
// key by key.
std::vector<std::string> unknown_key_warnings(const toml::table& document) {
    // Root keys come first, then broker, account and tui. An unknown table such as [proxy] is
    // named once as "unknown key `proxy`" because its keys are not walked.
    std::vector<std::string> unknown = unknown_keys(document, "", kRootKeys);
    const std::array<std::pair<std::string_view, std::span<const std::string_view>>, 3> sections{
        {{"broker", kBrokerKeys}, {"account", kAccountKeys}, {"tui", kTuiKeys}}};
    for (const auto& [name, known] : sections) {
        // get_as gives nullptr for an absent section. A section of the wrong type has already
        // failed read_config, since this runs only after that read succeeded.
        const toml::table* table = document.get_as<toml::table>(name);
        if (table == nullptr) continue;
        for (std::string& text : unknown_keys(*table, name, known)) unknown.push_back(std::move(text));
    }
    for (std::string& text : unknown) text += " is ignored";
    return unknown;
}

}  // namespace

// The warnings are read and then dropped.
Result<Config> parse_config(std::string_view toml_text) {
    auto read = read_config_text(toml_text);
    if (!read) return std::unexpected(read.error());
    return std::move(read->config);
}

Result<ConfigRead> read_config_text(std::string_view toml_text) {
    // The nesting check runs first, so text it refuses is never handed to toml::parse.
    if (auto nesting = check_toml_nesting(toml_text); !nesting) return std::unexpected(nesting.error());
    try {
        // toml::parse reports syntax errors and repeated keys by throwing toml::parse_error, which
        // is caught below.
        toml::table document = toml::parse(toml_text);
        auto config = read_config(document);
        if (!config) return std::unexpected(config.error());
        // Warnings are gathered only for a document that read without error.
        return ConfigRead{std::move(*config), unknown_key_warnings(document)};
    } catch (const toml::parse_error& error) {
        const toml::source_position& begin = error.source().begin;
        // Without a source position, only the description is returned.
        if (!begin) return std::unexpected(Error::config(std::string(error.description())));
        return std::unexpected(Error::config(
            fmt::format("{} at line {} column {}", error.description(), begin.line, begin.column)));
    } catch (const std::exception& error) {
        // Any other standard exception from parsing or reading becomes a Config error with its
        // text.
        return std::unexpected(Error::config(error.what()));
    }
}

}  // namespace kelvaro::config
