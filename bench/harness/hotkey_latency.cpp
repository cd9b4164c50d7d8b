// Hotkey latency of kelvaro-tui against the bundled DXtrade simulator, over
// warm connections on loopback: from the buy hotkey's byte written to the
// terminal to the order request received by the simulator. In the same run,
// the round trip of our own HTTP client on a warm connection, for
// comparison (target: hotkey p99 at most three round-trip p99s). It prints
// the figures and never judges them.
//
// Usage: kelvaro_hotkey_latency --tui PATH [--sim SCRIPT] [--orders N] [--gap-ms N]
// Run it inside scripts/with-test-keyring: it saves the simulator's login as
// kelvaro-tui's credentials.

#include <stdlib.h>

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_home.hpp"
#include "child_exit.hpp"
#include "latency_stats.hpp"
#include "order_run.hpp"
#include "pty_program.hpp"
#include "round_trip.hpp"
#include "../sim_script/sim_script.hpp"
#include "sim_control.hpp"
#include "simulator.hpp"
#include "temp_dir.hpp"
#include "tui_steps.hpp"

// The process environment, read by tui_environment to copy what kelvaro-tui inherits.
extern char** environ;

namespace kelvaro::bench {
namespace {

constexpr std::string_view USAGE =
    "usage: kelvaro_hotkey_latency --tui PATH [--sim SCRIPT] [--orders N] [--gap-ms N]\n";
// Orders typed before measuring, so the first measured order runs on warm connections.
constexpr int WARM_UP_ORDERS = 5;
constexpr int ROUND_TRIP_SAMPLES = 1000;  // at least this many round trips
constexpr const char* SIM_USER = "bench-trader";

// Command-line settings. The simulator script defaults to sim_script(), and plan carries the order
// count, the gap between keys and the round trips per order.
struct Options {
    std::string tui;
    std::string sim_script = kelvaro::bench::sim_script();
    OrderRunPlan plan;
};

// Accepts only text that from_chars consumes whole as an int above zero; "12x", "0", "-3" and
// values too large for int all give nothing.
std::optional<int> positive_number(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value <= 0) return std::nullopt;
    return value;
}

// Arguments come in name/value pairs. A name with no value after it is an error, and a repeated
// option keeps its last value.
model::Result<Options> parse_options(const std::vector<std::string_view>& args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) {
            return std::unexpected(model::Error::config(fmt::format("{} needs a value", args[i])));
        }
        const std::string_view name = args[i];
        const std::string_view value = args[i + 1];
        if (name == "--tui") {
            options.tui = value;
        } else if (name == "--sim") {
            options.sim_script = value;
        } else if (name == "--orders" || name == "--gap-ms") {
            const std::optional<int> number = positive_number(value);
            if (!number) return std::unexpected(model::Error::config(fmt::format("{} needs a positive number", name)));
            if (name == "--orders") options.plan.orders = *number;
            else options.plan.gap = std::chrono::milliseconds(*number);
        } else {
            return std::unexpected(model::Error::config(fmt::format("unknown option {}", name)));
        }
    }
    if (options.tui.empty()) return std::unexpected(model::Error::config("--tui is required"));
    // Round trips per order use ceiling division, so the total is at least ROUND_TRIP_SAMPLES.
    // With 300 orders that is (1000 + 299) / 300 = 4 per order, 1200 samples in all.
    options.plan.round_trips_per_order = (ROUND_TRIP_SAMPLES + options.plan.orders - 1) / options.plan.orders;
    return options;
}

// This process's environment for kelvaro-tui, with its own HOME and a
// terminal type and locale of a usual trader's terminal.
std::vector<std::string> tui_environment(const std::filesystem::path& home) {
    // HOME, TERM, LANG, LC_ALL and KELVARO_DEBUG are dropped from the inherited entries. HOME,
    // TERM and LANG are then set anew, while LC_ALL, which would override LANG, and KELVARO_DEBUG
    // are not passed at all.
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view item(*entry);
        if (item.starts_with("HOME=") || item.starts_with("TERM=") || item.starts_with("LANG=") ||
            item.starts_with("LC_ALL=") || item.starts_with("KELVARO_DEBUG="))
            continue;
        env.emplace_back(item);
    }
    env.push_back("HOME=" + home.string());
    env.emplace_back("TERM=xterm-256color");
    env.emplace_back("LANG=C.UTF-8");
    return env;
}

