// Where an X11 window's recording (VEXA_RECORD) goes: written through a
// device or a FIFO as the headless driver writes its outputs, never a file
// renamed over them. Run in a mount namespace with a /dev of its own
// (sandbox.h), so that a driver gone wrong damages only that, under a
// private Xvfb started inside it.
// GoogleTest before Xlib (xharness.h), whose None is a macro.
#include <gtest/gtest.h>

#include "sandbox.h"
#include "xharness.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

constexpr double startSeconds = 60; // a program's window, on a loaded machine
constexpr double endSeconds = 30;   // a program to end

// Runs the probe's picture, 160x20 (its GIF fits a pipe's buffer), recording
// to path, until its window is closed; its standard error, and its exit
// status in code.
std::string recordTo(const xh::Server& server, const std::string& path, int& code)
{
    xh::Proc p;
    xh::ProcOptions o;
    o.env = {xh::displayEnv(server), "VEXA_SCALE=1", "PROBE=picture", "PROBE_SIZE=160x20", "VEXA_RECORD=" + path};
    std::string why;
    EXPECT_TRUE(xh::start(p, {X11_PROBE}, o, why)) << why;
    const Window win = xh::waitWindow(server.dpy, "x11_probe", startSeconds, why);
    EXPECT_NE(win, 0u) << why << "; the program " << xh::describe(p);
    EXPECT_TRUE(xh::waitOutput(p, [](const xh::Proc& q) { return q.out.find("drawn") != std::string::npos; },
                               endSeconds))
        << xh::describe(p);
    if (win)
        xh::sendDelete(server.dpy, win);
    EXPECT_TRUE(xh::waitExit(p, endSeconds)) << xh::describe(p);
    code = p.code;
    const std::string err = p.err;
    xh::stop(p);
    return err;
}

// The names in /dev beginning with prefix: what a temporary file beside the
// device would leave.
std::string leftBeside(const char* prefix)
{
    std::string names;
    if (DIR* d = opendir("/dev")) {
        while (const dirent* e = readdir(d))
            if (std::strncmp(e->d_name, prefix, std::strlen(prefix)) == 0 && std::strcmp(e->d_name, prefix) != 0)
                names += std::string(e->d_name) + " ";
        closedir(d);
    }
    return names;
}

TEST(X11RecordOutput, devicesAndFifosAreWrittenThrough)
{
    VEXA_OWN_NAMESPACE({.scratchBytes = 1 << 20});
    ASSERT_TRUE(sandbox::isolated());
    xh::Server server;
    std::string why;
    ASSERT_TRUE(xh::startXvfb(server, why)) << why;

    {
        SCOPED_TRACE("VEXA_RECORD=/dev/null");
        int code = -1;
        const std::string err = recordTo(server, "/dev/null", code);
        EXPECT_EQ(code, 0) << err;
        EXPECT_EQ(err.find("cannot"), std::string::npos) << err;
        EXPECT_EQ(err.find("failed"), std::string::npos) << err;
        EXPECT_NE(err.find("recorded"), std::string::npos) << err;
        struct stat st;
        ASSERT_EQ(lstat("/dev/null", &st), 0) << std::strerror(errno);
        EXPECT_TRUE(S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 && minor(st.st_rdev) == 3)
            << "/dev/null is no longer the null device";
        EXPECT_EQ(leftBeside("null"), "");
    }
    {
        SCOPED_TRACE("VEXA_RECORD=a FIFO with a reader");
        const std::string fifo = sandbox::scratchDir() + "/picture.gif";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
        // Open before the program, so that its open for writing finds a
        // reader; what it writes waits in the pipe until the end.
        const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        int code = -1;
        const std::string err = recordTo(server, fifo, code);
        EXPECT_EQ(code, 0) << err;
        std::string gif;
        char buf[4096];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
            gif.append(buf, std::size_t(n));
        close(fd);
        EXPECT_EQ(gif.substr(0, 6), "GIF89a") << "the reader got " << gif.size() << " bytes; " << err;
        EXPECT_EQ(gif.empty() ? 0 : gif.back(), ';') << "no GIF trailer";
        struct stat st;
        ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
    }
    xh::stopXvfb(server);
}

} // namespace
