// The SQLite wrapper: values keep their SQL types, failures carry SQLite's
// own message, and the cached statement starts over on every use.

#include "journal/sqlite_db.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "config/test_support.hpp"

namespace kelvaro::journal {
namespace {

using config::test_support::TempDir;

// Opens or creates scratch.db inside the temporary directory. It uses EXPECT rather than ASSERT
// because gtest's fatal assertions only compile in functions returning void.
journal::Database open_scratch(const TempDir& dir) {
    auto db = journal::Database::open(dir / "scratch.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    EXPECT_TRUE(db.has_value());
    return std::move(*db);
}

TEST(SqliteDb, BindsEachValueWithItsSqlType) {
    const TempDir dir;
    journal::Database db = open_scratch(dir);
    // Each parameter is reported as its SQLite type, and ?1, ?2 and ?4 also with their value; ?3,
    // ?5 and ?6 show only the type, since concatenating with NULL gives NULL.
    auto select = db.prepare("SELECT typeof(?1) || ':' || ?1, typeof(?2) || ':' || ?2, typeof(?3), "
                             "typeof(?4) || ':' || ?4, typeof(?5), typeof(?6)");
    ASSERT_TRUE(select.has_value()) << select.error();
    // Three bytes with a NUL in the middle; the eight-byte expected text below shows the bound
    // value kept its full length.
    const std::string with_nul("a\0b", 3);
    // The integer is 2^53 + 1, which a double cannot hold exactly, so reading back the exact
    // digits shows it was bound as a 64-bit integer; both empty optionals and nullptr bind as
    // NULL.
    ASSERT_TRUE(select->bind_all(std::int64_t{9'007'199'254'740'993}, 2.5, std::optional<double>{}, with_nul,
                                 std::optional<std::string>{}, nullptr)
                    .has_value());
    ASSERT_EQ(select->step(), journal::StepResult::Row);
    EXPECT_EQ(select->column_text(0), "integer:9007199254740993");
    EXPECT_EQ(select->column_text(1), "real:2.5");
    EXPECT_EQ(select->column_text(2), "null");
    EXPECT_EQ(select->column_text(3), std::string("text:a\0b", 8));
    EXPECT_EQ(select->column_text(4), "null");
    EXPECT_EQ(select->column_text(5), "null");
}

TEST(SqliteDb, FailuresCarrySqliteMessages) {
    const TempDir dir;
    journal::Database db = open_scratch(dir);
    EXPECT_EQ(db.prepare("SELEC 1").error(), "near \"SELEC\": syntax error");
    EXPECT_EQ(db.exec("INSERT INTO missing VALUES (1)").error(), "no such table: missing");

    auto two = db.prepare("SELECT ?1, ?2");
    ASSERT_TRUE(two.has_value());
    // Three values for two parameters: binding the third fails with SQLite's range message.
    EXPECT_EQ(two->bind_all(std::int64_t{1}, std::int64_t{2}, std::int64_t{3}).error(), "column index out of range");

    // The parent directory does not exist, so the open fails even with SQLITE_OPEN_CREATE.
    EXPECT_EQ(journal::Database::open(dir / "no-such-dir" / "x.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE).error(),
              "unable to open database file");
}

TEST(SqliteDb, CachedStatementIsTheSameOneStartingOver) {
    const TempDir dir;
    journal::Database db = open_scratch(dir);
    ASSERT_TRUE(db.exec("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1), (2);").has_value());
    const std::string sql = "SELECT v FROM t ORDER BY v";

    auto first = db.cached(sql);
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->get().step(), journal::StepResult::Row);
    EXPECT_EQ(first->get().column_int64(0), 1);

    // Taken again in the middle of its rows: the same statement, from the first row.
    auto again = db.cached(sql);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(&again->get(), &first->get());
    ASSERT_EQ(again->get().step(), journal::StepResult::Row);
    EXPECT_EQ(again->get().column_int64(0), 1);

    // A statement that fails to prepare through cached reports the same message as prepare.
    EXPECT_EQ(db.cached("SELEC").error(), "near \"SELEC\": syntax error");
}

}  // namespace
}  // namespace kelvaro::journal
