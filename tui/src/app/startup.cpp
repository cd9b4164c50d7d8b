/*
 * Runs the start of the program in order. Core dumps are forbidden first, then the command line is
 * parsed and the configuration file is read. Credentials are moved out of that file into the
 * credential store, the debug log is opened and crash handlers are installed. A heap-allocated App
 * is then filled and handed to the ncurses main loop. Failures before or during the screen print
 * to stderr and end with status 1, while the parser's own status (help, version, usage) is
 * returned unchanged.
 */
#include "app/startup.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/main_loop.hpp"
#include "app/popups/config_editor.hpp"
#include "app/process/core_dumps.hpp"
#include "config/credentials.hpp"
#include "config/debug_log.hpp"
#include "config/unique_fd.hpp"
#include "model/text.hpp"
#include "ui/ncurses_terminal.hpp"
#include "ui/terminal_restore.hpp"

namespace kelvaro::app {
namespace {

namespace fs = std::filesystem;
using model::Error;
using model::Result;

std::string errno_text(int errno_value) { return std::error_code(errno_value, std::generic_category()).message(); }

Result<std::string> read_text_file(const fs::path& path) {
    // O_CLOEXEC keeps the descriptor out of any child process; UniqueFd closes it on every return.
    config::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::unexpected(Error::io(errno_text(errno)));
    std::string text;
    char chunk[65536];
    for (;;) {
        ssize_t count = ::read(fd.get(), chunk, sizeof chunk);
        // A read of 0 bytes is end of file; a signal interruption is retried instead of failing
        // the read.
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Error::io(errno_text(errno)));
        }
        text.append(chunk, static_cast<std::size_t>(count));
    }
    // Text that is not UTF-8 is refused here, before the configuration parser sees it.
    if (!model::is_valid_utf8(text)) return std::unexpected(Error::io("stream did not contain valid UTF-8"));
    return text;
}

// The screen from start to quit; the terminal is restored before an error is returned.
Result<void> run_on_terminal(App& app) {
    // On a real terminal a slow broker must never freeze the screen.
    app.threaded_broker_calls = true;
    // If the terminal cannot be opened, the error is returned before run_tui starts.
    auto terminal = ui::NcursesTerminal::open();
    if (!terminal) return std::unexpected(terminal.error());
    return run_tui(app, **terminal);
}

}  // namespace

Result<fs::path> config_file_path(const Cli& cli) {
    if (cli.config) return fs::path(*cli.config);
    return config::default_config_path();
}

Result<config::Config> load_config_file(const fs::path& path) {
    auto read = read_config_file(path);
    if (!read) return std::unexpected(read.error());
    return std::move(read->config);
}

Result<config::ConfigRead> read_config_file(const fs::path& path) {
    const std::string& shown = path.native();
    std::error_code examine_error;
    // A file whose existence cannot be checked is reported the same way as a missing one.
    if (!fs::exists(path, examine_error) || examine_error)
        return std::unexpected(
            Error::config(fmt::format("Config file not found: {}. Copy config.example.toml to {}", shown, shown)));
    auto text = read_text_file(path);
    if (!text) return std::unexpected(Error::config(fmt::format("Failed to read {}: {}", shown, text.error().text())));
    auto parsed = config::read_config_text(*text);
    if (!parsed)
        return std::unexpected(Error::config(fmt::format("Failed to parse {}: {}", shown, parsed.error().text())));
    return parsed;
}

void migrate_credentials(config::Config& config, const fs::path& path, const CredentialSaver& save) {
    // Both values are taken out before any check, so they are absent from config even when the
    // migration stops early.
    std::optional<std::string> username = std::exchange(config.broker.username, std::nullopt);
    std::optional<std::string> password = std::exchange(config.broker.password, std::nullopt);
    if (!username || !password || username->empty() || password->empty()) return;
    // When the store refuses, the file is left untouched and the credentials exist only in the
    // discarded locals.
    if (!save(*username, *password)) return;
    // Written back to the very file it came from, whatever bytes its name has.
    (void)config.save(path.native());
}

std::optional<std::string> debug_log_path(const Cli& cli, const config::Config& config) {
    // The command line wins over the configuration.
    if (cli.debug_log) return cli.debug_log;
    return config.tui.debug_log;
}

void init_app(App& app, config::Config config, const std::vector<std::string>& config_warnings) {
    for (const std::string& warning : config_warnings) app.log(fmt::format("Config warning: {}", warning));
    app.config = std::move(config);
    // Read from app.config because config was moved into it on the line before.
    app.refresh_ms = app.config.tui.refresh_ms;
    app.config_editor = ConfigEditor::from_config(app.config);
}

int run_program(int argc, const char* const* argv) {
    // First of all, before any password or cookie is in memory.
    const std::vector<std::string> core_dump_warnings = forbid_core_dumps();
    // log_always is used because the debug log is not open yet; the same warnings are written to
    // it once it is.
    for (const std::string& warning : core_dump_warnings) config::log_always(warning);

    std::variant<Cli, int> parsed = parse_command_line(argc, argv, std::cout, std::cerr);
    if (const int* status = std::get_if<int>(&parsed)) return *status;
    const Cli& cli = std::get<Cli>(parsed);

    Result<fs::path> path = config_file_path(cli);
    // A failure to find the path is carried on as the read error, so a single check reports both.
    Result<config::ConfigRead> read = path ? read_config_file(*path) : std::unexpected(path.error());
    if (!read) {
        fmt::print(stderr, "Config error: {}\n", read.error().render());
        return 1;
    }
    config::Config& loaded = read->config;
    // path is known to hold a value here, because read succeeds only when path did.
    migrate_credentials(loaded, *path, [](const std::string& username, const std::string& password) {
        return config::save_credentials(username, password);
    });
    if (std::optional<std::string> log = debug_log_path(cli, loaded)) config::init_debug_log(*log);
    for (const std::string& warning : core_dump_warnings) config::write_debug_log(warning + "\n");
    ui::install_crash_handlers();

    auto app = std::make_unique<App>();
    init_app(*app, std::move(loaded), read->warnings);
    if (Result<void> ran = run_on_terminal(*app); !ran) {
        fmt::print(stderr, "TUI error: {}\n", ran.error().render());
        return 1;
    }
    return 0;
}

}  // namespace kelvaro::app
