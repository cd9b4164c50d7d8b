#pragma once
// The keyring tests start D-Bus and keyring daemons of their own; they run
// only where the test runner asked for them (scripts/with-test-keyring sets
// KELVARO_TEST_KEYRING), never by accident on a user's desktop.

#include "support/test_keyring.hpp"

namespace kelvaro::keyring_test {

inline bool keyring_tests_enabled() { return kelvaro::test::test_keyring_available(); }

inline constexpr const char* KEYRING_SKIP_REASON =
    "KELVARO_TEST_KEYRING is not set: run the keyring tests through scripts/with-test-keyring";

}  // namespace kelvaro::keyring_test
