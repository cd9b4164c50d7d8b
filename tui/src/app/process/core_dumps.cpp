/*
 * Switches off both ways of copying this process's memory to disk or to another process, and turns
 * each failure into a warning text instead of stopping the program. errno is read right after the
 * failing call, before anything else can overwrite it.
 */
#include "app/process/core_dumps.hpp"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace kelvaro::app {

std::vector<std::string> forbid_core_dumps() {
    std::vector<std::string> warnings;
    if (::prctl(PR_SET_DUMPABLE, 0L, 0L, 0L, 0L) != 0)
        warnings.push_back(fmt::format("warning: could not make the process non-dumpable (prctl PR_SET_DUMPABLE): {}",
                                       std::error_code(errno, std::generic_category()).message()));
    // Soft and hard limit both zero, so the process cannot raise the core limit again later
    // without privilege.
    const rlimit no_core_files{0, 0};
    if (::setrlimit(RLIMIT_CORE, &no_core_files) != 0)
        warnings.push_back(fmt::format("warning: could not switch core files off (setrlimit RLIMIT_CORE): {}",
                                       std::error_code(errno, std::generic_category()).message()));
    return warnings;
}

}  // namespace kelvaro::app
