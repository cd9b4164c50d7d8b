#pragma once
// An immutable JSON value kept as received (for example the platform's
// per-order instrument map). Copies share the same immutable tree, so
// records stay cheap to copy and this header stays free of the full JSON
// library.

#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kelvaro::model {

class JsonValue {
public:
    explicit JsonValue(nlohmann::json value);
    const nlohmann::json& get() const { return *value_; }
    // Compact JSON text of the value.
    std::string dump() const;
    bool operator==(const JsonValue& other) const;

private:
    std::shared_ptr<const nlohmann::json> value_;
};

}  // namespace kelvaro::model
