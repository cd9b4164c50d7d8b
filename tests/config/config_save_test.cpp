/*
 * Tests that Config::save writes a configuration to a given or default path that parse_config
 * reads back equal, and checks how it fails. Cases cover folder creation, the HOME-based default
 * path and its absence, number formatting, the .bak copy of a replaced file, dropping credentials,
 * error texts, owner-only modes under several umasks, and symbolic links. Each case works in a
 * fresh TempDir. Process-wide changes such as HOME, the umask and the file size limit are held in
 * objects placed so that they cover the save and are undone before the checks that follow.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "config/config.hpp"
#include "config/test_support.hpp"

namespace kelvaro::config {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Sets a URL, an account id and a theme, so a round trip compares more than default values.
Config sample_config() {
    Config config;
    config.broker.base_url = "https://trade.example.com";
    config.account.id = "ACC-7";
    config.theme = "dark";
    return config;
}

Config read_back(const fs::path& path) {
    auto config = parse_config(read_file(path));
    // A parse error marks the test failed with its text but lets it go on. The ternary calls
    // error() only when there is one, and value_or then returns a default Config so the caller's
    // comparison reports the mismatch instead of crashing.
    EXPECT_TRUE(config.has_value()) << (config ? "" : config.error().text());
    return config.value_or(Config{});
}

// Files in `directory` other than `keep`: a failed save must not leave its
// temporary file behind.
std::vector<std::string> other_files(const fs::path& directory, const std::string& keep) {
    std::vector<std::string> names;
    // Only the top level is listed and the iterator skips . and .., so an empty result means
    // `keep` is the only entry.
    for (const auto& entry : fs::directory_iterator(directory))
        if (entry.path().filename() != keep) names.push_back(entry.path().filename().string());
    return names;
}

TEST(ConfigSave, WritesTheGivenPathCreatingItsDirectories) {
    TempDir dir;
    fs::path target = dir / "a/b/c/config.toml";
    ASSERT_TRUE(sample_config().save(target.string()).has_value());
    EXPECT_EQ(read_back(target), sample_config());
}

TEST(ConfigSave, AbsentOrEmptyPathMeansTheDefaultPath) {
    // An empty optional and an empty string both select the default path; each pass gets its own
    // HOME.
    for (std::optional<std::string_view> path : {std::optional<std::string_view>{}, std::optional<std::string_view>{""}}) {
        TempDir home;
        ScopedEnv env("HOME", home.path().string());
        auto saved = sample_config().save(path);
        ASSERT_TRUE(saved.has_value()) << saved.error().text();
        EXPECT_EQ(read_back(home / ".config/kelvaro/config.toml"), sample_config());
    }
}

TEST(ConfigSave, WithoutHomeTheDefaultPathFails) {
    // An unset HOME and an empty one are both treated as unknown, and save with an empty path
    // reports the same error as default_config_path.
    for (std::optional<std::string> home : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        ScopedEnv env("HOME", home);
        auto path = default_config_path();
        ASSERT_FALSE(path.has_value());
        EXPECT_EQ(path.error(), model::Error::config("Cannot determine home directory"));
        auto saved = sample_config().save("");
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error(), model::Error::config("Cannot determine home directory"));
    }
}

TEST(ConfigSave, DefaultPathIsBelowHome) {
    ScopedEnv env("HOME", std::string("/home/u"));
    auto path = default_config_path();
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, fs::path("/home/u/.config/kelvaro/config.toml"));
}

// Whole numbers are written as integers, as a trader writes them; others
// keep their shortest form. Both read back as the same value.
TEST(ConfigSave, WholeNumbersAreWrittenAsIntegers) {
    struct Case {
        std::optional<double> quantity;
        std::optional<double> offset;
        std::string line_quantity;
        std::string line_offset;
    };
    // Each case pairs values with the exact lines expected: 1.0 is written `1`, -2.0 `-2`, 0.0 `0`
    // and 250000.0 `250000`, while 0.5 and 0.25 keep their fractions.
    const std::vector<Case> cases{
        {1.0, -2.0, "quantity = 1\n", "price_offset = -2\n"},
        {0.5, 0.25, "quantity = 0.5\n", "price_offset = 0.25\n"},
        {250000.0, 0.0, "quantity = 250000\n", "price_offset = 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line_quantity);
        TempDir dir;
        const fs::path target = dir / "config.toml";
        Config config = sample_config();
        config.hotkeys = {{"Alt+1", "limit_buy", c.quantity, c.offset}};
        config.risk.max_order_value = 25000.0;
        ASSERT_TRUE(config.save(target.string()).has_value());
        const std::string text = read_file(target);
        EXPECT_THAT(text, HasSubstr(c.line_quantity));
        EXPECT_THAT(text, HasSubstr(c.line_offset));
        EXPECT_THAT(text, HasSubstr("max_order_value = 25000\n"));
        EXPECT_EQ(read_back(target), config);
    }
}

// A save keeps the file it replaces beside it as config.toml.bak, owner-only,
// unless that file holds credentials (the save moves them out of files).
TEST(ConfigSave, TheReplacedFileIsKeptBesideItAsBak) {
    struct Case {
        std::string name;
        std::optional<std::string> previous;  // none: no file before
        // Mode given to the earlier file; the 0644 case shows the backup is narrowed to owner-only
        // even when the original was readable by others.
        mode_t previous_mode;
        bool kept;
    };
    const std::string trader_text = "# my hotkeys\n[broker]\nbase_url = \"https://old.example\"\n\n[[hotkeys]]\n"
                                    "key = \"Alt+1\"\naction = \"limit_buy\"\nquantity = 1\n";
    const std::vector<Case> cases{
        {"TraderText", trader_text, 0644, true},
        {"NoFileBefore", std::nullopt, 0600, false},
        {"CredentialsInTheFile", "[broker]\nbase_url = \"u\"\nusername = \"t\"\npassword = \"hunter2\"\n", 0600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path target = dir / "config.toml";
        const fs::path backup = dir / "config.toml.bak";
        if (c.previous) {
            write_file(target, *c.previous);
            ASSERT_EQ(::chmod(target.c_str(), c.previous_mode), 0);
        }
        ASSERT_TRUE(sample_config().save(target.string()).has_value());
        EXPECT_EQ(read_back(target), sample_config());
        ASSERT_EQ(fs::exists(backup), c.kept);
        if (!c.kept) continue;
        // The backup holds the earlier bytes as they were, comment line included, not a
        // re-serialised form.
        EXPECT_EQ(read_file(backup), *c.previous);
        EXPECT_EQ(test_support::file_mode(backup), 0600);
    }
}

TEST(ConfigSave, LoadedCredentialsAreNotWrittenBack) {
    TempDir dir;
    fs::path target = dir / "config.toml";
    write_file(target, "[broker]\nbase_url = \"u\"\nusername = \"trader\"\npassword = \"hunter2\"\n");
    // Starting from a parsed file means save receives a Config whose username and password were
    // read in.
    auto loaded = parse_config(read_file(target));
    ASSERT_TRUE(loaded.has_value());
    ASSERT_TRUE(loaded->save(target.string()).has_value());
    std::string text = read_file(target);
    EXPECT_THAT(text, Not(HasSubstr("trader")));
    EXPECT_THAT(text, Not(HasSubstr("hunter2")));
    Config reread = read_back(target);
    EXPECT_EQ(reread.broker.username, std::nullopt);
    EXPECT_EQ(reread.broker.password, std::nullopt);
    EXPECT_EQ(reread.broker.base_url, "u");
}

TEST(ConfigSave, ParentThatIsAFileCannotBeCreated) {
    TempDir dir;
    write_file(dir / "file", "x");
    // `file` is a regular file, so `file/sub` cannot be made; the message names the target's
    // parent folder and ends with a system reason the test does not pin down.
    fs::path target = dir / "file/sub/config.toml";
    auto saved = sample_config().save(target.string());
    ASSERT_FALSE(saved.has_value());
    EXPECT_THAT(saved.error().text(),
                StartsWith("Failed to create config directory " + (dir / "file/sub").string() + ": "));
}

TEST(ConfigSave, SerializationFailureIsReportedAndNothingIsWritten) {
    TempDir dir;
    fs::path target = dir / "config.toml";
    Config config = sample_config();
    // This byte is not valid UTF-8, so serialisation fails, and the exists check shows it fails
    // before any file is created.
    config.broker.base_url = "\xff";
    auto saved = config.save(target.string());
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().text(), "Failed to serialize config: invalid UTF-8 in the value of `broker.base_url`");
    EXPECT_FALSE(fs::exists(target));
}

TEST(ConfigSave, TargetThatIsADirectoryFailsWithoutLeftovers) {
    TempDir dir;
    // A directory holding the target's name makes the final write fail with the system's text for
    // EISDIR.
    fs::create_directory(dir / "config.toml");
    auto saved = sample_config().save((dir / "config.toml").string());
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().text(), "Failed to write " + (dir / "config.toml").string() + ": Is a directory");
    EXPECT_THAT(other_files(dir.path(), "config.toml"), ::testing::IsEmpty());
}

// Lowers the file size limit for this process (with SIGXFSZ ignored, so that
// a write past the limit fails with EFBIG instead of killing the process).
class ScopedFileSizeLimit {
public:
    // The old limit and handler are kept first so the destructor can restore both; only the soft
    // limit is lowered, and the hard limit stays as it was.
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_limit_);
        old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = old_limit_;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
    // The limit is restored before the handler, so SIGXFSZ stays ignored for as long as the
    // lowered limit is in force.
    ~ScopedFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_limit_);
        ::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_limit_{};
    sighandler_t old_handler_{};
};

TEST(ConfigSave, FailedWriteKeepsTheOldFileWhole) {
    TempDir dir;
    fs::path target = dir / "config.toml";
    const std::string old_text = "[broker]\nbase_url = \"old\"\n";
    write_file(target, old_text);
    // Declared outside the block so the result outlives the limit, which is lifted before any file
    // is read.
    model::Result<void> saved;
    {
        // Eight bytes is less than any serialised sample_config, so writing the new text goes past
        // the limit and the write fails with EFBIG.
        ScopedFileSizeLimit limit(8);
        saved = sample_config().save(target.string());
    }
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().text(), "Failed to write " + target.string() + ": File too large");
    // The old text is intact, so save did not truncate or overwrite the target before its write
    // succeeded.
    EXPECT_EQ(read_file(target), old_text);
    EXPECT_THAT(other_files(dir.path(), "config.toml"), ::testing::IsEmpty());
}

// The saved file holds the whole configuration: it is owner-only whether it
// is new or replaces a file that others could read, and the folders the save
// makes for it are too; a folder that was already there keeps its mode.
TEST(ConfigSave, TheSavedFileIsOwnerOnlyAndSoAreTheFoldersItMakes) {
    struct Case {
        const char* name;
        std::optional<mode_t> old_mode;  // the file replaced, if any
        mode_t umask;
    };
    // Umasks from 0 to 077 and earlier modes from 0644 to 0600 must all end in a 0600 file, so the
    // mode cannot come from either of them.
    const Case cases[] = {
        {"new file, usual umask", std::nullopt, 022},
        {"new file, open umask", std::nullopt, 0},
        {"replaces a world-readable file", 0644, 022},
        {"replaces a group-readable file", 0640, 027},
        {"replaces an owner-only file", 0600, 077},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        TempDir dir;
        fs::create_directory(dir / "home");
        // home is set to 0755 and checked afterwards, showing that a folder that already exists
        // keeps its mode.
        ASSERT_EQ(::chmod((dir / "home").c_str(), 0755), 0);
        const fs::path target = dir / "home/.config/kelvaro/config.toml";
        if (test_case.old_mode) {
            // With an earlier file its folders exist beforehand, so only the cases without one
            // check the 0700 modes of .config and kelvaro.
            fs::create_directories(target.parent_path());
            write_file(target, "old");
            ASSERT_EQ(::chmod(target.c_str(), *test_case.old_mode), 0);
        }
        model::Result<void> saved;
        {
            const test_support::ScopedUmask mask(test_case.umask);
            saved = sample_config().save(target.string());
        }
        ASSERT_TRUE(saved.has_value()) << saved.error().text();
        EXPECT_EQ(test_support::file_mode(target), 0600);
        EXPECT_EQ(read_back(target), sample_config());
        EXPECT_EQ(test_support::file_mode(dir / "home"), 0755);
        if (!test_case.old_mode) {
            EXPECT_EQ(test_support::file_mode(dir / "home/.config"), 0700);
            EXPECT_EQ(test_support::file_mode(dir / "home/.config/kelvaro"), 0700);
        }
    }
}

TEST(ConfigSave, SymbolicLinkStaysAndItsTargetIsReplaced) {
    TempDir dir;
    fs::create_directory(dir / "dotfiles");
    write_file(dir / "dotfiles/kelvaro.toml", "old");
    fs::create_symlink("dotfiles/kelvaro.toml", dir / "config.toml");
    ASSERT_TRUE(sample_config().save((dir / "config.toml").string()).has_value());
    // The link remains a link, so save wrote through to the file it names instead of putting a
    // regular file in its place.
    EXPECT_TRUE(fs::is_symlink(dir / "config.toml"));
    EXPECT_EQ(read_back(dir / "dotfiles/kelvaro.toml"), sample_config());
}

}  // namespace
}  // namespace kelvaro::config
