/*
 * Keeps the JSON tree behind a shared pointer to const; equality compares the trees' contents, not
 * the pointers.
 */
#include "model/json_value.hpp"

#include <nlohmann/json.hpp>

namespace kelvaro::model {

JsonValue::JsonValue(nlohmann::json value)
    : value_(std::make_shared<const nlohmann::json>(std::move(value))) {}

std::string JsonValue::dump() const { return value_->dump(); }

bool JsonValue::operator==(const JsonValue& other) const { return *value_ == *other.value_; }

}  // namespace kelvaro::model
