// Output files on a POSIX system (outfile.h).
//
// A signal that ends the process first removes the temporary names, which
// are prepared before any file is created: every signal whose default action
// ends the process and that can be caught, the program's own crashes
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) among them, and exit() called by
// the program. What no process can clean up after: SIGKILL, _exit() and
// quick_exit(), a crash that overwrote the driver's own list of names, and
// the machine stopping.
#include "outfile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

const char* const vxd_outNoReader = "no process reads the FIFO";

namespace {

constexpr long procMagic = 0x9fa0; // procfs, where /dev/stdout leads
constexpr int maxLinks = 40;       // symbolic links followed, as the kernel does
constexpr int maxTemps = 8;        // temporary files at once: more than the outputs

// The temporary names a signal removes. Changed only with the signals
// blocked, so the handler never sees one half set.
const char* temps[maxTemps];
// The process they belong to: a child the program forks, and that ends,
// leaves them to it.
pid_t owner;

// The signals that end a process by default and can be caught; the
// real-time ones are added at run time (SIGRTMIN is not a constant).
const int endSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,  SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
    SIGPIPE, SIGALRM, SIGTERM,   SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// What each signal did before it was caught, put back by the handler, so
// that a sanitizer's own report of a crash still comes.
struct sigaction before[NSIG];

// An alternate stack for the handler, so that a program that ran out of
// stack is cleaned up after too.
alignas(16) char altStack[64 * 1024];

sigset_t endSet()
{
    sigset_t s;
    sigemptyset(&s);
    for (int sig : endSignals)
        sigaddset(&s, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        sigaddset(&s, sig);
    return s;
}

// Blocks the ending signals while a temporary name is created, renamed or
// removed; unblock() puts back the mask that block() returned.
sigset_t block()
{
    sigset_t s = endSet(), old;
    sigprocmask(SIG_BLOCK, &s, &old);
    return old;
}

void unblock(const sigset_t& old)
{
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void removeTemps()
{
    if (getpid() != owner)
        return;
    for (const char*& t : temps)
        if (t) {
            unlink(t);
            t = nullptr;
        }
}

extern "C" void onSignal(int sig, siginfo_t* info, void*)
{
    // Only async-signal-safe calls: unlink, then what the signal did before.
    int err = errno;
    removeTemps();
    sigaction(sig, &before[sig], nullptr);
    // A fault of the program's own comes again when the handler returns, at
    // the instruction that made it; any other signal is sent again, and
    // delivered when the handler returns.
    bool fault = sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL;
    if (!fault || info->si_code <= 0)
        raise(sig);
    errno = err;
}

extern "C" void onExit()
{
    sigset_t old = block();
    removeTemps();
    unblock(old);
}

// errno as a message; "out of memory" says more than ENOMEM's text.
std::string cause(int err)
{
    return err == ENOMEM ? "out of memory" : std::strerror(err);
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

// Whether fd is the file that f resolved to.
bool sameFile(const VxdOutFile& f, int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_dev == f.dev && st.st_ino == f.ino;
}

void syncDir(const std::string& path)
{
    int dir = open(dirOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

} // namespace

void vxd_outSafeDescriptors()
{
    // In order, so that open() returns the lowest free descriptor: fd itself.
    for (int fd = 0; fd < 3; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF)
            open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
}

void vxd_outCatchSignals()
{
    if (owner == getpid())
        return; // caught already
    owner = getpid();
    stack_t now{};
    if (sigaltstack(nullptr, &now) == 0 && (now.ss_flags & SS_DISABLE)) {
        stack_t s{};
        s.ss_sp = altStack;
        s.ss_size = sizeof altStack;
        sigaltstack(&s, nullptr);
    }
    struct sigaction sa {};
    sa.sa_sigaction = onSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sa.sa_mask = endSet();
    std::vector<int> all(std::begin(endSignals), std::end(endSignals));
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        all.push_back(sig);
    for (int sig : all) {
        // A signal ignored by whoever started the process stays ignored, and
        // one that something in the process handles already is left to it
        // (a profiler's SIGPROF), but for the faults: a sanitizer's report of
        // a crash still comes, after the files are gone.
        bool fault = sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGABRT;
        if (sigaction(sig, nullptr, &before[sig]) != 0 || before[sig].sa_handler == SIG_IGN ||
            (!fault && before[sig].sa_handler != SIG_DFL))
            continue;
        sigaction(sig, &sa, nullptr);
    }
    std::atexit(onExit);
}

std::string vxd_outResolve(VxdOutFile& f)
{
    std::string p = f.path;
    for (int links = 0;; ++links) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return cause(errno);
            f.exists = false; // a new file; its directory is tried when it is created
            break;
        }
        if (S_ISLNK(st.st_mode) && onProc(p)) {
            if (stat(p.c_str(), &st) != 0)
                return cause(errno);
            f.direct = true;
        } else if (S_ISLNK(st.st_mode)) {
            if (links == maxLinks)
                return cause(ELOOP);
            std::vector<char> to(std::size_t(PATH_MAX) + 1);
            ssize_t n = readlink(p.c_str(), to.data(), to.size() - 1);
            if (n < 0)
                return cause(errno);
            std::string link(to.data(), std::size_t(n));
            p = link[0] == '/' ? link : dirOf(p) + "/" + link;
            continue;
        } else if (S_ISDIR(st.st_mode)) {
            return "it is a directory";
        } else {
            f.direct = !S_ISREG(st.st_mode);
        }
        f.exists = true;
        f.fifo = S_ISFIFO(st.st_mode);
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
    return "";
}

bool vxd_outSameFile(const VxdOutFile& a, const VxdOutFile& b)
{
    if (a.exists || b.exists)
        return a.exists && b.exists && a.dev == b.dev && a.ino == b.ino;
    // Two new names: the same when their directories are.
    auto full = [](const VxdOutFile& f) {
        char* d = realpath(dirOf(f.target).c_str(), nullptr);
        std::string s = d ? std::string(d) + "/" + baseOf(f.target) : f.target;
        std::free(d);
        return s;
    };
    return full(a) == full(b);
}

std::string vxd_outOpenThrough(VxdOutFile& f, bool wait)
{
    // Appending, so that /dev/stdout given as >> FILE keeps what is there;
    // not blocking, so that a FIFO with no reader says so.
    int fd = open(f.target.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC | (wait ? 0 : O_NONBLOCK));
    if (fd < 0)
        return errno == ENXIO && f.fifo && !wait ? vxd_outNoReader : cause(errno);
    if (!sameFile(f, fd)) {
        close(fd);
        return "it was replaced during the run";
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK); // the copy waits for a slow reader
    f.fd = fd;
    return "";
}

std::string vxd_outCreate(VxdOutFile& f)
{
    if (f.direct) {
        // Opened now when it can be, so that a device that refuses says so
        // before the run; a FIFO with no reader yet is opened at the end.
        std::string why = vxd_outOpenThrough(f, false);
        if (!why.empty() && why != vxd_outNoReader)
            return why;
        f.fp = std::tmpfile();
        return f.fp ? "" : "no temporary file: " + cause(errno);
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
    if (slot == maxTemps)
        return "too many outputs";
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
        return cause(err);
    }
    if (f.exists && (f.uid != geteuid() || f.gid != getegid()))
        (void)!fchown(f.fd, f.uid, f.gid); // kept when allowed (as root)
    fchmod(f.fd, f.mode);
    f.fp = fdopen(f.fd, "wb");
    return f.fp ? "" : cause(errno);
}

std::string vxd_outWrite(VxdOutFile& f, const void* p, std::size_t n)
{
    return std::fwrite(p, 1, n, f.fp) == n ? "" : cause(errno);
}

std::string vxd_outWriteAt(VxdOutFile& f, long at, const void* p, std::size_t n)
{
    if (std::fseek(f.fp, at, SEEK_SET) != 0)
        return cause(errno);
    std::string why = vxd_outWrite(f, p, n);
    if (why.empty() && std::fseek(f.fp, 0, SEEK_END) != 0)
        why = cause(errno);
    return why;
}

std::string vxd_outFlush(VxdOutFile& f)
{
    if (std::fflush(f.fp) != 0 || (!f.direct && fsync(f.fd) != 0))
        return cause(errno);
    return "";
}

std::string vxd_outCopyThrough(VxdOutFile& f)
{
    std::rewind(f.fp);
    std::vector<char> b(1 << 16);
    for (std::size_t n; (n = std::fread(b.data(), 1, b.size(), f.fp)) > 0;)
        if (!writeAll(f.fd, b.data(), n))
            return cause(errno);
    return std::ferror(f.fp) ? "the temporary copy could not be read back" : "";
}

const VxdOutFile* vxd_outReplaceAll(VxdOutFile* const* files, int n, std::string& why)
{
    std::vector<VxdOutFile*> todo;
    for (int i = 0; i < n; ++i)
        if (files[i]->path && !files[i]->direct)
            todo.push_back(files[i]);
    for (VxdOutFile* f : todo) {
        std::FILE* fp = f->fp; // closing it closes f->fd
        f->fp = nullptr;
        f->fd = -1;
        if (std::fclose(fp) != 0) {
            why = cause(errno);
            return f;
        }
    }
    const VxdOutFile* bad = nullptr;
    sigset_t old = block();
    // Nothing is touched unless every target is still a file or no file: a
    // file another run wrote meanwhile is replaced all the same (the last to
    // end wins), but one that became a directory or anything else is not.
    std::vector<char> there(todo.size());
    for (std::size_t i = 0; !bad && i < todo.size(); ++i) {
        struct stat st;
        there[i] = lstat(todo[i]->target.c_str(), &st) == 0;
        if (there[i] ? !S_ISREG(st.st_mode) : errno != ENOENT) {
            why = there[i] ? "it was made something other than a file during the run" : cause(errno);
            bad = todo[i];
        }
    }
    // Each old file changes places with its replacement, so that it can be
    // put back; a new name is taken only while it is free (and exchanged
    // when another run took it first). A file system that cannot exchange
    // two names gets a plain rename, which cannot be undone.
    std::vector<int> placed; // 1 exchanged, 2 renamed over, 3 made new
    for (std::size_t i = 0; !bad && i < todo.size(); ++i) {
        VxdOutFile& f = *todo[i];
        int r = renameat2(AT_FDCWD, f.temp.c_str(), AT_FDCWD, f.target.c_str(),
                          there[i] ? RENAME_EXCHANGE : RENAME_NOREPLACE);
        if (r != 0 && errno == EEXIST && !there[i]) {
            there[i] = true;
            r = renameat2(AT_FDCWD, f.temp.c_str(), AT_FDCWD, f.target.c_str(), RENAME_EXCHANGE);
        }
        int how = there[i] ? 1 : 3;
        if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
            r = std::rename(f.temp.c_str(), f.target.c_str());
            how = there[i] ? 2 : 3;
        }
        if (r != 0) {
            why = cause(errno);
            bad = &f;
            break;
        }
        placed.push_back(how);
    }
    std::vector<bool> keep(todo.size()); // an old file that could not be put back stays where it is
    if (bad)
        for (std::size_t i = 0; i < placed.size(); ++i) {
            const VxdOutFile& f = *todo[i];
            if (placed[i] == 1 &&
                renameat2(AT_FDCWD, f.temp.c_str(), AT_FDCWD, f.target.c_str(), RENAME_EXCHANGE) != 0) {
                keep[i] = true;
                why += "; the old " + f.target + " could not be put back and is " + f.temp;
            } else if (placed[i] == 3) {
                unlink(f.target.c_str());
            }
        }
    // The temporary names now hold the old files, or what was not put in place.
    for (std::size_t i = 0; i < todo.size(); ++i) {
        VxdOutFile& f = *todo[i];
        if (!keep[i])
            unlink(f.temp.c_str());
        temps[f.slot] = nullptr;
        f.temp.clear();
    }
    unblock(old);
    // The renames themselves made durable: the directories are synced too.
    if (!bad)
        for (VxdOutFile* f : todo)
            syncDir(f->target);
    return bad;
}

void vxd_outDiscard(VxdOutFile& f)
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

std::string vxd_outOpen(VxdOutFile& f, const char* path)
{
    vxd_outCatchSignals();
    f = VxdOutFile{};
    f.fd = -1;
    f.path = path;
    std::string why = vxd_outResolve(f);
    if (why.empty())
        why = vxd_outCreate(f);
    if (!why.empty())
        vxd_outDiscard(f);
    return why;
}

std::string vxd_outFinish(VxdOutFile& f, bool wait)
{
    std::string why = vxd_outFlush(f);
    if (why.empty() && f.direct) {
        if (f.fd < 0) // a FIFO that had no reader at the start
            why = vxd_outOpenThrough(f, wait);
        if (why == vxd_outNoReader)
            return why;
        if (why.empty())
            why = vxd_outCopyThrough(f);
    } else if (why.empty()) {
        VxdOutFile* one[] = {&f};
        vxd_outReplaceAll(one, 1, why);
    }
    vxd_outDiscard(f);
    return why;
}
