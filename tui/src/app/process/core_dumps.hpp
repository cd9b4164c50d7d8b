#pragma once
// The program holds the DXtrade password and session cookies in memory: a
// core file of a crash, or another process of the same user attaching a
// debugger, could read them. At start the process makes itself not
// dumpable (which also keeps ptrace and /proc/PID/mem to root) and sets its
// core file limit to zero.

#include <string>
#include <vector>

namespace kelvaro::app {

// prctl(PR_SET_DUMPABLE, 0) and setrlimit(RLIMIT_CORE, {0, 0}). Neither
// failure stops the program: each is returned as a warning text for the
// caller to report, empty when both took effect.
std::vector<std::string> forbid_core_dumps();

}  // namespace kelvaro::app
