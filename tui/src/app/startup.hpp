#pragma once
// The start of the program, step by step: core dumps off (core_dumps.hpp),
// command line, configuration file, credential migration, debug log, crash
// handlers, the App and the main loop.
// Each step is a function of its own so that tests can drive it alone.

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "config/config.hpp"
#include "model/error.hpp"

namespace kelvaro::app {

struct App;

// The parsed command line.
struct Cli {
    std::optional<std::string> config;     // -c, --config CONFIG
    std::optional<std::string> debug_log;  // --debug-log DEBUG_LOG
};

// Parses the arguments. When the parser answers by itself (help or version on
// `out`, a usage error on `err`) the result is the exit status to end with:
// 0 for help and version, 2 for a usage error.
std::variant<Cli, int> parse_command_line(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// The --config path, else the default configuration path.
model::Result<std::filesystem::path> config_file_path(const Cli& cli);

// Reads and parses the configuration file; the errors name the path.
model::Result<config::ConfigRead> read_config_file(const std::filesystem::path& path);
// read_config_file without the warnings.
model::Result<config::Config> load_config_file(const std::filesystem::path& path);

// Stores the user name and password in the credential store.
using CredentialSaver = std::function<model::Result<void>(const std::string& username, const std::string& password)>;

// Takes the user name and password out of `config` (both are absent
// afterwards). When both were non-empty they are handed to `save`, and when
// that succeeds the configuration is written back to `path`, without them.
// Failures are ignored: the start goes on.
void migrate_credentials(config::Config& config, const std::filesystem::path& path, const CredentialSaver& save);

// The debug log to open: --debug-log, else the configuration's tui.debug_log.
std::optional<std::string> debug_log_path(const Cli& cli, const config::Config& config);

// Fills a fresh App from the loaded configuration; the reader's warnings
// (unknown keys) go to the message log.
void init_app(App& app, config::Config config, const std::vector<std::string>& config_warnings = {});

// The whole program; returns the process exit status.
int run_program(int argc, const char* const* argv);

}  // namespace kelvaro::app
