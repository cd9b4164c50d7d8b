#pragma once
// A small owner of an SQLite connection and its prepared statements over the
// C API. Every call that can fail returns the connection's error text; no
// call throws. A connection and its statements belong to one thread.

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kelvaro::journal {

using SqlResult = std::expected<void, std::string>;

enum class StepResult { Row, Done };

class Statement {
public:
    Statement(Statement&&) noexcept = default;
    Statement& operator=(Statement&&) noexcept = default;

    // Parameters are numbered from 1. Text is copied by SQLite at binding time.
    SqlResult bind(int index, std::string_view text);
    SqlResult bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    SqlResult bind(int index, std::int64_t value);
    SqlResult bind(int index, double value);
    SqlResult bind(int index, std::nullptr_t);
    // An absent value binds NULL.
    SqlResult bind(int index, const std::optional<std::string>& value);
    SqlResult bind(int index, std::optional<std::int64_t> value);
    SqlResult bind(int index, std::optional<double> value);

    // Binds the values to the parameters 1, 2, ... in order, stopping at the
    // first failure.
    template <class... Values>
    SqlResult bind_all(const Values&... values) {
        SqlResult result;
        int index = 0;
        (((result = bind(++index, values)).has_value()) && ...);
        return result;
    }

    std::expected<StepResult, std::string> step();
    // Makes the statement ready to run again; the bindings stay.
    void reset() noexcept;

    // Columns of the current row, numbered from 0.
    std::int64_t column_int64(int column) const;
    std::optional<std::string> column_text(int column) const;

private:
    friend class Database;
    struct Finalize {
        void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
    };
    explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}
    SqlResult check(int code) const;

    std::unique_ptr<sqlite3_stmt, Finalize> statement_;
};

class Database {
public:
    // `flags` are SQLite's open flags (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, ...).
    static std::expected<Database, std::string> open(const std::filesystem::path& path, int flags);

    Database(Database&&) noexcept = default;
    Database& operator=(Database&&) noexcept = default;

    void set_busy_timeout(std::chrono::milliseconds timeout);
    // Runs one or more SQL statements, discarding any rows they return.
    SqlResult exec(const std::string& sql);
    std::expected<Statement, std::string> prepare(std::string_view sql);
    // The statement for `sql`, prepared on first use and kept for reuse, reset
    // and ready to bind.
    std::expected<std::reference_wrapper<Statement>, std::string> cached(std::string_view sql);

private:
    struct Close {
        void operator()(sqlite3* connection) const noexcept { sqlite3_close_v2(connection); }
    };
    explicit Database(sqlite3* connection) : connection_(connection) {}

    // Declared before the cache so that the statements are finalized first.
    std::unique_ptr<sqlite3, Close> connection_;
    std::map<std::string, Statement, std::less<>> cache_;
};

}  // namespace kelvaro::journal
