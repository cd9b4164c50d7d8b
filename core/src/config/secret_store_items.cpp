/*
 * Works with the Secret Service's collections and items for store_secret: it finds the default
 * collection and unlocks or creates it, adds an item, and deletes duplicates. Every blocking call
 * takes the deadline's cancellable and turns its GError into a StoreError through failure, so a
 * passed deadline is reported as one. The new item's D-Bus object path links creation to cleanup,
 * because it is the only thing compared when duplicates are removed.
 */
#include "config/secret_store_items.hpp"

#include "config/secret_store_session.hpp"

namespace kelvaro::config::secret_store_detail {

namespace {

// Owns a list of items from a search and the items in it.
struct ItemListFree {
    // g_list_free_full unrefs each item before freeing the list, so the items a search returns are
    // released with it.
    void operator()(GList* items) const noexcept { g_list_free_full(items, g_object_unref); }
};
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;

std::string object_path(SecretItem* item) {
    // A SecretItem is a GDBusProxy, so its object path names the item on the bus; the path is
    // copied into the returned string.
    return g_dbus_proxy_get_object_path(reinterpret_cast<GDBusProxy*>(item));
}

StoreResult<void> unlock(SecretService* service, SecretCollection* collection, const CallDeadline& deadline) {
    // A one-node list on the stack holds the collection, so no GList is allocated for a single
    // unlock.
    GList single{collection, nullptr, nullptr};
    auto [unlocked, error] = with_error([&](GError** out) {
        return secret_service_unlock_sync(service, &single, deadline.cancellable(), nullptr, out);
    });
    // The call returns how many objects it unlocked; zero without an error is still a failure,
    // which failure words as an unknown keyring failure of kind Other.
    if (error || unlocked == 0) return std::unexpected(failure(error.get(), deadline, StoreFailure::Other));
    return {};
}

StoreResult<glib::ObjectPtr<SecretCollection>> create_default_collection(SecretService* service,
                                                                         const CallDeadline& deadline) {
    auto [collection, error] = with_error([&](GError** out) {
        return glib::ObjectPtr<SecretCollection>(secret_collection_create_sync(
            service, "Default keyring", SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_CREATE_NONE,
            deadline.cancellable(), out));
    });
    if (!collection) return std::unexpected(failure(error.get(), deadline, StoreFailure::Other));
    return std::move(collection);
}

}  // namespace

StoreResult<glib::ObjectPtr<SecretCollection>> default_collection(SecretService* service,
                                                                  const CallDeadline& deadline) {
    auto [collection, error] = with_error([&](GError** out) {
        return glib::ObjectPtr<SecretCollection>(secret_collection_for_alias_sync(
            service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, deadline.cancellable(), out));
    });
    // Only a null result with no error means there is no default collection, and that is the one
    // case where a new collection is created.
    if (error) return std::unexpected(failure(error.get(), deadline, StoreFailure::Other));
    if (!collection) return create_default_collection(service, deadline);
    // A collection just made by create_default_collection is returned above without this lock
    // check.
    if (secret_collection_get_locked(collection.get())) {
        if (auto unlocked = unlock(service, collection.get(), deadline); !unlocked)
            return std::unexpected(std::move(unlocked.error()));
    }
    return std::move(collection);
}

StoreResult<std::string> create_item(SecretCollection* collection, GHashTable* attributes, const std::string& label,
                                     SecretValue* value, const CallDeadline& deadline) {
    // Filed under the schema, which adds its name as the attribute "xdg:schema".
    auto [item, error] = with_error([&](GError** out) {
        return glib::ObjectPtr<SecretItem>(secret_item_create_sync(collection, &CREDENTIAL_SCHEMA, attributes,
                                                                   label.c_str(), value, SECRET_ITEM_CREATE_NONE,
                                                                   deadline.cancellable(), out));
    });
    if (!item) return std::unexpected(failure(error.get(), deadline, StoreFailure::Other));
    return object_path(item.get());
}

StoreResult<void> remove_other_items(SecretService* service, GHashTable* attributes, const std::string& kept_path,
                                     const CallDeadline& deadline) {
    auto [items, error] = with_error([&](GError** out) {
        return ItemListPtr(secret_service_search_sync(service, &CREDENTIAL_SCHEMA, attributes, SECRET_SEARCH_ALL,
                                                       deadline.cancellable(), out));
    });
    if (error) return std::unexpected(failure(error.get(), deadline, StoreFailure::Other));
    // SECRET_SEARCH_ALL returns every match rather than only the first. The first failed delete
    // ends the loop; the new item and any deletions already done remain.
    for (GList* node = items.get(); node != nullptr; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        // The new item carries the same attributes as the ones being removed, so the object path
        // is what keeps it out of the deletion.
        if (object_path(item) == kept_path) continue;
        auto [deleted, delete_error] = with_error([&](GError** out) {
            return secret_item_delete_sync(item, deadline.cancellable(), out);
        });
        if (!deleted) return std::unexpected(failure(delete_error.get(), deadline, StoreFailure::Other));
    }
    return {};
}

}  // namespace kelvaro::config::secret_store_detail
