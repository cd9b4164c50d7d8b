/*
 * Thin owning wrappers over the SQLite C API. Database opens a connection, runs set-up SQL and
 * keeps prepared statements in a cache keyed by their SQL text; Statement binds parameters, steps
 * and reads columns. Every failing call becomes an unexpected holding SQLite's message, taken from
 * the connection when there is one and from the result code otherwise. A statement handed out by
 * cached is reset first and stays owned by the Database, so callers borrow it and must not outlive
 * it.
 */
#include "journal/sqlite_db.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace kelvaro::journal {

namespace {

// SQLite's SQLITE_TRANSIENT: copy bound text before the call returns.
sqlite3_destructor_type transient() {
    return reinterpret_cast<sqlite3_destructor_type>(static_cast<std::intptr_t>(-1));
}

std::string error_text(sqlite3* connection, int code) {
    // With a connection, its detailed message for the latest error wins; without one, only the
    // code's generic text is available.
    if (connection != nullptr) return sqlite3_errmsg(connection);
    return sqlite3_errstr(code);
}

}  // namespace

SqlResult Statement::check(int code) const {
    if (code == SQLITE_OK) return {};
    // sqlite3_db_handle finds the statement's own connection, so the message is that connection's
    // latest error.
    return std::unexpected(error_text(sqlite3_db_handle(statement_.get()), code));
}

SqlResult Statement::bind(int index, std::string_view text) {
    // The transient destructor makes SQLite copy the text, so the caller's string_view may end as
    // soon as bind returns.
    return check(sqlite3_bind_text64(statement_.get(), index, text.data(), text.size(), transient(), SQLITE_UTF8));
}

SqlResult Statement::bind(int index, std::int64_t value) {
    return check(sqlite3_bind_int64(statement_.get(), index, value));
}

SqlResult Statement::bind(int index, double value) {
    return check(sqlite3_bind_double(statement_.get(), index, value));
}

SqlResult Statement::bind(int index, std::nullptr_t) {
    return check(sqlite3_bind_null(statement_.get(), index));
}

SqlResult Statement::bind(int index, const std::optional<std::string>& value) {
    // An empty optional binds SQL NULL, never an empty string or zero.
    return value ? bind(index, std::string_view(*value)) : bind(index, nullptr);
}

SqlResult Statement::bind(int index, std::optional<std::int64_t> value) {
    return value ? bind(index, *value) : bind(index, nullptr);
}

SqlResult Statement::bind(int index, std::optional<double> value) {
    return value ? bind(index, *value) : bind(index, nullptr);
}

std::expected<StepResult, std::string> Statement::step() {
    const int code = sqlite3_step(statement_.get());
    // A query yields Row once per row and Done after the last; an insert yields Done at once.
    if (code == SQLITE_ROW) return StepResult::Row;
    if (code == SQLITE_DONE) return StepResult::Done;
    return std::unexpected(error_text(sqlite3_db_handle(statement_.get()), code));
}

// Bindings survive a reset and stay until rebound.
void Statement::reset() noexcept { sqlite3_reset(statement_.get()); }

std::int64_t Statement::column_int64(int column) const { return sqlite3_column_int64(statement_.get(), column); }

std::optional<std::string> Statement::column_text(int column) const {
    const unsigned char* text = sqlite3_column_text(statement_.get(), column);
    // A NULL column gives nullopt; the byte count is read after the text pointer, so the length
    // belongs to the UTF-8 text just fetched.
    if (text == nullptr) return std::nullopt;
    const int size = sqlite3_column_bytes(statement_.get(), column);
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

std::expected<Database, std::string> Database::open(const std::filesystem::path& path, int flags) {
    sqlite3* raw = nullptr;
    const int code = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    // The handle is owned even when opening failed: SQLite hands one back to
    // carry the error message, and it must be closed.
    Database database(raw);
    if (code != SQLITE_OK) return std::unexpected(error_text(raw, code));
    return database;
}

void Database::set_busy_timeout(std::chrono::milliseconds timeout) {
    // sqlite3_busy_timeout takes int milliseconds, so a longer timeout is capped at INT_MAX rather
    // than wrapped.
    const auto clamped = std::min<std::chrono::milliseconds::rep>(timeout.count(), INT_MAX);
    sqlite3_busy_timeout(connection_.get(), static_cast<int>(clamped));
}

SqlResult Database::exec(const std::string& sql) {
    char* message = nullptr;
    const int code = sqlite3_exec(connection_.get(), sql.c_str(), nullptr, nullptr, &message);
    // The message SQLite allocated is freed on every return path.
    std::unique_ptr<char, decltype(&sqlite3_free)> owned(message, &sqlite3_free);
    if (code == SQLITE_OK) return {};
    return std::unexpected(owned ? std::string(owned.get()) : error_text(connection_.get(), code));
}

std::expected<Statement, std::string> Database::prepare(std::string_view sql) {
    // prepare_v3 takes the length as an int, so longer text is refused before the cast.
    if (sql.size() > static_cast<std::size_t>(INT_MAX)) return std::unexpected(std::string("SQL text too long"));
    sqlite3_stmt* raw = nullptr;
    // Only the first statement of the text is compiled; the tail pointer is not asked for, so
    // anything after it is ignored.
    const int code = sqlite3_prepare_v3(connection_.get(), sql.data(), static_cast<int>(sql.size()),
                                        SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    // Wrapped before the checks, so a handle produced alongside an error is still released.
    Statement statement(raw);
    if (code != SQLITE_OK) return std::unexpected(error_text(connection_.get(), code));
    // Text holding only whitespace or comments compiles to no statement yet reports OK.
    if (raw == nullptr) return std::unexpected(std::string("no SQL statement in the text"));
    return statement;
}

std::expected<std::reference_wrapper<Statement>, std::string> Database::cached(std::string_view sql) {
    auto found = cache_.find(sql);
    if (found == cache_.end()) {
        auto prepared = prepare(sql);
        if (!prepared) return std::unexpected(std::move(prepared.error()));
        // The key is a copy of the text, so the caller's view need not outlive the call.
        found = cache_.emplace(std::string(sql), std::move(*prepared)).first;
    }
    // Reset on every hand-out, so a statement left mid-step by an earlier user starts again from
    // its first row.
    found->second.reset();
    return std::ref(found->second);
}

}  // namespace kelvaro::journal
