#pragma once
// Owning handles for the GLib and libsecret objects used by the secret store
// calls, so that every error, cancellable, connection and secret value is
// released on every path. Only secret_store*.cpp include this header.

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <memory>

namespace kelvaro::config::glib {

struct ErrorFree {
    void operator()(GError* error) const noexcept { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct ObjectUnref {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct HashTableUnref {
    void operator()(GHashTable* table) const noexcept { g_hash_table_unref(table); }
};
using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;

// libsecret keeps secret values in memory that it wipes when the value is
// released.
struct SecretValueUnref {
    void operator()(SecretValue* value) const noexcept { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

}  // namespace kelvaro::config::glib
