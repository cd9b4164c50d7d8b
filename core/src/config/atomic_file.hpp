#pragma once
// Replacing a file as a whole: readers see either the old or the new
// contents, never a part, and a failed write leaves the old file untouched.

#include <filesystem>
#include <string_view>

#include "model/error.hpp"

namespace kelvaro::config {

// Writes `contents` to a new file beside `path`, flushes it to disk and
// renames it over `path`. The new file is owner-only (0600 less the umask),
// also when it replaces a file that was readable by others; where allowed it
// keeps the replaced file's owner. A symbolic
// link at `path` stays in place and its final target is replaced. On failure
// the new file is removed and the error is Error::io with the system's text.
model::Result<void> replace_file(const std::filesystem::path& path, std::string_view contents);

}  // namespace kelvaro::config
