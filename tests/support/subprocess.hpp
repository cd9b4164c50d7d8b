#pragma once
// Runs a child process with a given environment and collects its output.

#include <string>
#include <vector>

namespace kelvaro::test {

struct ProcessResult {
    int exit_status = -1;  // exit code, or 128 + signal number
    std::string out;
    std::string err;
};

ProcessResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                          const std::string& stdin_text = "");

}  // namespace kelvaro::test
