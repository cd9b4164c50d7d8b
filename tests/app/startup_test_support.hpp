#pragma once
// Running the built kelvaro-tui as a child process in a private directory.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config/test_support.hpp"
#include "support/subprocess.hpp"
#include "support/test_paths.hpp"

namespace kelvaro::app::startup_test {

using config::test_support::read_file;
using config::test_support::TempDir;
using config::test_support::write_file;

inline const std::string TUI_BINARY = test::tui_binary();

inline const std::string MINIMAL_CONFIG = "[broker]\nbase_url = \"https://dx.example\"\n";

// PATH and the sanitizer settings of this process, plus `extra` ("NAME=value").
inline std::vector<std::string> child_env(std::vector<std::string> extra = {}) {
    std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Runs kelvaro-tui with `args`; standard input is a pipe, so the program can
// never take over a terminal.
inline test::ProcessResult run_tui(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<std::string> argv = {TUI_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::run_process(argv, env);
}

}  // namespace kelvaro::app::startup_test
