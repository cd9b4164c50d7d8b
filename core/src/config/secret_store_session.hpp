#pragma once
// What the secret store calls share: the schema and attributes the entries
// are filed under, the connection to the Secret Service, and the turning of
// GLib errors into store failures. Only secret_store*.cpp include this header.

#include <string>
#include <utility>

#include "config/secret_store.hpp"
#include "config/secret_store_deadline.hpp"
#include "config/secret_store_handles.hpp"

namespace kelvaro::config::secret_store_detail {

// The generic schema "org.freedesktop.Secret.Generic" with the attributes
// "service" and "username", matched on the attributes alone, so that items
// written by other tools (secret-tool) under the same attributes are found.
extern const SecretSchema CREDENTIAL_SCHEMA;

// {service: <service>, username: <entry>}; the table borrows both strings.
glib::HashTablePtr entry_attributes(const std::string& service, const std::string& entry);

// The failure for a GLib error of a store call: a passed deadline, the kind
// of failure the error stands for, and its message without D-Bus prefix.
StoreError failure(GError* error, const CallDeadline& deadline, StoreFailure usual_kind);

// Calls `call` with a GError out-parameter and returns its result with the
// error, if any, owned.
template <class Call>
auto with_error(Call&& call) {
    GError* raw_error = nullptr;
    auto result = call(&raw_error);
    return std::pair{std::move(result), glib::ErrorPtr(raw_error)};
}

// The Secret Service of the session bus, with a transfer session open.
// Connects to the bus first, so that a missing bus (no address, a dead
// socket, autolaunch impossible) is told apart from a failing provider.
StoreResult<glib::ObjectPtr<SecretService>> open_service(const CallDeadline& deadline);

}  // namespace kelvaro::config::secret_store_detail
