// The journal on its own thread, as the front end runs it: rows appear
// asynchronously, so the tests poll the file with a bounded wait. Child
// processes cover the working directory, a failed spawn and a killed process.

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "config/test_support.hpp"
#include "journal/order_logger.hpp"
#include "journal_test_support.hpp"
#include "live_child.hpp"
#include "support/subprocess.hpp"
#include "support/test_paths.hpp"

namespace kelvaro::journal {
namespace {

using config::test_support::ScopedEnv;
using config::test_support::TempDir;
using config::test_support::write_file;
using model::Order;
using test_support::order;
using test_support::query;
using test_support::query_value;
using test_support::Row;
using test_support::row_count;
using test_support::wait_until;

std::string probe(const std::string& name) { return test::probe_dir() + "/" + name; }

// A minimal environment for child processes; HOME only when given.
std::vector<std::string> child_env(const std::optional<std::string>& home) {
    std::vector<std::string> env{"PATH=/usr/bin:/bin"};
    if (home) env.push_back("HOME=" + *home);
    return env;
}

TEST(OrderLoggerThread, SameVersionAgainReplacesTheRowWithALaterTimeAndLargerId) {
    const TempDir dir;
    const auto db = dir / "orders.db";
    auto logger = journal::OrderLogger::start_at(db);
    ASSERT_TRUE(logger.has_value()) << logger.error();

    logger->log_orders("ACC", {order("A", 1)});
    ASSERT_TRUE(wait_until([&] { return row_count(db) == 1; }));
    const auto first = query(db, "SELECT id, logged_at FROM orders");
    ASSERT_EQ(first.size(), 1u);
    const std::string first_id = *first[0][0];
    const std::string first_logged_at = *first[0][1];

    // logged_at has whole seconds: wait until SQLite's clock has moved past
    // the first stamp, so that a refreshed stamp must be strictly later.
    ASSERT_TRUE(wait_until([&] { return query_value(db, "SELECT datetime('now')") > first_logged_at; }));

    logger->log_orders("ACC", {order("A", 1)});
    ASSERT_TRUE(wait_until([&] { return query_value(db, "SELECT id FROM orders") != first_id; }));
    const auto second = query(db, "SELECT id, logged_at FROM orders");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_GT(std::stoll(*second[0][0]), std::stoll(first_id));
    EXPECT_GT(*second[0][1], first_logged_at);
    logger->shutdown();
}

// Quit waits for the journal: every row queued before it is on disk when
// shutdown_and_wait returns, without polling the file.
TEST(OrderLoggerThread, ShutdownAndWaitReturnsOnceEveryQueuedRowIsWritten) {
    const TempDir dir;
    const auto db = dir / "orders.db";
    auto logger = journal::OrderLogger::start_at(db);
    ASSERT_TRUE(logger.has_value()) << logger.error();
    for (int i = 0; i < 200; ++i) logger->log_orders("ACC", {order("O" + std::to_string(i), 1)});
    ASSERT_TRUE(logger->shutdown_and_wait(std::chrono::seconds(10)));
    EXPECT_EQ(row_count(db), 200);
}

TEST(OrderLoggerThread, TwoJournalsOnOneFileLoseNoRows) {
    constexpr int kBatches = 40;
    constexpr int kPerBatch = 25;
    const TempDir dir;
    const auto db = dir / "orders.db";

    auto feed = [&](const std::string& prefix) {
        auto logger = journal::OrderLogger::start_at(db);
        if (!logger) return;
        for (int batch = 0; batch < kBatches; ++batch) {
            std::vector<Order> orders;
            for (int i = 0; i < kPerBatch; ++i)
                orders.push_back(order(prefix + std::to_string(batch * kPerBatch + i), 1));
            logger->log_orders(prefix, model::OrderList(orders));
        }
        // Dropping the logger closes the channel; the thread writes what it holds, then ends.
    };
    std::thread first(feed, "first-");
    std::thread second(feed, "second-");
    first.join();
    second.join();

    constexpr std::int64_t kExpected = 2 * kBatches * kPerBatch;
    EXPECT_TRUE(wait_until([&] { return row_count(db) >= kExpected; }, std::chrono::seconds(60)));
    EXPECT_EQ(query(db, "SELECT account_id, count(DISTINCT order_id) FROM orders GROUP BY account_id ORDER BY 1"),
              (std::vector<Row>{{"first-", std::to_string(kExpected / 2)},
                                {"second-", std::to_string(kExpected / 2)}}));
}

TEST(OrderLoggerThread, UnwritableHomeLeavesTheJournalSilentlyInactive) {
    const TempDir dir;
    write_file(dir / "home-is-a-file", "not a directory");
    const ScopedEnv home("HOME", (dir / "home-is-a-file").string());

    auto logger = journal::OrderLogger::start();
    ASSERT_TRUE(logger.has_value()) << logger.error();
    // Logging never blocks or fails, before or after the journal thread gave up.
    for (int i = 0; i < 1000; ++i) logger->log_orders("ACC", {order("A", i)});
    logger->shutdown();

    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) entries.push_back(entry.path());
    EXPECT_EQ(entries, std::vector<std::filesystem::path>{dir / "home-is-a-file"});
}

TEST(OrderLoggerThread, DatabaseLivesUnderHomeOrTheWorkingDirectory) {
    struct Case {
        const char* name;
        std::optional<std::string> home;  // "<home>" stands for the test's home directory
        const char* expected_root;        // "home" or "work"
    };
    const std::vector<Case> cases = {
        {"HOME set", "<home>", "home"},
        {"HOME unset", std::nullopt, "work"},
        {"HOME not valid UTF-8", std::string("/tmp/\xff\xfe"), "work"},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        const TempDir dir;
        std::filesystem::create_directories(dir / "home");
        std::filesystem::create_directories(dir / "work");
        std::optional<std::string> home = test_case.home;
        if (home == "<home>") home = (dir / "home").string();

        const auto result = kelvaro::test::run_process({probe("journal_home_probe"), (dir / "work").string()},
                                                       child_env(home));
        ASSERT_EQ(result.exit_status, 0) << result.out << result.err;

        const auto expected = dir / test_case.expected_root / ".local" / "share" / "kelvaro" / "orders.db";
        EXPECT_EQ(row_count(expected, "order_id = 'home-probe' AND account_id = 'ACC-HOME'"), 1);
        const char* other_root = std::string(test_case.expected_root) == "home" ? "work" : "home";
        EXPECT_FALSE(std::filesystem::exists(dir / other_root / ".local"));
    }
}

TEST(OrderLoggerThread, SpawnFailureIsReportedWithTheSystemError) {
    const TempDir dir;
    const auto result = kelvaro::test::run_process({probe("journal_spawn_probe")}, child_env(dir.path().string()));
    ASSERT_EQ(result.exit_status, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "Failed to spawn order-logger thread: Resource temporarily unavailable\n");
}

TEST(OrderLoggerThread, CommittedRowsSurviveAKilledProcess) {
    const TempDir dir;
    const auto db = dir / "orders.db";
    std::int64_t reported = 0;
    {
        test_support::LiveChild child({probe("journal_kill_probe"), db.string()}, child_env(std::nullopt));
        // Kill after a few batches, while the next one is being written.
        for (int line = 0; line < 6; ++line) {
            auto text = child.read_line(std::chrono::seconds(30));
            ASSERT_TRUE(text.has_value()) << "the probe stopped reporting";
            ASSERT_EQ(text->rfind("committed ", 0), 0u) << *text;
            reported = std::stoll(text->substr(10));
        }
        child.kill_now();
        EXPECT_EQ(child.wait(), 128 + SIGKILL);
    }
    ASSERT_GT(reported, 0);
    EXPECT_EQ(query_value(db, "PRAGMA integrity_check"), "ok");
    // Orders 0 .. reported-1, each exactly once.
    EXPECT_EQ(row_count(db, "quantity < " + std::to_string(reported)), reported);
    EXPECT_EQ(query_value(db, "SELECT count(DISTINCT quantity) FROM orders WHERE quantity < " +
                                  std::to_string(reported)),
              std::to_string(reported));
}

}  // namespace
}  // namespace kelvaro::journal