std::string load_average() {
    double load[3] = {0, 0, 0};
    // getloadavg returns how many samples it filled; fewer than three gives "unknown".
    if (::getloadavg(load, 3) != 3) return "unknown";
    return fmt::format("{:.2f} {:.2f} {:.2f}", load[0], load[1], load[2]);
}

void report(const Latencies& latencies, const OrderRunPlan& plan) {
    const auto hotkey = summarize(latencies.hotkey_us);
    const auto precheck = summarize(latencies.precheck_us);
    const auto round_trip = summarize(latencies.round_trip_us);
    const auto one_way = summarize(latencies.one_way_us);
    // If any of the four sets yields no summary, nothing is printed at all.
    if (!hotkey || !precheck || !round_trip || !one_way) return;
    fmt::print("hotkey \"!\" written to the terminal -> order request received by the simulator, "
               "{} orders, one every {} ms:\n",
               hotkey->count, plan.gap.count());
    fmt::print("  {}\n", describe(*hotkey));
    fmt::print("  of which key -> pre-check request received: {}\n", describe(*precheck));
    fmt::print("HttpClient GET / round trip on a warm loopback connection:\n");
    fmt::print("  {}\n", describe(*round_trip));
    // For example, a hotkey p99 of 900 us against a round-trip p99 of 400 us prints 2.25.
    fmt::print("ratio hotkey p99 / round-trip p99: {:.2f} (target <= 3)\n", hotkey->p99_us / round_trip->p99_us);
    fmt::print("clock check, HttpClient request sent -> received by the simulator: p50 {:.0f} us, min {:.0f} us "
               "(must lie between 0 and the round trip)\n",
               one_way->p50_us, one_way->min_us);
    if (latencies.late_orders > 0) {
        fmt::print("note: {} order requests arrived after the next key was typed; a larger --gap-ms keeps them apart\n",
                   latencies.late_orders);
    }
}

// Saves a fresh login as kelvaro-tui's credentials and starts the simulator with it.
model::Result<Simulator> start_logged_in_simulator(const Options& options, const TempDir& work) {
    // The password goes both to a private file in the work directory, which the simulator is
    // started with, and to the test keyring for kelvaro-tui. Both sides therefore hold the same
    // login before either connects, and a refused keyring stops the run before the simulator
    // starts.
    auto password = random_password();
    if (!password) return std::unexpected(password.error());
    const std::filesystem::path password_file = work.path() / "sim-password";
    if (auto written = write_private_file(password_file, *password); !written) return std::unexpected(written.error());
    if (auto stored = store_test_credentials(SIM_USER, *password); !stored) return std::unexpected(stored.error());
    return start_simulator(options.sim_script, SIM_USER, password_file);
}

// Starts kelvaro-tui under a temporary HOME, configured for the simulator,
// and waits for its first frame.
model::Result<std::unique_ptr<PtyProgram>> start_tui(const Options& options, const TempDir& work,
                                                     const std::string& base_url) {
    // The home lies inside the work directory, so kelvaro-tui's configuration stays in the
    // temporary tree.
    const std::filesystem::path home = work.path() / "home";
    auto config_file = write_config(home, base_url);
    if (!config_file) return std::unexpected(config_file.error());
    auto tui = PtyProgram::start({options.tui, "-c", config_file->string()}, tui_environment(home), TerminalSize{});
    if (!tui) return std::unexpected(tui.error());
    // The first frame counts as drawn when "dxTrade" appears in the output within 10 seconds;
    // otherwise the error carries the last 400 characters of output.
    if (!(*tui)->wait_for_output("dxTrade", std::chrono::seconds(10))) {
        return std::unexpected(model::Error::io("kelvaro-tui drew no first frame: " + (*tui)->output_tail(400)));
    }
    return tui;
}

