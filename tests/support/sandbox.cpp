// The test run again in a mount namespace of its own (sandbox.h). The child
// is made with fork, given its namespace and its /dev between fork and exec
// (the test process is single-threaded there), and runs the same test binary
// on the one test; a pipe brings back why it could not be set up, or why the
// test skipped inside.
#include "sandbox.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

namespace sandbox {
namespace {

// What the parent tells the child, in its environment.
constexpr const char* testVar = "VEXA_SANDBOX_TEST";       // the test the child runs
constexpr const char* outerVar = "VEXA_SANDBOX_OUTER_NS";  // the parent's mount namespace
constexpr const char* fdVar = "VEXA_SANDBOX_FD";           // where the child reports a skip
constexpr const char* scratchVar = "VEXA_SANDBOX_SCRATCH"; // the scratch tmpfs

// The source name the private /dev is mounted with, as mountinfo shows it.
constexpr const char* devSource = "vexa-dev";
// Where the scratch tmpfs is mounted in the child.
constexpr const char* scratchPath = "/dev/scratch";

std::string currentTest()
{
    const auto* t = testing::UnitTest::GetInstance()->current_test_info();
    return std::string(t->test_suite_name()) + "." + t->name();
}

std::string mountNamespace()
{
    char buf[64];
    ssize_t n = readlink("/proc/self/ns/mnt", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, std::size_t(n)) : "";
}

// The nodes of the private /dev: name, major, minor.
struct Node {
    const char* name;
    unsigned major, minor;
};
constexpr Node nodes[] = {{"null", 1, 3}, {"zero", 1, 5}, {"full", 1, 7}, {"random", 1, 8}, {"urandom", 1, 9}};
constexpr const char* links[][2] = {
    {"stdin", "/proc/self/fd/0"}, {"stdout", "/proc/self/fd/1"}, {"stderr", "/proc/self/fd/2"}, {"fd", "/proc/self/fd"}};

// In the child, before exec: reports what failed and ends the child.
[[noreturn]] void setupFailed(int fd, const std::string& what)
{
    std::string line = "setup: " + what + ": " + std::strerror(errno) + "\n";
    ssize_t written = write(fd, line.data(), line.size());
    (void)written;
    _exit(127);
}

bool writeText(const char* path, const std::string& text)
{
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    return ok;
}

// A mount namespace of its own: directly as root, else inside a user
// namespace of its own where the caller is root (an unmapped or non-zero id
// would lose the namespace's capabilities at exec, and with them mount).
void unshareMounts(int report, bool& userNamespace)
{
    userNamespace = false;
    if (unshare(CLONE_NEWNS) == 0)
        return;
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        setupFailed(report, "no mount namespace of its own (unshare)");
    userNamespace = true;
    if (!writeText("/proc/self/setgroups", "deny") ||
        !writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        setupFailed(report, "cannot map the ids of a user namespace");
}

// The child's own /dev over the machine's. In a user namespace the machine's
// nodes are bind-mounted onto files of it (opened first, while still seen).
void privateDev(int report, bool userNamespace)
{
    int host[std::size(nodes)];
    if (userNamespace)
        for (std::size_t i = 0; i < std::size(nodes); ++i)
            if ((host[i] = open((std::string("/dev/") + nodes[i].name).c_str(), O_PATH | O_CLOEXEC)) < 0)
                setupFailed(report, std::string("cannot open /dev/") + nodes[i].name);
    if (mount(devSource, "/dev", "tmpfs", MS_NOSUID | MS_NOEXEC, "size=1m,mode=755") != 0)
        setupFailed(report, "cannot mount a tmpfs on /dev");
    for (std::size_t i = 0; i < std::size(nodes); ++i) {
        std::string path = std::string("/dev/") + nodes[i].name;
        if (!userNamespace) {
            if (mknod(path.c_str(), S_IFCHR | 0666, makedev(nodes[i].major, nodes[i].minor)) != 0)
                setupFailed(report, "cannot make " + path);
            chmod(path.c_str(), 0666); // past the umask
            continue;
        }
        int f = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
        if (f < 0)
            setupFailed(report, "cannot make " + path);
        close(f);
        std::string from = "/proc/self/fd/" + std::to_string(host[i]);
        if (mount(from.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
            setupFailed(report, "cannot bind " + path);
        close(host[i]);
    }
    for (const auto& l : links)
        if (symlink(l[1], (std::string("/dev/") + l[0]).c_str()) != 0)
            setupFailed(report, std::string("cannot link /dev/") + l[0]);
    if (mkdir("/dev/shm", 01777) != 0 || chmod("/dev/shm", 01777) != 0)
        setupFailed(report, "cannot make /dev/shm");
}

// Inside: a skip of the test goes back to the parent, which skips too.
class SkipReporter : public testing::EmptyTestEventListener {
public:
    explicit SkipReporter(int fd) : fd_(fd) {}
    void OnTestPartResult(const testing::TestPartResult& r) override
    {
        if (!r.skipped())
            return;
        std::string line = std::string("skip: ") + r.message() + "\n";
        ssize_t written = write(fd_, line.data(), line.size());
        (void)written;
    }

private:
    int fd_;
};

Entry inside()
{
    Entry e;
    e.inside = true;
    if (const char* fd = std::getenv(fdVar))
        testing::UnitTest::GetInstance()->listeners().Append(new SkipReporter(std::atoi(fd)));
    // The body runs only where the namespace is what it should be.
    if (!isolated()) {
        ADD_FAILURE() << "the child is not in a namespace and /dev of its own; the body is not run";
        e.inside = false;
    }
    return e;
}

Entry outside(const Options& options)
{
    Entry e;
    const std::string test = currentTest();
    // The scratch tmpfs goes on the child's own /dev, so that it is mounted
    // on nothing of the machine's.
    const std::string scratch = options.scratchBytes ? scratchPath : "";
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) {
        ADD_FAILURE() << "cannot find the test's own program: " << std::strerror(errno);
        return e;
    }
    exe[n] = 0;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return e;
    }
    // What the child needs, made before fork.
    const std::string filter = "--gtest_filter=" + test, outer = mountNamespace(),
                      fd = std::to_string(pipeFds[1]), size = "size=" + std::to_string(options.scratchBytes);
    std::cout.flush();
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return e;
    }
    if (pid == 0) {
        close(pipeFds[0]);
        bool userNamespace;
        unshareMounts(pipeFds[1], userNamespace);
        // Nothing mounted here may reach the machine's table: every mount
        // is made private, where / is a mount point (in a chroot it is
        // not), and /dev, over which the child's own /dev goes, and on that
        // the scratch tmpfs, in any case.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 && errno != EINVAL)
            setupFailed(pipeFds[1], "cannot make the mounts private");
        if (mount(nullptr, "/dev", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            setupFailed(pipeFds[1], "cannot make /dev private (is it a mount point?)");
        privateDev(pipeFds[1], userNamespace);
        if (options.scratchBytes &&
            (mkdir(scratchPath, 0755) != 0 ||
             mount("vexa-scratch", scratchPath, "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) != 0))
            setupFailed(pipeFds[1], "cannot mount a scratch tmpfs");
        if (setenv(testVar, test.c_str(), 1) != 0 || setenv(outerVar, outer.c_str(), 1) != 0 ||
            setenv(fdVar, fd.c_str(), 1) != 0 || setenv(scratchVar, scratch.c_str(), 1) != 0)
            setupFailed(pipeFds[1], "setenv");
        execl(exe, exe, filter.c_str(), static_cast<char*>(nullptr));
        setupFailed(pipeFds[1], std::string("cannot run ") + exe);
    }
    close(pipeFds[1]);
    std::string said;
    char buf[4096];
    for (ssize_t got; (got = read(pipeFds[0], buf, sizeof buf)) != 0;)
        if (got > 0)
            said.append(buf, std::size_t(got));
        else if (errno != EINTR)
            break;
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (said.rfind("setup: ", 0) == 0) {
        e.skip = "no mount namespace of its own for this test here (" + said.substr(7, said.size() - 8) +
                 "); it points outputs at devices or mounts, so it runs only there";
        return e;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "in its own namespace the test failed ("
                      << (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                            : "signal " + std::to_string(WTERMSIG(status)))
                      << "; its output is above)";
        return e;
    }
    if (said.rfind("skip: ", 0) == 0)
        e.skip = said.substr(6, said.find('\n') - 6);
    return e;
}

} // namespace

Entry enter(const Options& options)
{
    const char* test = std::getenv(testVar);
    if (test && test == currentTest())
        return inside();
    return outside(options);
}

std::string scratchDir()
{
    const char* s = std::getenv(scratchVar);
    return s && std::getenv(testVar) ? s : "";
}

bool isolated()
{
    const char* outer = std::getenv(outerVar);
    if (!std::getenv(testVar) || !outer || mountNamespace() == outer || mountNamespace().empty())
        return false;
    // The mount now on /dev (the last one listed there): fields 5 (mount
    // point), then after " - " the type and the source.
    std::ifstream info("/proc/self/mountinfo");
    std::string line, type, source;
    while (std::getline(info, line)) {
        std::istringstream f(line);
        std::string id, parent, dev, root, point;
        f >> id >> parent >> dev >> root >> point;
        if (point != "/dev")
            continue;
        std::size_t dash = line.find(" - ");
        if (dash == std::string::npos)
            continue;
        std::istringstream tail(line.substr(dash + 3));
        tail >> type >> source;
    }
    return type == "tmpfs" && source == devSource;
}

} // namespace sandbox
