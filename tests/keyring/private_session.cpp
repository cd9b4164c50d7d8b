/*
 * Starts a private D-Bus session for one test, and optionally a Secret Service keyring on it, all
 * under the session's temporary directory. The constructor first creates the runtime directory,
 * then starts the bus, and only then the keyring. That order matters because env() puts the bus
 * address read in start_bus into the environment the keyring daemon and the gdbus wait are started
 * with. Both daemons are ChildProcess objects held in optionals, so a session without a keyring
 * simply leaves keyring_ empty.
 */
#include "keyring/private_session.hpp"

#include <cstdlib>
#include <stdexcept>

namespace kelvaro::keyring_test {

namespace {

using namespace std::chrono_literals;
using config::test_support::write_file;

// Passed as the last ChildProcess argument when the keyring daemon is started with --unlock.
constexpr const char* TEST_KEYRING_PASSWORD = "kelvaro-test-keyring";

// The daemon listens on a socket it creates inside socket_dir. The default policy lets any client
// send to, eavesdrop on and own any name, so the keyring daemon can take the Secret Service name
// without a service file.
std::string bus_config(const std::filesystem::path& socket_dir) {
    return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" + socket_dir.string() + R"(</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

std::string env_item(const char* name, const std::string& value) { return std::string(name) + "=" + value; }

}  // namespace

// Copies the sanitizer option variables from this process's own environment; a variable that is
// unset adds nothing.
std::vector<std::string> sanitizer_env() {
    std::vector<std::string> items;
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) items.push_back(env_item(name, value));
    return items;
}

PrivateSession::PrivateSession(Provider provider) {
    // The runtime directory is limited to the owner (0700), the mode XDG_RUNTIME_DIR requires.
    std::filesystem::create_directory(dir_ / "run");
    std::filesystem::permissions(dir_ / "run", std::filesystem::perms::owner_all);
    start_bus();
    if (provider == Provider::Keyring) start_keyring();
}

// The list holds only these entries and any sanitizer options; DISPLAY is not among them. When
// PATH is unset, the fixed fallback still lets the daemons be found in the usual system
// directories.
std::vector<std::string> PrivateSession::env() const {
    const char* path = std::getenv("PATH");
    std::vector<std::string> items{
        env_item("PATH", path != nullptr ? path : "/usr/bin:/bin"),
        env_item("HOME", dir_.path().string()),
        env_item("DBUS_SESSION_BUS_ADDRESS", bus_address_),
        env_item("XDG_RUNTIME_DIR", (dir_ / "run").string()),
        env_item("XDG_DATA_HOME", (dir_ / "data").string()),
        env_item("XDG_CONFIG_HOME", (dir_ / "config").string()),
        env_item("XDG_CACHE_HOME", (dir_ / "cache").string()),
    };
    for (auto& item : sanitizer_env()) items.push_back(std::move(item));
    return items;
}

void PrivateSession::start_bus() {
    write_file(dir_ / "bus.conf", bus_config(dir_.path()));
    // --nofork keeps the ChildProcess as the daemon itself, and --print-address=1 writes the bus
    // address to stdout, which is read next.
    bus_.emplace(std::vector<std::string>{"dbus-daemon", "--config-file=" + (dir_ / "bus.conf").string(),
                                          "--print-address=1", "--nofork"},
                 std::vector<std::string>{}, dir_ / "dbus-daemon");
    auto address = bus_->first_out_line(10s);
    // A missing or empty first line within 10 s means the bus is unusable, so the daemon's stderr
    // goes into the exception.
    if (!address || address->empty()) throw std::runtime_error("dbus-daemon printed no address: " + bus_->err());
    bus_address_ = *address;
}

void PrivateSession::start_keyring() {
    // Only the secrets component is started, in the foreground so it stays this ChildProcess.
    keyring_.emplace(std::vector<std::string>{"gnome-keyring-daemon", "--foreground", "--unlock",
                                              "--components=secrets"},
                     env(), dir_ / "gnome-keyring-daemon", TEST_KEYRING_PASSWORD);
    // gdbus gives up after its own 10 s; the 20 s limit on the run only catches a gdbus that
    // hangs. A nullopt or a nonzero exit both count as the name never appearing.
    auto waited = run_to_end({"gdbus", "wait", "--session", "--timeout=10", "org.freedesktop.secrets"}, env(),
                             dir_ / "gdbus-wait", 20s);
    if (!waited || waited->exit_status != 0)
        throw std::runtime_error("gnome-keyring-daemon did not appear on the bus: " + keyring_->err());
}

}  // namespace kelvaro::keyring_test
