#pragma once
// A private D-Bus session bus started by the test (a dbus-daemon without any
// activatable services, so nothing on it starts by itself), optionally with
// a gnome-keyring-daemon on it, unlocked, whose keyring files live in the
// session's own temporary directory. The user's own bus and keyring are
// never reached from here.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/test_support.hpp"
#include "keyring/child_process.hpp"

namespace kelvaro::keyring_test {

class PrivateSession {
public:
    enum class Provider { None, Keyring };

    explicit PrivateSession(Provider provider);

    const std::string& bus_address() const { return bus_address_; }
    // The environment for a child process on this bus, with the XDG
    // directories inside the session's directory.
    std::vector<std::string> env() const;
    // A path for a file of this session (child process output and the like).
    std::filesystem::path file(const std::string& name) const { return dir_ / name; }
    // The keyring daemon, when the session has one.
    ChildProcess* keyring_daemon() { return keyring_ ? &*keyring_ : nullptr; }

private:
    void start_bus();
    void start_keyring();

    config::test_support::TempDir dir_;
    std::optional<ChildProcess> bus_;
    std::string bus_address_;
    // Declared after the bus: ends before it.
    std::optional<ChildProcess> keyring_;
};

// The variables that make child processes behave like this one under the
// sanitizers, as "NAME=value" items (empty when none is set).
std::vector<std::string> sanitizer_env();

}  // namespace kelvaro::keyring_test
