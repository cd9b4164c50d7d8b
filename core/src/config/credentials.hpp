#pragma once
// The broker user name and password, kept in the desktop's credential store
// (not in the configuration file) as the entries "username" and "password"
// of the service "kelvaro". Nothing is cached: every call goes to the store.

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "config/secret_store.hpp"
#include "model/error.hpp"

namespace kelvaro::config {

inline constexpr std::string_view CREDENTIAL_SERVICE = "kelvaro";
inline constexpr std::string_view USERNAME_ENTRY = "username";
inline constexpr std::string_view PASSWORD_ENTRY = "password";

// A handle on one entry of the credential store: the service and the entry
// name within it.
class Entry {
public:
    Entry(std::string service, std::string name, std::chrono::milliseconds deadline = DEFAULT_STORE_DEADLINE)
        : service_(std::move(service)), name_(std::move(name)), deadline_(deadline) {}

    const std::string& service() const { return service_; }
    const std::string& name() const { return name_; }

    StoreResult<std::string> get_secret() const { return lookup_secret(service_, name_, deadline_); }
    StoreResult<void> set_secret(const std::string& secret) const {
        return store_secret(service_, name_, secret, deadline_);
    }

private:
    std::string service_;
    std::string name_;
    std::chrono::milliseconds deadline_;
};

// The entry "kelvaro"/name. Making the handle cannot fail; the store is first
// reached by its get and set.
Entry get_entry(std::string_view name, std::chrono::milliseconds deadline = DEFAULT_STORE_DEADLINE);

// (user name, password), or an Error::config whose text names the failure and
// what the user can do about it.
model::Result<std::pair<std::string, std::string>> load_credentials(
    std::chrono::milliseconds deadline = DEFAULT_STORE_DEADLINE);

// Stores both secrets, replacing the old ones. When the password cannot be
// stored, the user name stays saved.
model::Result<void> save_credentials(const std::string& username, const std::string& password,
                                     std::chrono::milliseconds deadline = DEFAULT_STORE_DEADLINE);

}  // namespace kelvaro::config
