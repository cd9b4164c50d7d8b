#pragma once
// Writing an entry so that exactly one item holds it afterwards. A plain
// store with "replace" is not enough: gnome-keyring replaces only an item of
// the same shape, so an item that another tool wrote under the same
// attributes (secret-tool, without the schema name) may stay beside the new
// one and be the one that later lookups return. The new item is created
// first and the others are removed after, so a failure never loses the
// secret that was stored before.

#include <string>

#include "config/secret_store.hpp"
#include "config/secret_store_deadline.hpp"
#include "config/secret_store_handles.hpp"

namespace kelvaro::config::secret_store_detail {

// The collection with the alias "default", unlocked; created when the store
// has none yet.
StoreResult<glib::ObjectPtr<SecretCollection>> default_collection(SecretService* service,
                                                                  const CallDeadline& deadline);

// Creates a new item in the collection and returns its D-Bus object path.
StoreResult<std::string> create_item(SecretCollection* collection, GHashTable* attributes, const std::string& label,
                                     SecretValue* value, const CallDeadline& deadline);

// Deletes, in every collection, the items with these attributes other than
// the one at `kept_path`.
StoreResult<void> remove_other_items(SecretService* service, GHashTable* attributes, const std::string& kept_path,
                                     const CallDeadline& deadline);

}  // namespace kelvaro::config::secret_store_detail
