// The headless driver's output files: written so that a run never damages
// anything, whatever it is given and however it ends.
//
// A regular file, or a name that does not exist yet, is written under a
// temporary name in the same directory, made durable and renamed over the
// name only when the whole run has succeeded, keeping the old file's
// permissions. A symbolic link is followed and the file it leads to replaced
// in that file's own directory. Anything else that exists, a device, a FIFO,
// a terminal or one of the process's own descriptors (/dev/stdout), is never
// replaced: the output is collected in an anonymous temporary file and copied
// through at the end. A signal that ends the process first removes the
// temporary names, which are prepared before any file is created.
#include "drvshot.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr long procMagic = 0x9fa0;     // procfs, where /dev/stdout leads
constexpr int maxLinks = 40;           // symbolic links followed, as the kernel does
constexpr int maxTemps = 8;            // temporary files at once: more than the outputs
const int endSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};

// The temporary names a signal removes. Changed only with the signals
// blocked, so the handler never sees one half set.
const char* temps[maxTemps];

// errno as a message; "out of memory" says more than ENOMEM's text.
std::string cause(int err)
{
    return err == ENOMEM ? "out of memory" : std::strerror(err);
}

// Blocks the ending signals while a temporary name is created, renamed or
// removed; unblock() puts back the mask that block() returned.
sigset_t block()
{
    sigset_t s, old;
    sigemptyset(&s);
    for (int sig : endSignals)
        sigaddset(&s, sig);
    sigprocmask(SIG_BLOCK, &s, &old);
    return old;
}

void unblock(const sigset_t& old)
{
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

extern "C" void onSignal(int sig)
{
    // Only async-signal-safe calls: unlink, then the default action.
    for (const char* t : temps)
        if (t)
            unlink(t);
    signal(sig, SIG_DFL);
    raise(sig); // delivered when the handler returns
}

std::string dirOf(const std::string& p)
{
    std::size_t s = p.rfind('/');
    return s == std::string::npos ? "." : s == 0 ? "/" : p.substr(0, s);
}

std::string baseOf(const std::string& p)
{
    std::size_t s = p.rfind('/');
    return s == std::string::npos ? p : p.substr(s + 1);
}

// Whether the link p lies on procfs: /proc/self/fd/N (where /dev/stdout and
// /dev/fd/N lead) names a descriptor, not a file that could be replaced.
bool onProc(const std::string& p)
{
    struct statfs fs;
    return statfs(dirOf(p).c_str(), &fs) == 0 && long(fs.f_type) == procMagic;
}

// Writes all of n bytes to fd, or returns false with errno set.
bool writeAll(int fd, const char* p, std::size_t n)
{
    while (n > 0) {
        ssize_t k = write(fd, p, n);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        p += k;
        n -= std::size_t(k);
    }
    return true;
}

} // namespace

void shotFileFail(ShotFile& f, const std::string& why)
{
    if (f.failed)
        return;
    f.failed = true;
    shotFail("cannot write " + std::string(f.path) + ": " + why);
}

void shotSafeDescriptors()
{
    // In order, so that open() returns the lowest free descriptor: fd itself.
    for (int fd = 0; fd < 3; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF)
            open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
}

void shotCatchSignals()
{
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : endSignals)
        sigaddset(&sa.sa_mask, sig);
    for (int sig : endSignals) {
        struct sigaction old {};
        // A signal ignored by whoever started the process stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &sa, nullptr);
    }
}

bool shotResolve(ShotFile& f)
{
    std::string p = f.path;
    for (int links = 0;; ++links) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                shotFileFail(f, cause(errno));
                return false;
            }
            f.exists = false; // a new file; its directory is tried when it is created
            break;
        }
        if (S_ISLNK(st.st_mode) && onProc(p)) {
            if (stat(p.c_str(), &st) != 0) {
                shotFileFail(f, cause(errno));
                return false;
            }
            f.direct = true;
        } else if (S_ISLNK(st.st_mode)) {
            if (links == maxLinks) {
                shotFileFail(f, cause(ELOOP));
                return false;
            }
            std::vector<char> to(std::size_t(PATH_MAX) + 1);
            ssize_t n = readlink(p.c_str(), to.data(), to.size() - 1);
            if (n < 0) {
                shotFileFail(f, cause(errno));
                return false;
            }
            std::string link(to.data(), std::size_t(n));
            p = link[0] == '/' ? link : dirOf(p) + "/" + link;
            continue;
        } else if (S_ISDIR(st.st_mode)) {
            shotFileFail(f, "it is a directory");
            return false;
        } else {
            f.direct = !S_ISREG(st.st_mode);
        }
        f.exists = true;
        f.dev = st.st_dev;
        f.ino = st.st_ino;
        f.mode = st.st_mode & 0777;
        f.uid = st.st_uid;
        f.gid = st.st_gid;
        break;
    }
    f.target = p;
    if (!f.exists) {
        mode_t mask = umask(0);
        umask(mask);
        f.mode = 0666 & ~mask;
    }
    return true;
}

