#pragma once
// Files and folders that only their owner may read: the configuration file,
// the order journal and the debug log hold account numbers, orders and
// sometimes server texts, so the program creates them 0600 and the folders
// it makes for them 0700. What already exists keeps its mode: the user's own
// choice is never changed behind their back.
//
//     if (auto made = create_private_directories(path.parent_path()); !made) ...
//     auto fd = open_private_file(path, O_WRONLY | O_APPEND);

#include <filesystem>

#include "config/unique_fd.hpp"
#include "model/error.hpp"

namespace kelvaro::config {

// Mode of the files the program creates, and of the folders it creates for them.
inline constexpr unsigned kPrivateFileMode = 0600;
inline constexpr unsigned kPrivateDirectoryMode = 0700;

// Creates `directory` and every missing folder above it, each with mode 0700
// (less the umask). Folders that exist are left as they are. Fails with
// Error::io and the system's text ("Not a directory" when a file stands in
// the way).
model::Result<void> create_private_directories(const std::filesystem::path& directory);

// Opens `path` with `flags` (O_WRONLY, O_RDWR, O_APPEND, ...), creating it
// with mode 0600 (less the umask) when it does not exist; O_CREAT and
// O_CLOEXEC are added. An existing file keeps its mode.
model::Result<UniqueFd> open_private_file(const std::filesystem::path& path, int flags);

// Creates `path` as an empty file with mode 0600 unless something already
// exists there (a file, a folder or a link), which is left untouched.
// For files that another library opens by name, such as a SQLite database.
model::Result<void> create_private_file_if_missing(const std::filesystem::path& path);

}  // namespace kelvaro::config
