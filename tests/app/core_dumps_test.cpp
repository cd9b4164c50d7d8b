// The start-up step that keeps secrets out of core files, run in a child
// process (it changes the whole process for good).

#include <gtest/gtest.h>

#include <string>

#include "support/subprocess.hpp"
#include "support/test_paths.hpp"

namespace kelvaro::app {
namespace {

std::string core_dump_probe_path() { return test::probe_dir() + "/core_dump_probe"; }

TEST(CoreDumps, TheStartUpStepMakesTheProcessNotDumpableWithoutCoreFiles) {
    const auto result = test::run_process({core_dump_probe_path()}, {});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");  // no warning: both steps took effect
    const auto before_end = result.out.find('\n');
    ASSERT_NE(before_end, std::string::npos) << result.out;
    // A new process is dumpable: the change below is the step's own doing.
    EXPECT_TRUE(result.out.substr(0, before_end).starts_with("before dumpable=1 core=")) << result.out;
    EXPECT_EQ(result.out.substr(before_end + 1), "after dumpable=0 core=0/0\n");
}

}  // namespace
}  // namespace kelvaro::app
