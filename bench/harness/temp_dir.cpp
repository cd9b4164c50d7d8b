/*
 * Creates a uniquely named directory under the system temp directory and owns it; a move leaves
 * the source with an empty path, which remove treats as nothing to delete.
 */
#include "temp_dir.hpp"

#include <stdlib.h>

#include <string>
#include <system_error>
#include <utility>

#include "os_error.hpp"

namespace kelvaro::bench {

model::Result<TempDir> TempDir::create() {
    std::error_code ignored;
    std::filesystem::path base = std::filesystem::temp_directory_path(ignored);
    // On error the path comes back empty, so /tmp stands in.
    if (base.empty()) base = "/tmp";
    std::string pattern = (base / "kelvaro-latency-XXXXXX").string();
    // mkdtemp fills in the Xs in place, so pattern then names the new directory.
    if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(os_error("mkdtemp"));
    return TempDir(pattern);
}

TempDir::TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

TempDir::~TempDir() { remove(); }

void TempDir::remove() {
    if (path_.empty()) return;
    std::error_code ignored;  // nothing sensible to do about a leftover in /tmp
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
}

}  // namespace kelvaro::bench
