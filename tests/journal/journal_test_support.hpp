#pragma once
// Fixtures for the order journal tests: orders to journal, a channel run to
// its end on the test's own thread, bounded polling, and reading the journal
// file back through the sqlite3 C API (independently of the code under test).

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "journal/order_logger.hpp"
#include "model/records.hpp"

namespace kelvaro::journal::test_support {

using Row = std::vector<std::optional<std::string>>;

// Runs `sql` on the database file and returns every row as text (NULL as
// nullopt). A file that cannot be opened or a failing query gives an empty
// list and records the SQLite message in `error` when one is passed.
inline std::vector<Row> query(const std::filesystem::path& db_path, const std::string& sql,
                              std::string* error = nullptr) {
    std::vector<Row> rows;
    sqlite3* raw_db = nullptr;
    const int opened = sqlite3_open_v2(db_path.c_str(), &raw_db, SQLITE_OPEN_READWRITE, nullptr);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw_db, &sqlite3_close);
    if (opened != SQLITE_OK) {
        if (error) *error = raw_db ? sqlite3_errmsg(raw_db) : "open failed";
        return rows;
    }
    sqlite3_busy_timeout(db.get(), 5000);
    sqlite3_stmt* raw_statement = nullptr;
    if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &raw_statement, nullptr) != SQLITE_OK) {
        if (error) *error = sqlite3_errmsg(db.get());
        return rows;
    }
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(raw_statement, &sqlite3_finalize);
    int code = SQLITE_OK;
    while ((code = sqlite3_step(statement.get())) == SQLITE_ROW) {
        Row row;
        for (int column = 0; column < sqlite3_column_count(statement.get()); ++column) {
            const unsigned char* text = sqlite3_column_text(statement.get(), column);
            if (text == nullptr)
                row.emplace_back(std::nullopt);
            else
                row.emplace_back(std::string(reinterpret_cast<const char*>(text)));
        }
        rows.push_back(std::move(row));
    }
    if (code != SQLITE_DONE && error) *error = sqlite3_errmsg(db.get());
    return rows;
}

// The single value of a one-row, one-column query; nullopt when absent.
inline std::optional<std::string> query_value(const std::filesystem::path& db_path, const std::string& sql) {
    auto rows = query(db_path, sql);
    if (rows.size() != 1 || rows[0].size() != 1) return std::nullopt;
    return rows[0][0];
}

inline std::int64_t row_count(const std::filesystem::path& db_path, const std::string& where = "1") {
    auto value = query_value(db_path, "SELECT count(*) FROM orders WHERE " + where);
    return value ? std::stoll(*value) : -1;
}

// Polls `condition` every 10 ms for at most `limit`; true once it holds.
inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

inline model::Order order(std::optional<std::string> order_id, std::optional<std::int64_t> version) {
    model::Order made;
    made.orderId = std::move(order_id);
    made.version = version;
    return made;
}

inline journal::LogEvent orders_event(std::string account_id, std::vector<model::Order> orders) {
    return journal::LogEvent{journal::LogEvent::Orders{std::move(account_id), std::move(orders)}};
}

// Sends the events, closes the channel and runs the journal thread's body on
// the calling thread to its end.
inline std::expected<void, std::string> run_journal(const std::filesystem::path& db_path,
                                                    std::vector<journal::LogEvent> events) {
    auto [sender, receiver] = model::make_channel<journal::LogEvent>();
    for (auto& event : events) (void)sender.send(std::move(event));
    { model::Sender<journal::LogEvent> dropped = std::move(sender); }
    return journal::logger_thread(db_path, std::move(receiver));
}

}  // namespace kelvaro::journal::test_support
