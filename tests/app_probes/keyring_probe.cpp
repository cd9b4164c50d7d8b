// Makes one credential store call in a process of its own, so that tests can
// give it a D-Bus environment of their choosing (no bus, a bus without a
// provider, a provider that never answers).
//
// Usage: keyring_probe load DEADLINE_MS
//        keyring_probe save DEADLINE_MS USERNAME   (the password on standard input)
// Prints "loaded <user name>" or "saved" and exits 0, or prints the error text
// and exits 1. The password is never printed.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "config/credentials.hpp"

namespace {

using kelvaro::config::load_credentials;
using kelvaro::config::save_credentials;

std::optional<std::chrono::milliseconds> parse_deadline(std::string_view text) {
    long long milliseconds = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), milliseconds);
    if (error != std::errc{} || end != text.data() + text.size() || milliseconds <= 0) return std::nullopt;
    return std::chrono::milliseconds(milliseconds);
}

int report_failure(const kelvaro::model::Error& error) {
    std::cout << error.text() << '\n';
    return 1;
}

int load(std::chrono::milliseconds deadline) {
    auto credentials = load_credentials(deadline);
    if (!credentials) return report_failure(credentials.error());
    std::cout << "loaded " << credentials->first << '\n';
    return 0;
}

int save(std::chrono::milliseconds deadline, const std::string& username) {
    const std::string password{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    auto saved = save_credentials(username, password, deadline);
    if (!saved) return report_failure(saved.error());
    std::cout << "saved\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view command = argc > 1 ? argv[1] : "";
    const auto deadline = argc > 2 ? parse_deadline(argv[2]) : std::nullopt;
    if (command == "load" && argc == 3 && deadline) return load(*deadline);
    if (command == "save" && argc == 4 && deadline) return save(*deadline, argv[3]);
    std::cerr << "usage: keyring_probe load DEADLINE_MS | save DEADLINE_MS USERNAME\n";
    return 2;
}
