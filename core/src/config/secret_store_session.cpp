/*
 * Holds what the secret store calls share: the schema that items are filed under, the attribute
 * table for an entry, the connection to the service, and the mapping of GLib errors to StoreError.
 * failure looks at the deadline before the error, so a cancelled call is reported as a timeout and
 * not by its cancellation message.
 */
#include "config/secret_store_session.hpp"

#include <fmt/format.h>

namespace kelvaro::config::secret_store_detail {

// SECRET_SCHEMA_DONT_MATCH_NAME keeps the schema name out of searches, so items other tools wrote
// with the same two attributes match; the null-named entry ends the attribute list.
const SecretSchema CREDENTIAL_SCHEMA = {
    "org.freedesktop.Secret.Generic",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
};

namespace {

std::string deadline_text(std::chrono::milliseconds limit) {
    const double seconds = std::chrono::duration<double>(limit).count();
    // {:g} drops trailing zeros: 5000 ms reads "within 5 seconds", 1500 ms "within 1.5 seconds"
    // and 1000 ms "within 1 second".
    return fmt::format("The keyring did not answer within {:g} {}", seconds, seconds == 1.0 ? "second" : "seconds");
}

// The bus answered that nobody provides org.freedesktop.secrets and that no
// provider can be started for it.
bool is_missing_provider(const GError& error) {
    return error.domain == G_DBUS_ERROR &&
           (error.code == G_DBUS_ERROR_SERVICE_UNKNOWN || error.code == G_DBUS_ERROR_NAME_HAS_NO_OWNER);
}

}  // namespace

glib::HashTablePtr entry_attributes(const std::string& service, const std::string& entry) {
    glib::HashTablePtr attributes(g_hash_table_new(g_str_hash, g_str_equal));
    // The keys are literals and the values point into the caller's strings; the table has no free
    // functions, so both strings must outlive it.
    g_hash_table_insert(attributes.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(attributes.get(), const_cast<char*>("username"), const_cast<char*>(entry.c_str()));
    return attributes;
}

StoreError failure(GError* error, const CallDeadline& deadline, StoreFailure usual_kind) {
    // Checked first because after a passed deadline the error only reports a cancellation, which
    // says nothing of the time limit.
    if (deadline.expired()) return {StoreFailure::Other, deadline_text(deadline.limit())};
    if (error == nullptr) return {usual_kind, "Unknown keyring failure"};
    // "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: The name ..." -> "The name ..."
    g_dbus_error_strip_remote_error(error);
    // Only a missing provider overrides usual_kind; any other error keeps the kind the caller
    // chose.
    return {is_missing_provider(*error) ? StoreFailure::NoStore : usual_kind, error->message};
}

StoreResult<glib::ObjectPtr<SecretService>> open_service(const CallDeadline& deadline) {
    // The process's shared connection, which libsecret uses as well.
    auto [bus, bus_error] = with_error([&](GError** error) {
        return glib::ObjectPtr<GDBusConnection>(g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.cancellable(), error));
    });
    // A failure to reach the bus defaults to NoStore, since there is no store to ask; failures of
    // the service call below default to Other.
    if (!bus) return std::unexpected(failure(bus_error.get(), deadline, StoreFailure::NoStore));

    auto [service, error] = with_error([&](GError** out) {
        return glib::ObjectPtr<SecretService>(
            secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.cancellable(), out));
    });
    if (!service) return std::unexpected(failure(error.get(), deadline, StoreFailure::Other));
    return std::move(service);
}

}  // namespace kelvaro::config::secret_store_detail
