// The namespace that the device and mount cases run in: inside, its /dev may
// be damaged and file systems mounted; outside, after those cases and the
// headless driver's own device and full-disk cases have run, the machine's
// /dev/null is still the null device and its mount table is as it was.
#include "sandbox.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string slurp(const char* path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Inside: everything a driver gone wrong could do to /dev and the mounts.
TEST(Sandbox, DamageStaysInside)
{
    VEXA_OWN_NAMESPACE({.scratchBytes = 1 << 20});
    ASSERT_TRUE(sandbox::isolated());
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 && minor(st.st_rdev) == 3) << "a /dev/null to use";
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0) << std::strerror(errno);
    EXPECT_EQ(write(full, "x", 1), -1);
    EXPECT_EQ(errno, ENOSPC);
    close(full);

    // /dev/null and /dev/stdout replaced by files, as a driver that renamed
    // its output over them would. (In a user namespace /dev/null is a bind
    // mount of the machine's node, which cannot be renamed over: EBUSY.)
    const std::string scratch = sandbox::scratchDir();
    ASSERT_FALSE(scratch.empty());
    for (const char* node : {"/dev/null", "/dev/stdout"}) {
        std::ofstream("/dev/vexa-picture") << "not a device";
        if (rename("/dev/vexa-picture", node) != 0) {
            EXPECT_EQ(errno, EBUSY) << node << ": " << std::strerror(errno);
            continue;
        }
        ASSERT_EQ(lstat(node, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << node << ": the damage was done here";
    }
    // A mount of its own, on the scratch file system.
    const std::string inner = scratch + "/inner";
    ASSERT_EQ(mkdir(inner.c_str(), 0755), 0);
    ASSERT_EQ(mount("vexa-inner", inner.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
    EXPECT_NE(slurp("/proc/self/mountinfo").find("vexa-inner"), std::string::npos);
}

// Runs program with one --gtest_filter; its exit status, and whether it
// skipped (gtest says so in its output, which goes to this test's).
int runFiltered(const std::string& program, const std::string& filter, bool& skipped)
{
    std::string cmd = "'" + program + "' --gtest_filter='" + filter + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    std::string text;
    char buf[4096];
    for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, p)) > 0;)
        text.append(buf, got);
    int status = pclose(p);
    std::printf("%s", text.c_str());
    skipped = text.find("[  SKIPPED ]") != std::string::npos;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Sandbox, TheMachineIsUntouched)
{
    struct stat before;
    ASSERT_EQ(stat("/dev/null", &before), 0);
    ASSERT_TRUE(S_ISCHR(before.st_mode) && major(before.st_rdev) == 1 && minor(before.st_rdev) == 3)
        << "the machine's /dev/null is not the null device before the test";
    const std::string mounts = slurp("/proc/self/mountinfo");
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;

    // Their files apart from those of ctest's own run of the same cases.
    const std::string apart = std::filesystem::current_path().string() + "/untouched-" + std::to_string(getpid());
    setenv("VEXA_SHOT_OUT_DIR", apart.c_str(), 1);
    bool skipped[2];
    EXPECT_EQ(runFiltered(self, "Sandbox.DamageStaysInside", skipped[0]), 0);
    EXPECT_EQ(runFiltered(DRVSHOT_TEST, "ShotBadInput.Devices:ShotBadInput.FullDiskLeavesNothing", skipped[1]), 0);

    char link[64] = {};
    EXPECT_GT(readlink("/dev/stdout", link, sizeof link - 1), 0) << "the machine's /dev/stdout is no longer a link";
    struct stat after;
    ASSERT_EQ(lstat("/dev/null", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode) && major(after.st_rdev) == 1 && minor(after.st_rdev) == 3)
        << "the machine's /dev/null is no longer the null device";
    EXPECT_EQ(after.st_ino, before.st_ino) << "the machine's /dev/null was replaced";
    EXPECT_EQ(slurp("/proc/self/mountinfo"), mounts) << "the machine's mount table changed";
    std::filesystem::remove_all(apart);
    if (skipped[0] || skipped[1])
        GTEST_SKIP() << "the cases skipped (no namespace of their own here; their reason is above)";
}

} // namespace
