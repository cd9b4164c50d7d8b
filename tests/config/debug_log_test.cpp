/*
 * Tests the process-wide debug log and log_always. A test opens the log with init_debug_log,
 * writes with write_debug_log and closes it before reading the file. The fixture closes it before
 * and after each test so that no test inherits another's log. Cases cover a leading ~, folder
 * creation and modes, appending, silent failure to open, dropped lines and escaping of control
 * characters. capture_stderr swaps standard error for a file, showing that failures print nothing
 * and that log_always prints one time-stamped line in the local zone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <string>

#include "config/debug_log.hpp"
#include "config/test_support.hpp"

namespace kelvaro::config {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;
using ::testing::MatchesRegex;

// Runs `action` with standard error sent to a file and returns what it wrote.
std::string capture_stderr(const std::function<void()>& action) {
    TempDir dir;
    fs::path file = dir / "stderr";
    // The original stderr is duplicated first so it can be restored; dup2 points descriptor 2 at
    // the file, and closing `capture` leaves that copy as the only one.
    int saved = ::dup(STDERR_FILENO);
    int capture = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(capture, STDERR_FILENO);
    ::close(capture);
    action();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    return read_file(file);
}

// Every test starts and ends without a debug log.
class DebugLogTest : public ::testing::Test {
protected:
    void SetUp() override { close_debug_log(); }
    void TearDown() override { close_debug_log(); }
};

TEST_F(DebugLogTest, TildePathIsBelowHomeAndItsDirectoryIsCreated) {
    TempDir home;
    ScopedEnv env("HOME", home.path().string());
    init_debug_log("~/x/y.log");
    ASSERT_TRUE(DEBUG_LOG.is_open());
    write_debug_log("connected\n");
    // Text without a line end is written as given; nothing is added.
    write_debug_log("no line end, kept as given");
    close_debug_log();
    EXPECT_EQ(read_file(home / "x/y.log"), "connected\nno line end, kept as given");
}

TEST_F(DebugLogTest, ANewLogAndItsNewFoldersAreOwnerOnlyAndAnExistingLogKeepsItsMode) {
    TempDir dir;
    // Under umask 022 new files would be 0644 and folders 0755, so the 0600 and 0700 checked below
    // must be set by init_debug_log itself.
    const test_support::ScopedUmask usual(022);
    init_debug_log((dir / "logs/today/debug.log").string());
    write_debug_log("x\n");
    write_file(dir / "mine.log", "");
    ASSERT_EQ(::chmod((dir / "mine.log").c_str(), 0644), 0);
    // Opening a second path replaces the first log; this file existed already, so it keeps its
    // 0644.
    init_debug_log((dir / "mine.log").string());
    write_debug_log("y\n");
    close_debug_log();
    EXPECT_EQ(test_support::file_mode(dir / "logs"), 0700);
    EXPECT_EQ(test_support::file_mode(dir / "logs/today"), 0700);
    EXPECT_EQ(test_support::file_mode(dir / "logs/today/debug.log"), 0600);
    EXPECT_EQ(test_support::file_mode(dir / "mine.log"), 0644);
    EXPECT_EQ(read_file(dir / "mine.log"), "y\n");
}

TEST_F(DebugLogTest, TildePathWithoutHomeIsBelowTheWorkingDirectory) {
    TempDir cwd;
    fs::path previous = fs::current_path();
    fs::current_path(cwd.path());
    {
        // With HOME unset, ~ stands for the working directory, here the temporary one.
        ScopedEnv env("HOME", std::nullopt);
        init_debug_log("~/logs/debug.log");
        write_debug_log("line\n");
        close_debug_log();
    }
    fs::current_path(previous);
    EXPECT_EQ(read_file(cwd / "logs/debug.log"), "line\n");
}

TEST_F(DebugLogTest, UnopenablePathIsSkippedSilentlyAndKeepsThePreviousLog) {
    TempDir dir;
    write_file(dir / "plain-file", "x");
    init_debug_log((dir / "first.log").string());
    std::string stderr_text = capture_stderr([&] {
        // plain-file is a regular file, so the folder below it cannot be made; the check below
        // shows that no part of it was.
        init_debug_log((dir / "plain-file/sub/debug.log").string());
        init_debug_log(dir.path().string());  // a directory cannot be opened for writing
    });
    EXPECT_EQ(stderr_text, "");
    EXPECT_FALSE(fs::exists(dir / "plain-file/sub"));
    write_debug_log("still here\n");
    close_debug_log();
    EXPECT_EQ(read_file(dir / "first.log"), "still here\n");
}

TEST_F(DebugLogTest, LinesWithoutALogAreDropped) {
    TempDir dir;
    init_debug_log((dir / "logs/debug.log").string());
    close_debug_log();
    EXPECT_FALSE(DEBUG_LOG.is_open());
    std::string stderr_text = capture_stderr([] { write_debug_log("dropped\n"); });
    EXPECT_EQ(stderr_text, "");
    EXPECT_EQ(read_file(dir / "logs/debug.log"), "");
}

TEST_F(DebugLogTest, EveryStartAppendsToTheSameFile) {
    TempDir dir;
    fs::path log = dir / "debug.log";
    write_file(log, "from an earlier run\n");
    init_debug_log(log.string());
    write_debug_log("first start\n");
    init_debug_log(log.string());  // replaces the open file with a new one on the same path
    write_debug_log("second start\n");
    close_debug_log();
    EXPECT_EQ(read_file(log), "from an earlier run\nfirst start\nsecond start\n");
}

// A server's text in a line must not reach a terminal that shows the log as
// escapes, nor forge a line of its own; the line's own end stays a line end.
TEST_F(DebugLogTest, ControlCharactersOfALineAreEscapedAllButItsLineEnd) {
    TempDir dir;
    fs::path log = dir / "debug.log";
    init_debug_log(log.string());
    write_debug_log("connection failed: \x1b[2J\x1b]0;owned\x07 gone\n");
    write_debug_log("progress 50%\rconnected to dxTrade\n");
    // A newline inside the text would otherwise look like a line of its own in the log.
    write_debug_log("link lost: bye\n[2024-01-01] order 1 FILLED\n");
    write_debug_log("del\x7f tab\tkept, C1 \xc2\x9b, \xc3\xa9 stays\n");
    write_debug_log("\n");
    write_debug_log("trailing CR\r");
    close_debug_log();
    // Each control byte becomes \x and two lowercase hex digits: ESC as \x1b, CR as \x0d, an inner
    // newline as \x0a, DEL as \x7f, and the two-byte C1 control as its code point \x9b. Tab and
    // the accented letter pass through, only a final newline stays raw, and a final CR is escaped.
    EXPECT_EQ(read_file(log),
              "connection failed: \\x1b[2J\\x1b]0;owned\\x07 gone\n"
              "progress 50%\\x0dconnected to dxTrade\n"
              "link lost: bye\\x0a[2024-01-01] order 1 FILLED\n"
              "del\\x7f tab\tkept, C1 \\x9b, \xc3\xa9 stays\n"
              "\n"
              "trailing CR\\x0d");
}

TEST(LogAlways, WritesOneLocalTimeStampedLineToStandardError) {
    std::string text = capture_stderr([] {
        log_always("[ws] connected");
        log_always("second");
    });
    // MatchesRegex must match the whole text, so exactly two lines are written, each holding a
    // bracketed local time to the millisecond, a space, the message and a newline.
    EXPECT_THAT(text, MatchesRegex(R"(\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}\] \[ws\] connected)"
                                   "\n"
                                   R"(\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}\] second)"
                                   "\n"));
}

// "[YYYY-MM-DD HH" of `when` in a zone ten hours behind UTC.
std::string hour_prefix_ten_hours_behind(time_t when) {
    // Shifting UTC back ten hours and formatting with gmtime_r gives that zone's wall clock
    // without the time-zone database.
    time_t shifted = when - 10 * 3600;
    std::tm fields{};
    ::gmtime_r(&shifted, &fields);
    char text[32];
    // The format gives 14 characters: a bracket, ten for the date, a space and two for the hour.
    std::strftime(text, sizeof text, "[%Y-%m-%d %H", &fields);
    return text;
}

TEST(LogAlways, UsesTheLocalTimeZone) {
    std::string text;
    time_t before = 0;
    time_t after = 0;
    {
        ScopedEnv tz("TZ", std::string("UTC+10"));  // POSIX spelling: ten hours behind UTC
        ::tzset();
        // The time is read on both sides of the call, so a line written as the hour changes still
        // matches one of them.
        before = ::time(nullptr);
        text = capture_stderr([] { log_always("x"); });
        after = ::time(nullptr);
    }
    ::tzset();
    std::string_view written = std::string_view(text).substr(0, 14);
    EXPECT_TRUE(written == hour_prefix_ten_hours_behind(before) || written == hour_prefix_ten_hours_behind(after))
        << text;
}

}  // namespace
}  // namespace kelvaro::config
