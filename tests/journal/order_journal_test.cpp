// The journal thread's body run on the test's own thread: the events are sent
// and the channel closed before journal::logger_thread starts, so it returns once it
// has written everything. The file is read back with the sqlite3 C API.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <variant>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/test_support.hpp"
#include "journal/order_logger.hpp"
#include "journal_test_support.hpp"

namespace kelvaro::journal {
namespace {

using config::test_support::TempDir;
using config::test_support::write_file;
using model::Order;
using model::OrderLeg;
using test_support::order;
using test_support::orders_event;
using test_support::query;
using test_support::Row;
using test_support::row_count;
using test_support::run_journal;

// One case holds the events of a single journal run and the row count they must leave.
struct RowsCase {
    const char* name;
    std::vector<journal::LogEvent> events;
    std::int64_t expected_rows;
};

TEST(OrderJournal, KeepsOneRowPerOrderAndVersion) {
    // Rows are keyed by order id and version. A repeat of both replaces the row, and an order
    // missing either one gets a new row for every event.
    const std::vector<RowsCase> cases = {
        {"same order and version twice",
         {orders_event("ACC", {order("A", 1)}), orders_event("ACC", {order("A", 1)})},
         1},
        {"versions 1 and 2", {orders_event("ACC", {order("A", 1)}), orders_event("ACC", {order("A", 2)})}, 2},
        {"no version: a row per event",
         {orders_event("ACC", {order("A", std::nullopt)}), orders_event("ACC", {order("A", std::nullopt)})},
         2},
        {"no order id: a row per event",
         {orders_event("ACC", {order(std::nullopt, 1)}), orders_event("ACC", {order(std::nullopt, 1)})},
         2},
        {"the account is not part of the key",
         {orders_event("ACC-1", {order("A", 1)}), orders_event("ACC-2", {order("A", 1)})},
         1},
        {"an empty list writes nothing", {orders_event("ACC", {})}, 0},
        {"a whole list in one event", {orders_event("ACC", {order("A", 1), order("B", 1), order("A", 2)})}, 3},
    };
    for (const RowsCase& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        // A fresh directory per case keeps rows from one case out of the next.
        const TempDir dir;
        const auto db = dir / "orders.db";
        ASSERT_TRUE(run_journal(db, test_case.events).has_value());
        // row_count counts every row and gives -1 if the count query fails.
        EXPECT_EQ(row_count(db), test_case.expected_rows);
    }
}

// Two programs that open a new journal at the same moment both switch it to
// WAL; SQLite refuses one of them at once ("database is locked"), without
// waiting. Both must open, or one program journals nothing. (Two processes:
// within one, SQLite's connections share their locks.)
TEST(OrderJournal, TwoProgramsOpeningANewJournalAtOnceBothOpen) {
    const TempDir dir;
    // The race depends on timing, so it is tried 150 times, each round on a new file, so that both
    // processes open a journal that does not exist yet.
    for (int round = 0; round < 150; ++round) {
        const auto path = dir / ("orders-" + std::to_string(round) + ".db");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // _exit ends the forked copy of the test runner without running exit handlers or flushing
        // stdio buffers it shares with the parent.
        if (child == 0) _exit(journal::open_order_journal(path) ? 0 : 1);
        // The parent opens the same path while the child does.
        const auto opened = journal::open_order_journal(path);
        int status = 0;
        // The child is reaped before any assertion can end the test.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(opened) << "round " << round << ": " << opened.error();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "round " << round << ": the other program's journal did not open";
    }
}

TEST(OrderJournal, ReplacingARowGivesItANewId) {
    const TempDir dir;
    const auto db = dir / "orders.db";
    // A and B get ids 1 and 2. The second A, at version 1, replaces row 1 with a new row, id 3,
    // instead of updating it in place.
    ASSERT_TRUE(run_journal(db, {orders_event("ACC", {order("A", 1), order("B", 1)}),
                                 orders_event("ACC", {order("A", 1)})})
                    .has_value());
    // A was written first, then replaced after B: its id is now the largest.
    EXPECT_EQ(query(db, "SELECT order_id, id FROM orders ORDER BY id"),
              (std::vector<Row>{{"B", "2"}, {"A", "3"}}));
}

// Every column, its value and its SQL type, for a filled and an empty order.
struct ColumnsCase {
    const char* name;
    Order order;
    std::vector<Row> expected;  // {column, value, typeof(column)}
};

// The order's values differ from what several columns hold. The account column takes the event's
// account, not ACC-OWN. The tif column takes tif (DAY), not timeInForce (GTC). The infinite
// remaining quantity and the NaN leg value are written as null in raw_json.
Order filled_order() {
    Order filled;
    filled.account = "ACC-OWN";
    filled.orderId = "4100";
    filled.orderCode = "gwt-uid-17-1";
    filled.version = 3;
    filled.legCount = 1;
    filled.type = "LIMIT";
    filled.instrument = "AAPL";
    filled.status = "WORKING";
    filled.finalStatus = true;
    filled.side = "BUY";
    filled.tif = "DAY";
    filled.legs = std::vector<OrderLeg>{
        OrderLeg{"AAPL", "OPENING", 187.5, 1.0, 100.0, 40.0, 60.0, std::numeric_limits<double>::quiet_NaN()}};
    filled.issueTime = "2024-03-01T14:30:05.000Z";
    filled.transactionTime = "2024-03-01T14:31:05.250Z";
    filled.orderChainId = "4099";
    filled.quantity = 100.0;
    filled.limitPrice = 187.5;
    filled.averagePrice = 187.25;
    filled.filledQuantity = 40.0;
    filled.remainingQuantity = std::numeric_limits<double>::infinity();
    filled.timeInForce = "GTC";
    filled.createdTime = 1'709'303'400'000;  // read-only fields: never in raw_json
    filled.lastFillTime = 1'709'303'401'000;
    return filled;
}

TEST(OrderJournal, WritesEveryColumnWithItsValueAndType) {
    // Reals come back as SQLite's text for them, so 100 reads "100.0", and final_status true is
    // stored as the integer 1.
    const std::vector<ColumnsCase> cases = {
        {"filled order",
         filled_order(),
         {{"account_id", "ACC-EVENT", "text"},
          {"order_id", "4100", "text"},
          {"order_chain_id", "4099", "text"},
          {"version", "3", "integer"},
          {"instrument", "AAPL", "text"},
          {"side", "BUY", "text"},
          {"order_type", "LIMIT", "text"},
          {"status", "WORKING", "text"},
          {"final_status", "1", "integer"},
          {"quantity", "100.0", "real"},
          {"limit_price", "187.5", "real"},
          {"average_price", "187.25", "real"},
          {"filled_quantity", "40.0", "real"},
          {"tif", "DAY", "text"},
          {"issue_time", "2024-03-01T14:30:05.000Z", "text"},
          {"transaction_time", "2024-03-01T14:31:05.250Z", "text"},
          {"raw_json",
           R"({"account":"ACC-OWN","orderId":"4100","orderCode":"gwt-uid-17-1","version":3,"clientOrderId":null,)"
           R"("actionCode":null,"legCount":1,"type":"LIMIT","instrument":"AAPL","status":"WORKING",)"
           R"("finalStatus":true,"side":"BUY","tif":"DAY","legs":[{"instrument":"AAPL",)"
           R"("positionEffect":"OPENING","price":187.5,"legRatio":1.0,"quantity":100.0,"filledQuantity":40.0,)"
           R"("remainingQuantity":60.0,"averagePrice":null}],"issueTime":"2024-03-01T14:30:05.000Z",)"
           R"("transactionTime":"2024-03-01T14:31:05.250Z","orderChainId":"4099","quantity":100.0,)"
           R"("limitPrice":187.5,"averagePrice":187.25,"filledQuantity":40.0,"remainingQuantity":null,)"
           R"("rejectReason":null,"timeInForce":"GTC"})",
           "text"}}},
        {"empty order",
         Order{},
         {{"account_id", "ACC-EVENT", "text"},
          {"order_id", std::nullopt, "null"},
          {"order_chain_id", std::nullopt, "null"},
          {"version", std::nullopt, "null"},
          {"instrument", std::nullopt, "null"},
          {"side", std::nullopt, "null"},
          {"order_type", std::nullopt, "null"},
          {"status", std::nullopt, "null"},
          {"final_status", std::nullopt, "null"},
          {"quantity", std::nullopt, "null"},
          {"limit_price", std::nullopt, "null"},
          {"average_price", std::nullopt, "null"},
          {"filled_quantity", std::nullopt, "null"},
          {"tif", std::nullopt, "null"},
          {"issue_time", std::nullopt, "null"},
          {"transaction_time", std::nullopt, "null"},
          {"raw_json",
           R"({"account":null,"orderId":null,"orderCode":null,"version":null,"clientOrderId":null,)"
           R"("actionCode":null,"legCount":null,"type":null,"instrument":null,"status":null,"finalStatus":null,)"
           R"("side":null,"tif":null,"legs":null,"issueTime":null,"transactionTime":null,"orderChainId":null,)"
           R"("quantity":null,"limitPrice":null,"averagePrice":null,"filledQuantity":null,)"
           R"("remainingQuantity":null,"rejectReason":null,"timeInForce":null})",
           "text"}}},
    };
    for (const ColumnsCase& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        const TempDir dir;
        const auto db = dir / "orders.db";
        ASSERT_TRUE(run_journal(db, {orders_event("ACC-EVENT", {test_case.order})}).has_value());
        ASSERT_EQ(row_count(db), 1);
        for (const Row& expected : test_case.expected) {
            const std::string column = *expected[0];
            // Each column is read together with its typeof, so a number stored as text fails even
            // when the text matches.
            EXPECT_EQ(query(db, "SELECT " + column + ", typeof(" + column + ") FROM orders"),
                      (std::vector<Row>{{expected[1], expected[2]}}))
                << column;
        }
        // logged_at is SQLite's own UTC time stamp, "YYYY-MM-DD HH:MM:SS".
        EXPECT_EQ(query(db, "SELECT logged_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] "
                            "[0-9][0-9]:[0-9][0-9]:[0-9][0-9]' FROM orders"),
                  (std::vector<Row>{{"1"}}));
    }
}

TEST(OrderJournal, FinalStatusIsOneZeroOrNull) {
    struct Case {
        std::optional<bool> final_status;
        Row expected;  // final_status, typeof(final_status)
    };
    const std::vector<Case> cases = {
        {true, {"1", "integer"}}, {false, {"0", "integer"}}, {std::nullopt, {std::nullopt, "null"}}};
    std::vector<Order> orders;
    std::vector<Row> expected;
    for (const Case& test_case : cases) {
        // Each order gets its own id, order-0 to order-2, so the key cannot merge the three rows.
        Order made = order("order-" + std::to_string(orders.size()), 1);
        made.finalStatus = test_case.final_status;
        orders.push_back(made);
        expected.push_back(test_case.expected);
    }
    const TempDir dir;
    const auto db = dir / "orders.db";
    ASSERT_TRUE(run_journal(db, {orders_event("ACC", orders)}).has_value());
    // ORDER BY id returns the rows in the order they were sent, matching the cases.
    EXPECT_EQ(query(db, "SELECT final_status, typeof(final_status) FROM orders ORDER BY id"), expected);
}

TEST(OrderJournal, FailedInsertAbandonsTheRestOfItsBatchOnly) {
    const TempDir dir;
    const auto db = dir / "orders.db";
    // An empty run opens the journal and returns, leaving the file with its table for the trigger
    // below.
    ASSERT_TRUE(run_journal(db, {}).has_value());  // creates the file and the table
    std::string error;
    // The trigger aborts any insert of order_id 'refused'. query runs this statement as it would a
    // select and reports any error through error.
    query(db,
          "CREATE TRIGGER refuse BEFORE INSERT ON orders WHEN NEW.order_id = 'refused' "
          "BEGIN SELECT RAISE(ABORT, 'refused by test'); END",
          &error);
    ASSERT_EQ(error, "");

    // In the first batch, "before" is written, "refused" fails and "after" is dropped with it; the
    // second batch is written as usual.
    ASSERT_TRUE(run_journal(db, {orders_event("ACC", {order("before", 1), order("refused", 1), order("after", 1)}),
                                 orders_event("ACC", {order("next-batch", 1)})})
                    .has_value());
    EXPECT_EQ(query(db, "SELECT order_id FROM orders ORDER BY id"),
              (std::vector<Row>{{"before"}, {"next-batch"}}));
}

TEST(OrderJournal, ShutdownEndsTheJournalBeforeLaterEvents) {
    const TempDir dir;
    const auto db = dir / "orders.db";
    // The Shutdown event ends the run even though the channel still holds a later batch.
    ASSERT_TRUE(run_journal(db, {orders_event("ACC", {order("first", 1)}), journal::LogEvent{journal::LogEvent::Shutdown{}},
                                 orders_event("ACC", {order("after-shutdown", 1)})})
                    .has_value());
    EXPECT_EQ(query(db, "SELECT order_id FROM orders"), (std::vector<Row>{{"first"}}));
}

// The journal holds every order of the account: the database, its -wal and
// -shm files (which SQLite makes with the database's mode) and the folders
// made for it are owner-only; a journal the user already has keeps its mode.
TEST(OrderJournal, ANewJournalWithItsWalAndShmFilesAndFoldersIsOwnerOnly) {
    using config::test_support::file_mode;
    const TempDir dir;
    // With umask 022, new files would be 0644 and folders 0755, so the 0600 and 0700 below come
    // from the journal code itself.
    const config::test_support::ScopedUmask usual(022);
    // Both folders on the way to the file are missing, so the test also covers folders the journal
    // creates.
    const auto db = dir / "share" / "kelvaro" / "orders.db";
    auto journal = journal::open_order_journal(db);
    ASSERT_TRUE(journal.has_value()) << journal.error();
    // Writing an order makes SQLite create the -wal and -shm files checked below.
    ASSERT_TRUE(journal::journal_orders(*journal, "ACC", {order("A", 1)}).has_value());

    ASSERT_TRUE(std::filesystem::exists(db.string() + "-wal"));
    ASSERT_TRUE(std::filesystem::exists(db.string() + "-shm"));
    EXPECT_EQ(file_mode(db), 0600);
    EXPECT_EQ(file_mode(db.string() + "-wal"), 0600);
    EXPECT_EQ(file_mode(db.string() + "-shm"), 0600);
    EXPECT_EQ(file_mode(dir / "share"), 0700);
    EXPECT_EQ(file_mode(dir / "share" / "kelvaro"), 0700);
    EXPECT_EQ(query(db, "SELECT order_id FROM orders"), (std::vector<Row>{{"A"}}));

    const auto own = dir / "own.db";
    // An existing empty file with mode 0644 must keep that mode after opening.
    write_file(own, "");
    ASSERT_EQ(::chmod(own.c_str(), 0644), 0);
    ASSERT_TRUE(journal::open_order_journal(own).has_value());
    EXPECT_EQ(file_mode(own), 0644);
}

TEST(OrderJournal, OpeningFailuresNameTheirStep) {
    struct Case {
        const char* name;
        std::function<std::filesystem::path(const TempDir&)> prepare;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a regular file where a directory should be",
         [](const TempDir& dir) {
             // A regular file in the path makes creating the folder below it fail.
             write_file(dir / "file", "x");
             return dir / "file" / "kelvaro" / "orders.db";
         },
         "Failed to create DB directory: Not a directory"},
        {"a directory where the database should be",
         [](const TempDir& dir) {
             std::filesystem::create_directory(dir / "orders.db");
             return dir / "orders.db";
         },
         "Failed to open orders DB: unable to open database file"},
        {"a file that is not a database",
         [](const TempDir& dir) {
             // 4096 bytes of 'x' lack the SQLite header, so the first statement, setting WAL mode,
             // fails.
             write_file(dir / "orders.db", std::string(4096, 'x'));
             return dir / "orders.db";
         },
         "Failed to set WAL mode: file is not a database"},
        {"an index already named orders",
         [](const TempDir& dir) {
             sqlite3* raw = nullptr;
             sqlite3_open((dir / "orders.db").c_str(), &raw);
             // The index takes the name orders, so creating a table of that name fails.
             sqlite3_exec(raw, "CREATE TABLE t (x); CREATE INDEX orders ON t(x);", nullptr, nullptr, nullptr);
             sqlite3_close(raw);
             return dir / "orders.db";
         },
         "Failed to create orders table: there is already an index named orders"},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        const TempDir dir;
        const auto db = test_case.prepare(dir);
        auto [sender, receiver] = model::make_channel<journal::LogEvent>();
        // This copy of the sender outlives the run, so the test can see whether the receiver is
        // still there.
        const model::Sender<journal::LogEvent> watcher = sender;
        // The logger holds the other sender and is used after the run below.
        const journal::OrderLogger logger(std::move(sender));

        // The run stops at its first failing step and returns that step's message.
        auto result = journal::logger_thread(db, std::move(receiver));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), test_case.expected);
        // The journal is gone; logging goes on without effect or error.
        EXPECT_FALSE(watcher.receiver_alive());
        logger.log_orders("ACC", {order("A", 1)});
    }
}

