/*
 * Prepares a benchmark run's login and configuration. It makes a random password and writes it to
 * a freshly created file that only its owner can access. The same login is saved to the keyring
 * only when KELVARO_TEST_KEYRING is set, and a config.toml is written under a given home. The
 * functions share no state, and each reports failure through model::Result.
 */
#include "bench_home.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <system_error>

#include "config/credentials.hpp"
#include "config/unique_fd.hpp"
#include "os_error.hpp"

namespace kelvaro::bench {

// Each of the 24 random bytes picks one of the 62 alphabet characters by its remainder; for
// example, byte 65 gives 65 % 62 = 3, which is 'D'.
model::Result<std::string> random_password() {
    static constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::array<unsigned char, 24> bytes{};
    // A short read counts as a failure, so every returned password has exactly 24 characters.
    if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        return std::unexpected(os_error("getrandom"));
    }
    std::string password;
    for (unsigned char byte : bytes) password.push_back(ALPHABET[byte % ALPHABET.size()]);
    return password;
}

model::Result<void> write_private_file(const std::filesystem::path& file, std::string_view text) {
    // O_EXCL makes creation fail if the file already exists, so an existing file is never
    // overwritten. Mode 0600 leaves the file readable and writable by its owner only.
    config::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.valid()) return std::unexpected(os_error("create " + file.string()));
    // Writes may be partial, so the loop advances past what was written; an interrupted write is
    // retried.
    while (!text.empty()) {
        const ssize_t written = ::write(fd.get(), text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return std::unexpected(os_error("write " + file.string()));
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    // The close result is checked because some write errors are reported only at close.
    if (fd.close() != 0) return std::unexpected(os_error("close " + file.string()));
    return {};
}

model::Result<void> store_test_credentials(const std::string& user, const std::string& password) {
    if (std::getenv("KELVARO_TEST_KEYRING") == nullptr) {
        return std::unexpected(model::Error::config(
            "KELVARO_TEST_KEYRING is not set: run the harness through scripts/with-test-keyring, "
            "so it does not replace the credentials in your own keyring"));
    }
    return config::save_credentials(user, password);
}

// create_directories succeeds when the directory already exists, but the file is created
// exclusively, so a second config for the same home fails.
model::Result<std::filesystem::path> write_config(const std::filesystem::path& home, const std::string& base_url) {
    const std::filesystem::path dir = home / ".config" / "kelvaro";
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) return std::unexpected(model::error_from_io(error));
    const std::filesystem::path file = dir / "config.toml";
    // base_url is the simulator's own "http://127.0.0.1:PORT": nothing in it needs TOML escaping.
    // The orders are typed faster than a person would: no repeat guard.
    const std::string text = "[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"" + base_url +
                             "\"\n\n[account]\nallow_live = false\n\n[tui]\nrefresh_ms = 100\nrepeat_guard_ms = 0\n";
    if (auto written = write_private_file(file, text); !written) return std::unexpected(written.error());
    return file;
}

}  // namespace kelvaro::bench
