#pragma once
// Whether a test may use the private test keyring that
// scripts/with-test-keyring starts (it sets KELVARO_TEST_KEYRING). CTest runs
// only the cases listed as keyring tests in tests/CMakeLists.txt with the
// keyring, one at a time; every other case gets KELVARO_TEST_KEYRING=forbidden
// and no D-Bus. A case that asks for the keyring there fails, so it cannot
// quietly skip, nor race the listed cases for the same entries.

#include <cstdlib>
#include <string_view>

#include <gtest/gtest.h>

namespace kelvaro::test {

inline bool test_keyring_available() {
    const char* value = std::getenv("KELVARO_TEST_KEYRING");
    if (value != nullptr && std::string_view{value} == "forbidden") {
        ADD_FAILURE() << "this test uses the test keyring: add it to KELVARO_KEYRING_TESTS_<folder> "
                         "in tests/CMakeLists.txt";
        return false;
    }
    return value != nullptr;
}

}  // namespace kelvaro::test
