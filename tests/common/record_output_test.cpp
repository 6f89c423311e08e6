// Where the X11 window's recorder (drivers/x11/x11record.h, which writes by
// the common output rules) puts its GIF, run in a mount namespace of the
// test's own with a /dev of its own: a device and a FIFO are written
// through and never replaced, a link is followed, an old file keeps its
// mode, and every failure (a full device or disk, a directory, a missing
// directory) is said, remembered, and leaves nothing behind.
#include "x11record.h"

#include "sandbox.h"
#include "shot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int w = 16, h = 8;

struct Said {
    bool started;
    std::string err; // what the recorder said on standard error
};

// Records three frames of different colours to path (each pixel of frame k
// the colour k * 0x010203 + (i * 7919) % 0x1000000, so a frame takes room).
Said record(const std::string& path)
{
    testing::internal::CaptureStderr();
    std::vector<int> px(w * h);
    const bool started = vxd_recordStart("probe", path.c_str(), w, h, 0);
    for (int k = 0; k < 3 && started; ++k) {
        for (int i = 0; i < w * h; ++i)
            px[std::size_t(i)] = (k * 0x010203 + i * 7919) & 0xFFFFFF;
        vxd_recordFrame(px.data(), (long long)k * 20'000'000);
    }
    vxd_recordStop(60'000'000);
    return {started, testing::internal::GetCapturedStderr()};
}

std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::set<std::string> names(const std::string& dir)
{
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        out.insert(e.path().filename().string());
    return out;
}

void expectGif(const std::string& bytes, const std::string& what)
{
    shot::Recording r;
    EXPECT_EQ(shot::readGifData(bytes, r), "") << what;
    EXPECT_EQ(r.frames.size(), 3u) << what;
}

TEST(RecordOutput, DevicesAreWrittenThroughAndNeverReplaced)
{
    VEXA_OWN_NAMESPACE();
    struct stat before, after;
    ASSERT_EQ(stat("/dev/null", &before), 0);
    Said s = record("/dev/null");
    EXPECT_TRUE(s.started);
    EXPECT_NE(s.err.find("probe: recorded 3 frames to /dev/null\n"), std::string::npos) << s.err;
    ASSERT_EQ(lstat("/dev/null", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode)) << "/dev/null was replaced";
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_FALSE(vxd_recordFailed());

    // A full device: said, remembered, and still the device.
    ASSERT_EQ(stat("/dev/full", &before), 0);
    s = record("/dev/full");
    EXPECT_NE(s.err.find("probe: cannot record to /dev/full: No space left on device\n"), std::string::npos)
        << s.err;
    EXPECT_EQ(s.err.find("recorded"), std::string::npos) << s.err;
    EXPECT_TRUE(vxd_recordFailed());
    ASSERT_EQ(lstat("/dev/full", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode) && after.st_ino == before.st_ino) << "/dev/full was replaced";
    EXPECT_EQ(names("/dev").count(".full.XXXXXX"), 0u);
    for (const std::string& n : names("/dev"))
        EXPECT_EQ(n.find(".null."), std::string::npos) << "a temporary left in /dev: " << n;
}

TEST(RecordOutput, FifoWithAReaderGetsTheWholeGif)
{
    VEXA_OWN_NAMESPACE({.scratchBytes = 1 << 20});
    const std::string fifo = sandbox::scratchDir() + "/pipe.gif";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    std::string got;
    std::thread reader([&] { got = slurp(fifo); });
    const Said s = record(fifo);
    // Should nothing have been written through, the reader's open still
    // waits: a writer of our own that closes at once ends it.
    if (int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0)
        close(fd);
    reader.join();
    EXPECT_NE(s.err.find("recorded 3 frames"), std::string::npos) << s.err;
    expectGif(got, "what the reader got");
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
    EXPECT_EQ(names(sandbox::scratchDir()), std::set<std::string>{"pipe.gif"});
}

TEST(RecordOutput, LinksFollowedAndModesKept)
{
    VEXA_OWN_NAMESPACE({.scratchBytes = 1 << 20});
    const std::string dir = sandbox::scratchDir();
    const std::string file = dir + "/kept.gif", link = dir + "/link.gif";
    { std::ofstream(file) << "old"; }
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    ASSERT_EQ(symlink("kept.gif", link.c_str()), 0);
    Said s = record(link);
    EXPECT_NE(s.err.find("recorded 3 frames to " + link), std::string::npos) << s.err;
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "the mode was not kept";
    expectGif(slurp(file), "the link's target");
    // A new name gets what the umask allows.
    const mode_t old = umask(027);
    s = record(dir + "/new.gif");
    umask(old);
    ASSERT_EQ(stat((dir + "/new.gif").c_str(), &st), 0) << s.err;
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(names(dir), (std::set<std::string>{"kept.gif", "link.gif", "new.gif"}));
    EXPECT_FALSE(vxd_recordFailed());
}

TEST(RecordOutput, FailuresAreSaidAndLeaveNothing)
{
    VEXA_OWN_NAMESPACE({.scratchBytes = 16 << 10});
    const std::string dir = sandbox::scratchDir();
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
    // 251 bytes: the name fits, though ".NAME.XXXXXX" would not; 256: too long.
    const std::string longest(251, 'n'), tooLong(256, 'n');
    struct Case {
        std::string path;
        std::string said; // after "probe: cannot record to PATH: "
    } cases[] = {
        {dir + "/sub", "it is a directory"},
        {dir + "/none/x.gif", "No such file or directory"},
        {dir + "/" + tooLong + ".gif", "File name too long"},
    };
    for (const Case& c : cases) {
        const Said s = record(c.path);
        EXPECT_NE(s.err.find("probe: cannot record to " + c.path + ": " + c.said + "\n"), std::string::npos)
            << c.path << ": " << s.err;
        EXPECT_EQ(s.err.find("recorded"), std::string::npos) << s.err;
        EXPECT_EQ(names(dir), std::set<std::string>{"sub"}) << c.path;
    }
    EXPECT_TRUE(vxd_recordFailed());
    EXPECT_TRUE(names(dir + "/sub").empty());

    const Said s = record(dir + "/" + longest + ".gif");
    EXPECT_NE(s.err.find("recorded 3 frames"), std::string::npos) << s.err;
    expectGif(slurp(dir + "/" + longest + ".gif"), "the longest name");
    std::filesystem::remove(dir + "/" + longest + ".gif");

    // A disk that fills up while it records: said, and nothing is left.
    { std::ofstream(dir + "/filler") << std::string(12 << 10, 'x'); }
    testing::internal::CaptureStderr();
    std::vector<int> px(256 * 256);
    ASSERT_TRUE(vxd_recordStart("probe", (dir + "/full.gif").c_str(), 256, 256, 0));
    for (int k = 0; k < 4; ++k) {
        for (std::size_t i = 0; i < px.size(); ++i)
            px[i] = int((i * 2654435761u + unsigned(k) * 40503u) & 0xFFFFFF);
        vxd_recordFrame(px.data(), (long long)k * 20'000'000);
    }
    vxd_recordStop(100'000'000);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot record to " + dir + "/full.gif: No space left on device"), std::string::npos) << err;
    EXPECT_EQ(names(dir), (std::set<std::string>{"filler", "sub"}));
}

} // namespace
