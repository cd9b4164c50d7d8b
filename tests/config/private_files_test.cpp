/*
 * Tests for the private-file helpers. Missing folders must be made with mode 0700 and missing
 * files with 0600, while an existing entry keeps its mode and contents. Failures must come back as
 * errors whose text is the system's message, such as "Not a directory". Each test runs in its own
 * TempDir, and the mode tests set umask 022, so a mode the code did not narrow would show up as
 * 0755 or 0644.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "config/private_files.hpp"
#include "config/test_support.hpp"

namespace kelvaro::config {
namespace {

namespace fs = std::filesystem;
using test_support::file_mode;
using test_support::read_file;
using test_support::ScopedUmask;
using test_support::TempDir;
using test_support::write_file;

TEST(PrivateDirectories, NewFoldersAre0700AndExistingOnesKeepTheirMode) {
    const TempDir dir;
    const ScopedUmask usual(022);
    fs::create_directory(dir / "shared");
    ASSERT_EQ(::chmod((dir / "shared").c_str(), 0755), 0);

    // The trailing slash is accepted. Both missing levels, a and b, get 0700, and the existing
    // shared keeps the 0755 set above.
    ASSERT_TRUE(create_private_directories(dir / "shared/a/b/").has_value());

    EXPECT_EQ(file_mode(dir / "shared"), 0755);
    EXPECT_EQ(file_mode(dir / "shared/a"), 0700);
    EXPECT_EQ(file_mode(dir / "shared/a/b"), 0700);
    // Asking again for folders that exist is no error and changes nothing.
    ASSERT_EQ(::chmod((dir / "shared/a").c_str(), 0750), 0);
    ASSERT_TRUE(create_private_directories(dir / "shared/a/b").has_value());
    EXPECT_EQ(file_mode(dir / "shared/a"), 0750);
}

TEST(PrivateDirectories, AFileInTheWayIsNotADirectory) {
    const TempDir dir;
    write_file(dir / "file", "x");
    // One path is the file itself and the other needs the file to be a folder. Both must fail, and
    // the final check shows the file was neither replaced nor rewritten.
    for (const fs::path& wanted : {dir / "file", dir / "file/sub"}) {
        SCOPED_TRACE(wanted.string());
        auto made = create_private_directories(wanted);
        ASSERT_FALSE(made.has_value());
        EXPECT_EQ(made.error().text(), "Not a directory");
    }
    EXPECT_EQ(read_file(dir / "file"), "x");
}

TEST(PrivateFiles, ANewFileIs0600AndAnExistingOneKeepsItsModeAndContents) {
    const TempDir dir;
    const ScopedUmask usual(022);
    write_file(dir / "existing", "kept\n");
    ASSERT_EQ(::chmod((dir / "existing").c_str(), 0644), 0);

    // Opening with O_APPEND lets the write below land after the old contents, which shows the open
    // did not truncate the existing file.
    auto fresh = open_private_file(dir / "fresh", O_WRONLY | O_APPEND);
    auto existing = open_private_file(dir / "existing", O_WRONLY | O_APPEND);
    ASSERT_TRUE(fresh.has_value());
    ASSERT_TRUE(existing.has_value());
    ASSERT_EQ(::write(existing->get(), "more\n", 5), 5);

    EXPECT_EQ(file_mode(dir / "fresh"), 0600);
    EXPECT_EQ(file_mode(dir / "existing"), 0644);
    EXPECT_EQ(read_file(dir / "existing"), "kept\nmore\n");

    // Only the file is created, never a missing parent, so the open fails with ENOENT's text.
    auto in_missing_folder = open_private_file(dir / "missing/file", O_WRONLY);
    ASSERT_FALSE(in_missing_folder.has_value());
    EXPECT_EQ(in_missing_folder.error().text(), "No such file or directory");
}

TEST(PrivateFiles, CreatedIfMissingLeavesWhateverIsThereAlone) {
    const TempDir dir;
    const ScopedUmask usual(022);
    write_file(dir / "existing", "data");
    ASSERT_EQ(::chmod((dir / "existing").c_str(), 0640), 0);
    fs::create_directory(dir / "folder");
    // The link points at a target that does not exist. Creating the file through it would make
    // "nowhere", which the checks below rule out.
    fs::create_symlink("nowhere", dir / "dangling");

    // Every kind of existing entry, including a folder and a dangling link, counts as success and
    // is left as found.
    for (const char* name : {"fresh", "existing", "folder", "dangling"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(create_private_file_if_missing(dir / name).has_value());
    }
    EXPECT_EQ(file_mode(dir / "fresh"), 0600);
    EXPECT_EQ(read_file(dir / "fresh"), "");
    EXPECT_EQ(file_mode(dir / "existing"), 0640);
    EXPECT_EQ(read_file(dir / "existing"), "data");
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
    EXPECT_FALSE(fs::exists(dir / "nowhere"));

    auto refused = create_private_file_if_missing(dir / "missing/file");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), "No such file or directory");
}

}  // namespace
}  // namespace kelvaro::config
