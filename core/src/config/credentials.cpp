/*
 * Reads and writes the broker user name and password through per-entry store handles and turns
 * store failures into configuration errors. Loading reads the user name first and stops at its
 * failure, adding a hint chosen by the failure kind. Saving writes the user name before the
 * password.
 */
#include "config/credentials.hpp"

#include <fmt/format.h>

namespace kelvaro::config {

namespace {

using model::Error;

// What the user can do about a failed read of the user name.
std::string_view load_hint(StoreFailure kind) {
    // Only the user-name read gets a hint; a password failure carries the store's text alone.
    switch (kind) {
        case StoreFailure::NoEntry:
            return "No credentials saved. Open Settings and enter your broker username/password.";
        case StoreFailure::NoStore:
            return "No keyring backend available. Make sure gnome-keyring-daemon is running and that "
                   "kelvaro-tui was built with its Secret Service support (libsecret).";
        case StoreFailure::Other:
            break;
    }
    // Other, and any value outside the listed cases, ends with this general hint.
    return "Check that your OS keyring service is running.";
}

}  // namespace

Entry get_entry(std::string_view name, std::chrono::milliseconds deadline) {
    return Entry(std::string(CREDENTIAL_SERVICE), std::string(name), deadline);
}

model::Result<std::pair<std::string, std::string>> load_credentials(std::chrono::milliseconds deadline) {
    auto username = get_entry(USERNAME_ENTRY, deadline).get_secret();
    if (!username) {
        return std::unexpected(Error::config(
            fmt::format("Failed to load credentials: {} — {}", username.error().text, load_hint(username.error().kind))));
    }
    auto password = get_entry(PASSWORD_ENTRY, deadline).get_secret();
    // The user name has already been read successfully here, so this error concerns the password
    // alone.
    if (!password) {
        return std::unexpected(
            Error::config(fmt::format("Failed to load password from keyring: {}", password.error().text)));
    }
    return std::pair{std::move(*username), std::move(*password)};
}

model::Result<void> save_credentials(const std::string& username, const std::string& password,
                                     std::chrono::milliseconds deadline) {
    if (auto stored = get_entry(USERNAME_ENTRY, deadline).set_secret(username); !stored) {
        return std::unexpected(
            Error::config(fmt::format("Failed to save username to keyring: {}", stored.error().text)));
    }
    if (auto stored = get_entry(PASSWORD_ENTRY, deadline).set_secret(password); !stored) {
        return std::unexpected(
            Error::config(fmt::format("Failed to save password to keyring: {}", stored.error().text)));
    }
    return {};
}

}  // namespace kelvaro::config
