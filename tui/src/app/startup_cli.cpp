// The command line, parsed with CLI11. Its exceptions stay inside this file.

#include <CLI/CLI.hpp>

#include <exception>
#include <ostream>

#include "app/screen/render.hpp"
#include "app/startup.hpp"

namespace kelvaro::app {
namespace {

// The exit status for a usage error and for a parser that cannot be built.
constexpr int USAGE_ERROR_STATUS = 2;

// The options write into local strings, and count() is what tells an option that was not given
// from one given as an empty string.
std::variant<Cli, int> parse(CLI::App& parser, int argc, const char* const* argv, std::ostream& out,
                             std::ostream& err) {
    std::string config;
    std::string debug_log;
    CLI::Option* config_option = parser.add_option("-c,--config", config, "Path to config file")->type_name("CONFIG");
    CLI::Option* debug_log_option =
        parser.add_option("--debug-log", debug_log, "Write debug logs to this file (overrides config tui.debug_log)")
            ->type_name("DEBUG_LOG");
    parser.set_version_flag("-V,--version", std::string(program_version()));
    try {
        parser.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 prints help or version to out and errors to err; every non-zero code it returns
        // becomes 2, so callers see only 0 or 2.
        int status = parser.exit(error, out, err);
        return status == 0 ? 0 : USAGE_ERROR_STATUS;
    }
    Cli cli;
    if (config_option->count() > 0) cli.config = config;
    if (debug_log_option->count() > 0) cli.debug_log = debug_log;
    return cli;
}

}  // namespace

std::variant<Cli, int> parse_command_line(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    try {
        CLI::App parser("Kelvaro Trader TUI", "kelvaro-tui");
        return parse(parser, argc, argv, out, err);
    } catch (const std::exception& error) {  // a parser that cannot even be built
        err << error.what() << '\n';
        return USAGE_ERROR_STATUS;
    }
}

}  // namespace kelvaro::app