bool shotSameFile(const ShotFile& a, const ShotFile& b)
{
    if (a.exists || b.exists)
        return a.exists && b.exists && a.dev == b.dev && a.ino == b.ino;
    // Two new names: the same when their directories are.
    auto full = [](const ShotFile& f) {
        char* d = realpath(dirOf(f.target).c_str(), nullptr);
        std::string s = d ? std::string(d) + "/" + baseOf(f.target) : f.target;
        std::free(d);
        return s;
    };
    return full(a) == full(b);
}

bool shotCreate(ShotFile& f)
{
    if (f.direct) {
        // Appending, so that /dev/stdout given as >> FILE keeps what is there.
        f.fd = open(f.target.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
        if (f.fd < 0) {
            shotFileFail(f, cause(errno));
            return false;
        }
        f.fp = std::tmpfile();
        if (!f.fp) {
            shotFileFail(f, "no temporary file: " + cause(errno));
            return false;
        }
        return true;
    }
    // ".NAME.XXXXXX" beside it, NAME shortened (never inside a UTF-8
    // character) so that the temporary name fits where the name does.
    std::string dir = dirOf(f.target), base = baseOf(f.target);
    long nameMax = pathconf(dir.c_str(), _PC_NAME_MAX);
    std::size_t keep = std::min(base.size(), std::size_t(nameMax > 8 ? nameMax - 8 : 255 - 8));
    while (keep > 0 && keep < base.size() && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80)
        --keep;
    int slot = 0;
    while (slot < maxTemps && temps[slot])
        ++slot;
    if (slot == maxTemps) {
        shotFileFail(f, "too many outputs");
        return false;
    }
    f.temp = dir + "/." + base.substr(0, keep) + ".XXXXXX";
    sigset_t old = block();
    f.fd = mkostemp(f.temp.data(), O_CLOEXEC);
    int err = errno;
    if (f.fd >= 0) {
        f.slot = slot;
        temps[slot] = f.temp.c_str();
    }
    unblock(old);
    if (f.fd < 0) {
        f.temp.clear();
        shotFileFail(f, cause(err));
        return false;
    }
    if (f.exists && (f.uid != geteuid() || f.gid != getegid()))
        (void)!fchown(f.fd, f.uid, f.gid); // kept when allowed (as root)
    fchmod(f.fd, f.mode);
    f.fp = fdopen(f.fd, "wb");
    if (!f.fp) {
        shotFileFail(f, cause(errno));
        return false;
    }
    return true;
}

bool shotWrite(ShotFile& f, const void* p, std::size_t n)
{
    if (f.failed || !f.fp)
        return false;
    if (std::fwrite(p, 1, n, f.fp) != n) {
        shotFileFail(f, cause(errno));
        return false;
    }
    return true;
}

bool shotSeek(ShotFile& f, long at)
{
    if (f.failed || !f.fp)
        return false;
    if (std::fseek(f.fp, at, SEEK_SET) != 0) {
        shotFileFail(f, cause(errno));
        return false;
    }
    return true;
}

bool shotFlush(ShotFile& f)
{
    if (f.failed || !f.fp)
        return false;
    if (std::fflush(f.fp) != 0 || (!f.direct && fsync(f.fd) != 0)) {
        shotFileFail(f, cause(errno));
        return false;
    }
    return true;
}

void shotCommit(ShotFile& f)
{
    if (f.failed || !f.fp)
        return shotDiscard(f);
    if (f.direct) {
        std::rewind(f.fp);
        std::vector<char> b(1 << 16);
        for (std::size_t n; (n = std::fread(b.data(), 1, b.size(), f.fp)) > 0;)
            if (!writeAll(f.fd, b.data(), n)) {
                shotFileFail(f, cause(errno));
                break;
            }
        if (std::ferror(f.fp))
            shotFileFail(f, "the temporary copy could not be read back");
        return shotDiscard(f);
    }
    std::FILE* fp = f.fp; // closing it closes f.fd
    f.fp = nullptr;
    f.fd = -1;
    if (std::fclose(fp) != 0) {
        shotFileFail(f, cause(errno));
        return shotDiscard(f);
    }
    sigset_t old = block();
    bool renamed = std::rename(f.temp.c_str(), f.target.c_str()) == 0;
    int err = errno;
    if (!renamed)
        unlink(f.temp.c_str());
    temps[f.slot] = nullptr;
    unblock(old);
    f.temp.clear();
    if (!renamed)
        return shotFileFail(f, cause(err));
    // The rename itself made durable: the directory is synced too.
    int dir = open(dirOf(f.target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

void shotDiscard(ShotFile& f)
{
    // A replacement's stream is on f.fd; a direct output's is a copy apart.
    bool fdInStream = f.fp && !f.direct;
    if (f.fp)
        std::fclose(f.fp);
    if (f.fd >= 0 && !fdInStream)
        close(f.fd);
    f.fp = nullptr;
    f.fd = -1;
    if (!f.temp.empty()) {
        sigset_t old = block();
        unlink(f.temp.c_str());
        temps[f.slot] = nullptr;
        unblock(old);
        f.temp.clear();
    }
}