TEST(OrderLogger, SendsOwnedCopiesAndNothingForAnEmptyList) {
    auto [sender, receiver] = model::make_channel<journal::LogEvent>();
    const journal::OrderLogger logger(std::move(sender));

    // An empty list sends no event at all, so the channel stays empty.
    logger.log_orders("ACC", {});
    EXPECT_EQ(receiver.try_recv().error(), model::TryRecvError::Empty);

    std::vector<Order> orders{order("A", 1), order("B", 2)};
    std::string account = "ACC-7";
    logger.log_orders(account, model::OrderList(orders));
    // Changing the caller's list and account after the call must not show in the event, which
    // holds its own copies.
    orders[0].status = "CHANGED AFTER SENDING";
    account = "changed";
    auto sent = receiver.try_recv();
    ASSERT_TRUE(sent.has_value());
    // get_if gives null for any other payload, so the check below catches a Shutdown sent in place
    // of the batch.
    const auto* batch = std::get_if<journal::LogEvent::Orders>(&sent->payload);
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->account_id, "ACC-7");
    EXPECT_EQ(batch->orders, (std::vector<Order>{order("A", 1), order("B", 2)}));

    // shutdown queues a Shutdown event after the batch, and nothing follows it.
    logger.shutdown();
    auto stop = receiver.try_recv();
    ASSERT_TRUE(stop.has_value());
    EXPECT_TRUE(std::holds_alternative<journal::LogEvent::Shutdown>(stop->payload));
    EXPECT_EQ(receiver.try_recv().error(), model::TryRecvError::Empty);
}

}  // namespace
}  // namespace kelvaro::journal
