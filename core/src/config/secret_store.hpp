#pragma once
// Reads and writes one secret of the desktop's Secret Service (through
// libsecret, over the D-Bus session bus), filed under the generic schema with
// the attributes service=<service> and username=<entry name>, so that
// `secret-tool lookup service <service> username <entry>` finds it.
// Every call goes to the store and is bounded by a deadline.

#include <chrono>
#include <expected>
#include <string>

namespace kelvaro::config {

inline constexpr std::chrono::milliseconds DEFAULT_STORE_DEADLINE{5000};

enum class StoreFailure {
    NoEntry,  // the store answered, but holds no such entry
    NoStore,  // no session bus, or no Secret Service provider on it
    Other,    // any other failure, including a passed deadline
};

struct StoreError {
    StoreFailure kind;
    std::string text;  // the store's own description of the failure
};

template <class T>
using StoreResult = std::expected<T, StoreError>;

// The secret of the entry, byte for byte as it was stored.
StoreResult<std::string> lookup_secret(const std::string& service, const std::string& entry,
                                       std::chrono::milliseconds deadline = DEFAULT_STORE_DEADLINE);

// Stores the secret in the default collection (unlocking it, or creating it
// when there is none). Afterwards it is the entry's only item: older items
// of the entry, also ones other tools wrote, are removed once the new one is
// stored.
StoreResult<void> store_secret(const std::string& service, const std::string& entry, const std::string& secret,
                               std::chrono::milliseconds deadline = DEFAULT_STORE_DEADLINE);

}  // namespace kelvaro::config
