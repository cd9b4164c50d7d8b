/*
 * Carries out the two public secret store calls, each under its own deadline covering every D-Bus
 * step it makes. A lookup opens the service and searches by the entry's attributes. A store opens
 * the service, gets the unlocked default collection, creates the new item, and then removes every
 * other item with the same attributes.
 */
#include "config/secret_store.hpp"

#include <fmt/format.h>

#include "config/secret_store_items.hpp"
#include "config/secret_store_session.hpp"

namespace kelvaro::config {

using namespace secret_store_detail;

namespace {

constexpr const char* NO_ENTRY_TEXT = "No matching entry found in secure storage";

}  // namespace

StoreResult<std::string> lookup_secret(const std::string& service, const std::string& entry,
                                       std::chrono::milliseconds deadline_limit) {
    // One deadline for the whole call: its timer cancels the one cancellable given to every step,
    // so the connection, the search and the item steps all stop once the limit passes.
    CallDeadline deadline(deadline_limit);
    auto secret_service = open_service(deadline);
    if (!secret_service) return std::unexpected(std::move(secret_service.error()));

    const auto attributes = entry_attributes(service, entry);
    auto [value, error] = with_error([&](GError** out) {
        return glib::SecretValuePtr(secret_service_lookup_sync(secret_service->get(), &CREDENTIAL_SCHEMA,
                                                               attributes.get(), deadline.cancellable(), out));
    });
    if (error) return std::unexpected(failure(error.get(), deadline, StoreFailure::Other));
    // A null value with no error means the search found nothing, which is NoEntry and not a
    // failure of the store.
    if (!value) return std::unexpected(StoreError{StoreFailure::NoEntry, NO_ENTRY_TEXT});

    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    // Copied by length, so embedded NUL bytes survive; the libsecret value is released when
    // `value` leaves scope.
    return std::string(bytes, length);
}

StoreResult<void> store_secret(const std::string& service, const std::string& entry, const std::string& secret,
                               std::chrono::milliseconds deadline_limit) {
    CallDeadline deadline(deadline_limit);
    auto secret_service = open_service(deadline);
    if (!secret_service) return std::unexpected(std::move(secret_service.error()));
    auto collection = default_collection(secret_service->get(), deadline);
    if (!collection) return std::unexpected(std::move(collection.error()));

    const auto attributes = entry_attributes(service, entry);
    // Stored with its length, so a secret holding a NUL byte is kept whole.
    glib::SecretValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    auto created = create_item(collection->get(), attributes.get(), fmt::format("{}/{}", service, entry),
                               value.get(), deadline);
    if (!created) return std::unexpected(std::move(created.error()));
    // create_item returns the new item's object path and the cleanup spares only that path, so
    // older items go only after the new secret is stored.
    return remove_other_items(secret_service->get(), attributes.get(), *created, deadline);
}

}  // namespace kelvaro::config
