// Runs the program's start-up step that switches core dumps off, and reports
// the process's state before and after it:
//
//     before dumpable=1 core=<soft>/<hard>
//     after dumpable=0 core=0/0
//
// Before the step the soft core limit is raised to the hard one, so that a
// step that left the limit alone shows up as a non-zero limit after it. The
// step's warnings, if any, go to standard error. Exit status 0.

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "app/process/core_dumps.hpp"

namespace {

void report(const char* when) {
    rlimit core{};
    ::getrlimit(RLIMIT_CORE, &core);
    const auto text = [](rlim_t limit) {
        return limit == RLIM_INFINITY ? std::string("unlimited") : std::to_string(limit);
    };
    std::printf("%s dumpable=%d core=%s/%s\n", when, ::prctl(PR_GET_DUMPABLE, 0L, 0L, 0L, 0L),
                text(core.rlim_cur).c_str(), text(core.rlim_max).c_str());
}

}  // namespace

int main() {
    rlimit core{};
    if (::getrlimit(RLIMIT_CORE, &core) == 0) {
        core.rlim_cur = core.rlim_max;
        ::setrlimit(RLIMIT_CORE, &core);
    }
    report("before");
    for (const std::string& warning : kelvaro::app::forbid_core_dumps()) std::fprintf(stderr, "%s\n", warning.c_str());
    report("after");
    return 0;
}