// Connects kelvaro-tui, makes a long position's symbol active and warms up
// both order path and probe. Returns the record's last sequence number.
model::Result<std::int64_t> prepare_orders(const PtyProgram& tui, const SimControl& control,
                                           const RoundTripProbe& probe) {
    if (auto connected = connect_tui(tui, control); !connected) return std::unexpected(connected.error());
    auto symbol = activate_long_position(tui, control);
    if (!symbol) return std::unexpected(symbol.error());
    // Twenty probe requests warm the HTTP client's connection before any measured round trip.
    for (int i = 0; i < 20; ++i) {
        if (auto warm = probe.once(); !warm) return std::unexpected(warm.error());
    }
    // The active symbol is printed only when the warm-up succeeded; the warm-up's result, sequence
    // number or error, is returned either way.
    auto before = warm_up(tui, control, WARM_UP_ORDERS);
    if (before) fmt::print("active symbol {} (a long position, bought 1 share per order)\n", *symbol);
    return before;
}

// Runs the measurement in order: simulator, kelvaro-tui, connection and warm-up, the timed orders,
// then the simulator's request record. match_requests then pairs that record with the samples
// taken while typing.
model::Result<Latencies> measure(const Options& options, const TempDir& work) {
    auto sim = start_logged_in_simulator(options, work);
    if (!sim) return std::unexpected(sim.error());
    auto tui = start_tui(options, work, sim->base_url);
    if (!tui) return std::unexpected(tui.error());
    // Errors after kelvaro-tui has started carry the last 600 characters of its terminal output.
    const auto with_screen = [&](const model::Error& error) {
        return model::Error::io(error.render() + "\nlast terminal output: " + (*tui)->output_tail(600));
    };
    const SimControl control(sim->base_url);
    const RoundTripProbe probe(sim->base_url);
    auto before = prepare_orders(**tui, control, probe);
    if (!before) return std::unexpected(with_screen(before.error()));

    fmt::print("load average before the run: {}\n", load_average());
    auto samples = run_orders(**tui, probe, options.plan);
    if (!samples) return std::unexpected(with_screen(samples.error()));
    fmt::print("load average after the run:  {}\n", load_average());
    // The pause gives the last order's request time to reach the simulator before the record is
    // read.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the last order's request arrives
    // Only requests after the warm-up's last sequence number are fetched, so warm-up orders never
    // enter the samples.
    auto received = control.requests_since(*before);
    if (!received) return std::unexpected(received.error());

    // Both exit statuses are only printed; they do not change the result.
    const int tui_status = (*tui)->quit("q", std::chrono::seconds(5));
    const int sim_status = sim->process.stop();
    fmt::print("kelvaro-tui ended with {}, the simulator with {}\n", describe_wait_status(tui_status),
               describe_wait_status(sim_status));
    return match_requests(*samples, *received);
}

// Returns exit status 2 for bad options, printed with the usage, 1 for any other failure, and 0
// after the report.
int run(const std::vector<std::string_view>& args) {
    auto options = parse_options(args);
    if (!options) {
        std::fprintf(stderr, "%s\n%.*s", options.error().render().c_str(), static_cast<int>(USAGE.size()),
                     USAGE.data());
        return 2;
    }
    auto work = TempDir::create();
    if (!work) {
        std::fprintf(stderr, "%s\n", work.error().render().c_str());
        return 1;
    }
    auto latencies = measure(*options, *work);
    // stdout is flushed before any error goes to stderr, so the progress lines come out first.
    std::fflush(stdout);
    if (!latencies) {
        std::fprintf(stderr, "%s\n", latencies.error().render().c_str());
        return 1;
    }
    report(*latencies, options->plan);
    return 0;
}

}  // namespace
}  // namespace kelvaro::bench

// The program name is left out of the arguments.
int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    try {
        return kelvaro::bench::run(args);
    } catch (const std::exception& error) {  // nothing is expected to throw; report it rather than abort
        std::fprintf(stderr, "kelvaro_hotkey_latency: %s\n", error.what());
        return 1;
    }
}
