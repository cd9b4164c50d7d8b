#pragma once
// What kelvaro-tui and the simulator need before the run: the login's
// password (in a private file for the simulator, in the test keyring for
// kelvaro-tui) and a configuration under a temporary HOME.

#include <filesystem>
#include <string>
#include <string_view>

#include "model/error.hpp"

namespace kelvaro::bench {

// A random password of 24 letters and digits from the kernel's random source.
model::Result<std::string> random_password();

// Writes `text` to a new file that only its owner may read.
model::Result<void> write_private_file(const std::filesystem::path& file, std::string_view text);

// Saves the login as kelvaro-tui's credentials. Refused unless the harness
// runs inside scripts/with-test-keyring (KELVARO_TEST_KEYRING is set), so a
// run never replaces the credentials in a user's own keyring.
model::Result<void> store_test_credentials(const std::string& user, const std::string& password);

// Writes HOME/.config/kelvaro/config.toml for the DXtrade server at
// `base_url`, with the default hotkeys; returns its path.
model::Result<std::filesystem::path> write_config(const std::filesystem::path& home, const std::string& base_url);

}  // namespace kelvaro::bench
