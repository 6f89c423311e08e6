/*
 * Runs programs, a virtual X server and a small window manager as child processes for tests, and
 * watches windows and pixels through an X connection of its own. A Proc carries a child's pid,
 * pipe ends, collected output and exit result from start through the waits to stop. A Server adds
 * the display name and the open connection that the window and pixel functions take. Waiting is
 * done by polling against a monotonic deadline, and functions that take a why string put the
 * reason for a failure there. Start the server first, then the window manager if one is wanted,
 * then the program under test with the server's DISPLAY in its environment.
 */
#include "xharness.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace xh {

// "2.5 s", for messages.
static std::string secs(double s)
{
    // One decimal is kept, so 10 becomes "10.0 s".
    char b[32];
    std::snprintf(b, sizeof b, "%.1f s", s);
    return b;
}

// Monotonic time, so setting the system clock neither shortens nor stretches a deadline. The value
// means something only in comparison with another now().
double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The condition is tried before the clock is read, so it runs at least once even with 0 seconds,
// and one that comes true during the last sleep still counts. The time spent inside cond is not
// cut short.
bool waitUntil(const std::function<bool()>& cond, double seconds)
{
    const double end = now() + seconds;
    for (;;) {
        if (cond())
            return true;
        if (now() >= end)
            return false;
        usleep(5000);
    }
}

// ---------------------------------------------------------------------------
// Processes.

std::string which(const std::string& name)
{
    // A name with a slash is a path and is not searched for. "" means that nothing executable was
    // found.
    if (name.find('/') != std::string::npos)
        return access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t i = 0;
    // The bound includes p.size() so that an empty last entry gets its turn: for "/bin:" (5
    // characters) the second pass starts at 5 and yields the empty entry.
    while (i <= p.size()) {
        std::size_t j = p.find(':', i);
        if (j == std::string::npos)
            j = p.size();
        std::string dir = p.substr(i, j - i);
        // An empty PATH entry means the current directory, as it does in a shell.
        if (dir.empty())
            dir = ".";
        std::string full = dir + "/" + name;
        // Directories can pass the X_OK check too, so the file type is tested as well.
        struct stat st{};
        if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0)
            return full;
        i = j + 1;
    }
    return "";
}

// Applies changes to a copy of the test's own environment: "A=1" replaces or adds A, and a bare
// "A" removes it. Later changes win over earlier ones.
static std::vector<std::string> mergedEnv(const std::vector<std::string>& changes)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    for (const std::string& c : changes) {
        const std::size_t eq = c.find('=');
        const std::string name = c.substr(0, eq);
        // The '=' must follow the name directly, so changing HOME leaves a variable such as
        // HOMEDIR alone. Without a '=' in the change, eq is npos and substr takes the whole text
        // as the name.
        std::erase_if(env, [&](const std::string& v) {
            return v.compare(0, name.size(), name) == 0 && v.size() > name.size() && v[name.size()] == '=';
        });
        if (eq != std::string::npos)
            env.push_back(c);
    }
    return env;
}

// Looks the program up, prepares its three standard streams, then forks and execs. p is
// overwritten at once, so stop a process it still holds before using it again. After success the
// caller ends the run with stop, which closes the descriptors.
bool start(Proc& p, const std::vector<std::string>& argv, const ProcOptions& o, std::string& why)
{
    p = Proc{};
    if (argv.empty()) {
        why = "start: no program given";
        return false;
    }
    // The lookup happens before the fork, so a missing program is reported in why and not as an
    // exit status of the child. With o.exe set, argv[0] may differ from the file that is run.
    const std::string exe = which(o.exe.empty() ? argv[0] : o.exe);
    if (exe.empty()) {
        why = "start: program '" + (o.exe.empty() ? argv[0] : o.exe) + "' not found (not executable, or not in PATH)";
        return false;
    }
    // Standard input: a pipe the test keeps, or an unlinked file with the text.
    int in[2] = {-1, -1};
    // Close-on-exec matters here: if the program inherited the write end of its own input pipe, it
    // would not see end of file when the test closes inFd.
    if (o.stdinPipe) {
        if (pipe2(in, O_CLOEXEC) != 0) {
            why = std::string("start: pipe: ") + std::strerror(errno);
            return false;
        }
    } else {
        FILE* f = std::tmpfile();
        if (!f) {
            why = std::string("start: tmpfile: ") + std::strerror(errno);
            return false;
        }
        if (!o.input.empty())
            std::fwrite(o.input.data(), 1, o.input.size(), f);
        std::fflush(f);
        // The duplicate keeps the unlinked file alive after fclose, and starting at 3 keeps it
        // clear of the standard descriptors.
        in[0] = fcntl(fileno(f), F_DUPFD_CLOEXEC, 3);
        // The duplicate shares its offset with f, which stands after the text just written.
        // Without rewinding, the program would read end of file at once.
        lseek(in[0], 0, SEEK_SET);
        std::fclose(f);
    }
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        why = std::string("start: pipe: ") + std::strerror(errno);
        return false;
    }
    std::vector<std::string> env = mergedEnv(o.env);
    // These arrays point into argv and env, which must stay unchanged until the exec. They are
    // built before the fork so that the child has no memory to allocate.
    std::vector<char*> av, ev;
    for (const std::string& a : argv)
        av.push_back(const_cast<char*>(a.c_str()));
    av.push_back(nullptr);
    for (std::string& e : env)
        ev.push_back(e.data());
    ev.push_back(nullptr);
    // Taken before the fork, for the child to compare with.
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid < 0) {
        why = std::string("start: fork: ") + std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        // Dies with the test, so no program or server outlives a crashed test.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the test died before prctl took effect, no signal will come any more. A changed
        // parent pid reveals that case.
        if (getppid() != parent)
            _exit(127);
        dup2(in[0], 0);
        dup2(out[1], 1);
        // With errToOut both streams arrive in p.out in the order written, and the error pipe
        // reports end of file once the child has exec'd.
        dup2(o.errToOut ? out[1] : err[1], 2);
        // dup2 of a descriptor onto itself does nothing and would leave close-on-exec set, so that
        // case clears the flag by hand.
        if (o.fd3 == 3)
            fcntl(3, F_SETFD, 0); // keep it across exec
        else if (o.fd3 >= 0)
            dup2(o.fd3, 3);
        execve(exe.c_str(), av.data(), ev.data());
        // Reached only when the exec failed. Descriptor 2 is the pipe already, so the test finds
        // the text in the collected output. _exit avoids flushing stdio buffers copied from the
        // test.
        const char msg[] = "xharness: exec failed\n";
        ssize_t ignored = write(2, msg, sizeof msg - 1);
        (void)ignored;
        _exit(127);
    }
    // The parent gives up the child's ends. If it kept the write ends open, its reads would not
    // reach end of file after the program has ended.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    p.pid = pid;
    // This is -1 when the input came from a file.
    p.inFd = in[1];
    p.outFd = out[0];
    p.errFd = err[0];
    // readAll reads until nothing is left, which on a blocking descriptor would hang while the
    // program is quiet.
    fcntl(p.outFd, F_SETFL, O_NONBLOCK);
    fcntl(p.errFd, F_SETFL, O_NONBLOCK);
    return true;
}

// Appends what is available now. Any failed read, such as EAGAIN on an empty pipe, ends the call
// with fd still open; end of file sets fd to -1, which later calls and pollOutput skip.
static void readAll(int& fd, std::string& into)
{
    if (fd < 0)
        return;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, std::size_t(n));
            continue;
        }
        if (n == 0) { // end of file: the writer is gone
            close(fd);
            fd = -1;
        }
        return;
    }
}

// The waits call this over and over, also because a program that fills a pipe nobody reads would
// block in its write.
void drain(Proc& p)
{
    readAll(p.outFd, p.out);
    readAll(p.errFd, p.err);
}

// Reaps the process if it has ended; true when it has.
static bool reap(Proc& p)
{
    // A process can be waited for only once, and its pid may be reused afterwards, so the result
    // is remembered and wait4 is not called again.
    if (p.exited)
        return true;
    if (p.pid <= 0)
        return false;
    int st = 0;
    rusage ru{};
    // WNOHANG makes this return 0 while the process runs. wait4 is used for the resource usage it
    // hands back with the status.
    const pid_t r = wait4(p.pid, &st, WNOHANG, &ru);
    if (r != p.pid)
        return false;
    p.exited = true;
    if (WIFEXITED(st))
        p.code = WEXITSTATUS(st);
    else if (WIFSIGNALED(st))
        p.signal = WTERMSIG(st);
    // User and system time together, in ms: 1.25 s and 0.5 s give 1 * 1000 + 750000 / 1000 = 1750.
    p.cpuMs = long(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000 +
              long(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000;
    return true;
}

// Waits for output or for at most ms milliseconds.
static void pollOutput(Proc& p, int ms)
{
    pollfd f[2];
    int n = 0;
    if (p.outFd >= 0)
        f[n++] = {p.outFd, POLLIN, 0};
    if (p.errFd >= 0)
        f[n++] = {p.errFd, POLLIN, 0};
    // With both pipes at their end there is nothing to poll, and the sleep keeps the callers'
    // loops from spinning.
    if (n)
        poll(f, nfds_t(n), ms);
    else
        usleep(useconds_t(ms) * 1000);
    drain(p);
}

// Collects output while it waits. False means that the time is up and the process still runs; it
// is not killed here.
bool waitExit(Proc& p, double seconds)
{
    const double end = now() + seconds;
    for (;;) {
        drain(p);
        if (reap(p)) {
            // The pipes may still hold output; a grandchild could keep them
            // open, so read only what is there already.
            drain(p);
            return true;
        }
        if (now() >= end)
            return false;
        // The end of a process need not wake the poll, for instance when a grandchild holds the
        // pipes, so short steps bound how late it is noticed.
        pollOutput(p, 5);
    }
}

// pred sees everything collected since the start, not only the new part. If the process ends
// first, the last output is read and pred decides once more, so an early end does not cost the
// full wait.
bool waitOutput(Proc& p, const std::function<bool(const Proc&)>& pred, double seconds)
{
    const double end = now() + seconds;
    for (;;) {
        drain(p);
        if (pred(p))
            return true;
        if (reap(p)) {
            drain(p);
            return pred(p);
        }
        if (now() >= end)
            return false;
        pollOutput(p, 5);
    }
}

// Reaping first makes sure the pid still belongs to this child: until it is reaped, the kernel
// does not give the number to another process.
void sendSignal(Proc& p, int sig)
{
    if (p.pid > 0 && !reap(p))
        kill(p.pid, sig);
}

// Kills if necessary, reaps so that no zombie stays, and closes the pipes. A second call does
// nothing harmful, since exited and the -1 descriptors make it skip each step. The collected text
// remains, so describe works afterwards.
void stop(Proc& p)
{
    if (p.pid > 0 && !reap(p)) {
        kill(p.pid, SIGKILL);
        waitExit(p, 10);
    }
    for (int* fd : {&p.inFd, &p.outFd, &p.errFd}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

// Reports the state as of the last reap, so call a wait or stop first if the process may have
// ended since.
std::string describe(const Proc& p)
{
    std::string s;
    if (!p.exited)
        s = "still running";
    else if (p.signal)
        s = "killed by signal " + std::to_string(p.signal) + " (" + strsignal(p.signal) + ")";
    else
        s = "exited with status " + std::to_string(p.code);
    // Of a long text the end is kept, where a failing program usually says why: 5000 bytes are cut
    // to the last 2000.
    const std::size_t keep = 2000;
    auto tail = [&](const char* what, const std::string& text) {
        if (!text.empty())
            s += std::string("; its ") + what +
                 (text.size() > keep ? " ends: ..." + text.substr(text.size() - keep) : ": " + text);
    };
    tail("stdout", p.out);
    tail("stderr", p.err);
    return s;
}

// ---------------------------------------------------------------------------
// The X server.

std::string displayEnv(const Server& s)
{
    return "DISPLAY=" + s.display;
}

// Protocol errors of the test's own requests (a window that is gone, say)
// must not end the test process, which is Xlib's default.
static int quietErrors(Display*, XErrorEvent*)
{
    return 0;
}

// Lets the server choose a free display number itself, so tests running side by side do not
// collide. On failure the server has been stopped and why holds the reason, with the server's own
// output if it ran.
bool startXvfb(Server& s, const XvfbOptions& o, std::string& why)
{
    s = Server{};
    if (which("Xvfb").empty()) {
        why = "Xvfb not found in PATH: these tests need a real X server (Debian package xvfb, "
              "which tools/test installs)";
        return false;
    }
    // Only the first word of the wrapper is a program to look for; the rest are its arguments.
    for (const std::string& w : o.wrapper)
        if (&w == &o.wrapper.front() && which(w).empty()) {
            why = "'" + w + "' not found in PATH, needed to start Xvfb";
            return false;
        }
    // The server writes its display number to this pipe once it accepts
    // connections; it becomes descriptor 3 of the child.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        why = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    std::vector<std::string> argv = o.wrapper;
    argv.insert(argv.end(), {"Xvfb", "-displayfd", "3", "-screen", "0", o.screen, "-nolisten", "tcp"});
    argv.insert(argv.end(), o.args.begin(), o.args.end());

    // The server's messages go into one stream, which the loop below empties while it waits for
    // the number.
    ProcOptions po;
    po.fd3 = fds[1];
    po.errToOut = true;
    if (!start(s.proc, argv, po, why)) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    // The server must be the only one holding the write end, so that its death shows as end of
    // file on fds[0] and not only as a timeout.
    close(fds[1]);

    std::string cmd;
    for (const std::string& a : argv)
        cmd += (cmd.empty() ? "" : " ") + a;
    std::string number;
    const double end = now() + o.timeout;
    // The newline marks the number as complete, since a read may return only part of it: "1" and
    // then "2\n" is display 12.
    while (number.find('\n') == std::string::npos) {
        const double left = end - now();
        if (left <= 0) {
            close(fds[0]);
            stop(s.proc);
            why = "'" + cmd + "' did not report a display number within " + secs(o.timeout) + "; " + describe(s.proc);
            return false;
        }
        pollfd pf[2] = {{fds[0], POLLIN, 0}, {s.proc.outFd, POLLIN, 0}};
        // The second entry is left out once the output has ended. The added 1 rounds up, so that
        // 0.4 ms left polls for 1 ms instead of spinning with 0.
        poll(pf, s.proc.outFd >= 0 ? 2 : 1, int(left * 1000) + 1);
        drain(s.proc);
        if (pf[0].revents) {
            char buf[32];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) { // the server closed the pipe without a number: it died
                // A short wait lets the server finish dying, so that describe can give its exit
                // status and last words.
                close(fds[0]);
                waitExit(s.proc, 5);
                stop(s.proc);
                why = "'" + cmd + "' ended before accepting connections; " + describe(s.proc);
                return false;
            }
            number.append(buf, std::size_t(n));
        }
    }
    close(fds[0]);
    s.display = ":" + number.substr(0, number.find('\n'));

    // The number is written once the server listens; the connection should
    // succeed at once, but allow for a slow machine.
    if (!waitUntil([&] { return (s.dpy = XOpenDisplay(s.display.c_str())) != nullptr; },
                   std::max(1.0, end - now()))) {
        stopXvfb(s);
        why = "Xvfb reported display " + s.display + " but it refused connections";
        return false;
    }
    // Xlib keeps one error handler for the whole process, so this covers other connections of the
    // test too.
    XSetErrorHandler(quietErrors);
    return true;
}

// The connection is closed before the server goes, because Xlib by default ends the process when
// it finds a connection broken. SIGTERM comes before SIGKILL to let the server remove its lock
// file and socket.
void stopXvfb(Server& s)
{
    if (s.dpy) {
        XCloseDisplay(s.dpy);
        s.dpy = nullptr;
    }
    if (s.proc.pid > 0 && !s.proc.exited) {
        sendSignal(s.proc, SIGTERM);
        if (!waitExit(s.proc, 10))
            stop(s.proc);
    }
    // Closes the pipes, and kills only if the process has still not been reaped.
    stop(s.proc);
}

// ---------------------------------------------------------------------------
// Windows.

std::string property(Display* dpy, Window win, const char* name)
{
    // Gives the text of a property, or "" if it is absent or not made of 8-bit units. The length
    // limit in the request counts 32-bit units, so up to 262144 bytes are read.
    const Atom a = XInternAtom(dpy, name, False);
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::string v;
    if (XGetWindowProperty(dpy, win, a, 0, 1 << 16, False, AnyPropertyType, &type, &format, &n, &after,
                           &data) == Success &&
        data) {
        if (format == 8)
            v.assign(reinterpret_cast<char*>(data), n);
        XFree(data);
    }
    return v;
}

// Returns false when the window no longer exists, which callers treat as an ordinary outcome.
bool windowInfo(Display* dpy, Window w, WinInfo& out)
{
    XWindowAttributes wa{};
    if (!XGetWindowAttributes(dpy, w, &wa))
        return false;
    out.id = w;
    out.w = wa.width;
    out.h = wa.height;
    // IsViewable requires the ancestors to be mapped as well: a mapped client in an unmapped frame
    // does not count.
    out.viewable = wa.map_state == IsViewable;
    Window child = 0;
    // The attributes give a position relative to the parent, which may be a window manager's
    // frame, so the window's origin is translated to the root.
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &out.x, &out.y, &child);
    out.wmName = property(dpy, w, "WM_NAME");
    out.netWmName = property(dpy, w, "_NET_WM_NAME");
    return true;
}

// Walks the whole tree and not just the root's children, since a window manager puts the client
// inside a frame. Untitled windows are not listed, but their children are still visited.
static void collect(Display* dpy, Window w, std::vector<WinInfo>& into)
{
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &kids, &n))
        return;
    for (unsigned i = 0; i < n; ++i) {
        WinInfo info;
        if (windowInfo(dpy, kids[i], info) && (!info.wmName.empty() || !info.netWmName.empty()))
            into.push_back(info);
        collect(dpy, kids[i], into);
    }
    if (kids)
        XFree(kids);
}

std::vector<WinInfo> listWindows(Display* dpy)
{
    std::vector<WinInfo> v;
    XGrabServer(dpy); // a consistent tree while walking it
    collect(dpy, DefaultRootWindow(dpy), v);
    XUngrabServer(dpy);
    // Sends the ungrab on its way; left in Xlib's buffer, it would keep the other clients locked
    // out.
    XSync(dpy, False);
    return v;
}

// Returns the first viewable window in tree order with this title under either name property, or
// 0. On failure why lists the titles of the last look, marking those not viewable.
Window waitWindow(Display* dpy, const std::string& title, double seconds, std::string& why)
{
    Window found = 0;
    std::vector<WinInfo> seen;
    const bool ok = waitUntil(
        [&] {
            seen = listWindows(dpy);
            for (const WinInfo& w : seen)
                if (w.viewable && (w.wmName == title || w.netWmName == title)) {
                    found = w.id;
                    return true;
                }
            return false;
        },
        seconds);
    if (ok)
        return found;
    why = "no viewable window titled '" + title + "' appeared within " + secs(seconds) + "; saw ";
    if (seen.empty())
        why += "no titled window at all";
    for (const WinInfo& w : seen)
        why += "'" + (w.netWmName.empty() ? w.wmName : w.netWmName) + "'" + (w.viewable ? "" : " (unmapped)") +
               " ";
    return 0;
}

// The window may be resized some time after the request, so the size is polled and why names the
// last one seen.
bool waitSize(Display* dpy, Window win, int w, int h, double seconds, std::string& why)
{
    WinInfo info;
    if (waitUntil([&] { return windowInfo(dpy, win, info) && info.w == w && info.h == h; }, seconds))
        return true;
    why = "window " + std::to_string(win) + ": expected a drawing area of " + std::to_string(w) + "x" +
          std::to_string(h) + ", saw " + std::to_string(info.w) + "x" + std::to_string(info.h) + " after " +
          secs(seconds);
    return false;
}

bool waitViewable(Display* dpy, Window win, bool viewable, double seconds, std::string& why)
{
    WinInfo info;
    // A window that is gone satisfies neither wish: waiting for it to be unmapped fails too.
    if (waitUntil([&] { return windowInfo(dpy, win, info) && info.viewable == viewable; }, seconds))
        return true;
    why = "window " + std::to_string(win) + ": expected it " + (viewable ? "viewable" : "unmapped") +
          ", still " + (info.viewable ? "viewable" : "not viewable") + " after " + secs(seconds);
    return false;
}

// Asks the program to close its window, as a window manager does for its close button. The program
// decides what to do, and its connection stays open.
void sendDelete(Display* dpy, Window win)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = win;
    e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events it selected.
    XSendEvent(dpy, win, False, NoEventMask, &e);
    XSync(dpy, False);
}

void resize(Display* dpy, Window win, int w, int h)
{
    // Under a window manager the server may turn this into a request to the manager, so the sync
    // does not prove the new size; use waitSize for that.
    XResizeWindow(dpy, win, unsigned(w), unsigned(h));
    XSync(dpy, False);
}

void unmap(Display* dpy, Window win)
{
    XUnmapWindow(dpy, win);
    XSync(dpy, False);
}

void map(Display* dpy, Window win)
{
    // With a window manager running, a window directly under the root is not mapped by this call
    // but handed to the manager; waitViewable tells when it shows.
    XMapWindow(dpy, win);
    XSync(dpy, False);
}

// Makes a keysym typeable by putting it on a keycode that has no symbols. In the scan, code is 0
// while searching, -1 if lower was found, and otherwise the free keycode.
bool addKeysym(Display* dpy, KeySym lower, KeySym upper, std::string& why)
{
    int lo = 0, hi = 0, per = 0;
    XDisplayKeycodes(dpy, &lo, &hi);
    KeySym* map = XGetKeyboardMapping(dpy, KeyCode(lo), hi - lo + 1, &per);
    if (!map) {
        why = "cannot read the keyboard mapping";
        return false;
    }
    int code = 0;
    for (int k = lo; k <= hi && !code; ++k) {
        bool empty = true;
        for (int i = 0; i < per; ++i) {
            // The mapping is a table with per symbols for each keycode, the first row belonging to
            // lo.
            const KeySym s = map[(k - lo) * per + i];
            if (s == lower)
                code = -1; // there already
            empty = empty && s == NoSymbol;
        }
        if (code == 0 && empty)
            code = k;
    }
    XFree(map);
    if (code < 0)
        return true;
    if (code == 0) {
        why = "no free keycode to map the keysym to";
        return false;
    }
    // The first symbol is the plain key and the second the one with Shift. The change is made in
    // the server and so affects its other clients.
    KeySym syms[2] = {lower, upper};
    XChangeKeyboardMapping(dpy, code, 2, syms, 1);
    XSync(dpy, False);
    return true;
}

// The window manager's side of startFramingWm, in its child process.
namespace {

// One client window and the frame around it. The saved geometry is written on entering fullscreen
// and read on leaving, so it has meaning only while full is true.
struct Framed {
    Window client, frame;
    double due;  // when to map them
    bool mapped;
    bool full;   // fullscreen: the frame covers the screen, the client fills it
    int fx, fy, fw, fh, cw, ch; // the frame and the client's size before
};

int wmError; // the last protocol error the manager's requests caused

// Keeps the manager alive through errors that Xlib would end it for, such as a request on a client
// window that has just been destroyed.
int noteWmError(Display*, XErrorEvent* e)
{
    wmError = e->error_code;
    return 0;
}

// Writes straight to the pipe, so nothing is left in a buffer when the process ends by _exit or a
// signal.
void say(int fd, const std::string& s)
{
    const ssize_t n = write(fd, s.data(), s.size());
    (void)n;
}

// Says on the root window that this manager offers the fullscreen state,
// as desktop managers do: a check window and the list of what it supports.
void offerFullscreen(Display* d, Window root)
{
    // It lies outside the screen and is never mapped; it exists to carry the property. Root and
    // check window both name it, which is how a client tells a living manager from a leftover
    // property.
    const Window check = XCreateSimpleWindow(d, root, -1, -1, 1, 1, 0, 0, 0);
    const Atom checkAtom = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    for (Window w : {root, check})
        XChangeProperty(d, w, checkAtom, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&check), 1);
    // Xlib takes format 32 data as an array of longs, which is what Atom and Window are, so their
    // addresses can be passed directly.
    const Atom supported[] = {XInternAtom(d, "_NET_WM_STATE", False),
                              XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False)};
    XChangeProperty(d, root, XInternAtom(d, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(supported), 2);
}

// A client's request to enter (action 1) or leave (0) fullscreen, 2 toggles.
void setFullscreen(Display* d, Window root, Framed& w, long action, int border, int title)
{
    const bool full = action == 2 ? !w.full : action == 1;
    // A repeated request must change nothing: entering twice would overwrite the saved geometry
    // with that of the full screen.
    if (full == w.full)
        return;
    const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    const Atom fullAtom = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
    if (full) {
        Window r = 0;
        unsigned fw = 0, fh = 0, cw = 0, ch = 0, bw = 0, depth = 0;
        XGetGeometry(d, w.frame, &r, &w.fx, &w.fy, &fw, &fh, &bw, &depth);
        // The client's position is not saved, since outside fullscreen it lies at (border, title)
        // in its frame.
        int cx = 0, cy = 0;
        XGetGeometry(d, w.client, &r, &cx, &cy, &cw, &ch, &bw, &depth);
        w.fw = int(fw), w.fh = int(fh), w.cw = int(cw), w.ch = int(ch);
        const int scr = DefaultScreen(d);
        const unsigned sw = unsigned(DisplayWidth(d, scr)), sh = unsigned(DisplayHeight(d, scr));
        // Both get the screen's size at (0, 0), so the client hides the border and title area of
        // its frame.
        XMoveResizeWindow(d, w.frame, 0, 0, sw, sh);
        XMoveResizeWindow(d, w.client, 0, 0, sw, sh);
        XRaiseWindow(d, w.frame);
        // The property on the client's window tells it, and anyone looking, that the state was
        // granted.
        XChangeProperty(d, w.client, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&fullAtom), 1);
    } else {
        XMoveResizeWindow(d, w.frame, w.fx, w.fy, unsigned(w.fw), unsigned(w.fh));
        XMoveResizeWindow(d, w.client, border, title, unsigned(w.cw), unsigned(w.ch));
        XDeleteProperty(d, w.client, state);
    }
    (void)root;
    w.full = full;
}

// The manager's event loop, on a connection of its own. It does not return: the process runs until
// it is killed or loses the display.
[[noreturn]] void runFramingWm(const std::string& display, double mapDelay, bool fullscreen, int out, int err)
{
    // A client of 160x16 gets a frame of 168x40 and sits at (4, 20) in it: 4 on the left, right
    // and bottom, 20 on top.
    constexpr int border = 4, title = 20;
    Display* d = XOpenDisplay(display.c_str());
    if (!d) {
        say(err, "cannot open the display " + display + "\n");
        _exit(1);
    }
    XSetErrorHandler(noteWmError);
    const Window root = DefaultRootWindow(d);
    // The server grants the redirect on the root to one client at a time. A refusal arrives as a
    // protocol error, which the sync brings in before wmError is checked.
    XSelectInput(d, root, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(d, False);
    if (wmError) {
        say(err, "another window manager runs already\n");
        _exit(1);
    }
    if (fullscreen)
        offerFullscreen(d, root);
    const Atom stateAtom = XInternAtom(d, "_NET_WM_STATE", False);
    const Atom fullAtom = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
    // The properties must have reached the server before "ready" is said, as a program started
    // right after may look at them.
    XSync(d, False);
    say(out, "ready\n");
    std::vector<Framed> framed;
    for (;;) {
        // Events already in Xlib's queue do not make the socket readable, so the queue has to be
        // emptied before the poll below.
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == MapRequest) {
                const Window c = e.xmaprequest.window;
                XWindowAttributes a;
                if (!XGetWindowAttributes(d, c, &a))
                    continue; // gone meanwhile
                const Window f = XCreateSimpleWindow(d, root, a.x, a.y, unsigned(a.width + 2 * border),
                                                     unsigned(a.height + title + border), 0, 0, 0x304060);
                XSelectInput(d, f, SubstructureNotifyMask); // the client's DestroyNotify
                // Should the manager die, the server gives the client back to the root instead of
                // destroying it along with the frame.
                XAddToSaveSet(d, c);
                XReparentWindow(d, c, f, border, title);
                // The mapping itself is left to the end of the loop, when mapDelay has passed;
                // meanwhile other events are handled.
                framed.push_back({c, f, now() + mapDelay, false, false, 0, 0, 0, 0, 0, 0});
            } else if (e.type == ConfigureRequest) {
                // Comes from windows directly under the root. A framed client's requests are not
                // redirected, since its frame selects only notifications. The wish is passed on as
                // it is, with value_mask telling which fields count.
                const XConfigureRequestEvent& r = e.xconfigurerequest;
                XWindowChanges ch{};
                ch.x = r.x;
                ch.y = r.y;
                ch.width = r.width;
                ch.height = r.height;
                ch.border_width = r.border_width;
                ch.sibling = r.above;
                ch.stack_mode = r.detail;
                XConfigureWindow(d, r.window, unsigned(r.value_mask), &ch);
            } else if (e.type == ClientMessage && fullscreen && e.xclient.message_type == stateAtom &&
                       (Atom(e.xclient.data.l[1]) == fullAtom || Atom(e.xclient.data.l[2]) == fullAtom)) {
                // The message carries the action in l[0] and up to two states in l[1] and l[2],
                // hence the test of both.
                for (Framed& w : framed)
                    if (w.client == e.xclient.window)
                        setFullscreen(d, root, w, e.xclient.data.l[0], border, title);
            } else if (e.type == DestroyNotify) {
                // Destroyed frames are reported through the root as well; they match no client and
                // change nothing.
                std::erase_if(framed, [&](const Framed& w) {
                    if (w.client != e.xdestroywindow.window)
                        return false;
                    XDestroyWindow(d, w.frame);
                    return true;
                });
            }
        }
        // The client first, then its frame: it becomes viewable, and is
        // exposed, only with the frame.
        double next = -1;
        // Maps what is due and finds the earliest time among the rest; next stays -1 when none is
        // waiting.
        for (Framed& w : framed) {
            if (w.mapped)
                continue;
            if (now() >= w.due) {
                XMapWindow(d, w.client);
                XMapWindow(d, w.frame);
                w.mapped = true;
            } else if (next < 0 || w.due < next) {
                next = w.due;
            }
        }
        // poll knows nothing of Xlib's buffer, so pending requests have to be sent before
        // sleeping.
        XFlush(d);
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        // With nothing to map it sleeps until the server sends something. Otherwise the time is
        // rounded up, 50.4 ms to 51, so as not to wake just before the window is due.
        poll(&p, 1, next < 0 ? -1 : int((next - now()) * 1000) + 1);
    }
}

} // namespace

// Forks without an exec: the child is a copy of the test that runs the manager's loop. It opens
// the display anew, since the copied s.dpy shares its socket with the test. The caller ends the
// manager with stop(wm).
bool startFramingWm(const Server& s, double mapDelay, Proc& wm, std::string& why, bool fullscreen)
{
    wm = Proc{};
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        why = std::string("window manager: pipe: ") + std::strerror(errno);
        return false;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        why = std::string("window manager: fork: ") + std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL); // dies with the test, as start's children do
        if (getppid() != parent)
            _exit(127);
        runFramingWm(s.display, mapDelay, fullscreen, out[1], err[1]);
    }
    close(out[1]);
    close(err[1]);
    wm.pid = pid;
    wm.outFd = out[0];
    wm.errFd = err[0];
    fcntl(wm.outFd, F_SETFL, O_NONBLOCK);
    fcntl(wm.errFd, F_SETFL, O_NONBLOCK);
    // Windows opened before the manager has taken over would not be framed, so this returns only
    // after its "ready".
    if (waitOutput(wm, [](const Proc& p) { return p.out.find("ready\n") != std::string::npos; }, 10))
        return true;
    why = "the window manager did not take over: " + describe(wm);
    stop(wm);
    return false;
}

// ---------------------------------------------------------------------------
// Pixels.

bool pixelFormat(Display* dpy, Window win, PixelFormat& out)
{
    XWindowAttributes wa{};
    if (!XGetWindowAttributes(dpy, win, &wa) || !wa.visual)
        return false;
    out.depth = wa.depth;
    out.red = wa.visual->red_mask;
    out.green = wa.visual->green_mask;
    out.blue = wa.visual->blue_mask;
    // Visuals that look colours up in a table have no channel masks, and toColour could not decode
    // their pixels.
    return out.red && out.green && out.blue;
}

// The shift that brings a channel down to bit 0: 0xF800 gives 11. The test of m ends the loop for
// an empty mask.
static int lowBit(unsigned long m)
{
    int s = 0;
    while (m && !(m & 1)) {
        m >>= 1;
        ++s;
    }
    return s;
}

static int bitCount(unsigned long m)
{
    return __builtin_popcountl(m);
}

// Brings one channel to 8 bits; the mask's bits must be contiguous. Wider channels lose their low
// bits: 10-bit 1023 becomes 255.
static std::uint32_t widen(unsigned long pixel, unsigned long mask)
{
    const int n = bitCount(mask);
    if (n == 0)
        return 0;
    std::uint32_t v = std::uint32_t((pixel & mask) >> lowBit(mask));
    if (n >= 8)
        return v >> (n - 8);
    std::uint32_t r = 0;
    // For 5-bit 16, two rounds give 16 << 5 | 16 = 528, which is 10 bits; the shift by 10 - 8 = 2
    // leaves 132.
    for (int filled = 0; filled < 8; filled += n) // repeat the bits: 5-bit 31 -> 255
        r = (r << n) | v;
    return r >> (((8 + n - 1) / n) * n - 8);
}

std::uint32_t toColour(const PixelFormat& f, unsigned long pixel)
{
    return widen(pixel, f.red) << 16 | widen(pixel, f.green) << 8 | widen(pixel, f.blue);
}

// Gives the colour a screenshot would show after a program stored it in this format by dropping
// low bits. With masks of 5, 6 and 5 bits 0x123456 becomes 0x103452; with 8 bits per channel it is
// unchanged.
std::uint32_t throughFormat(const PixelFormat& f, std::uint32_t colour)
{
    auto channel = [](std::uint32_t c8, unsigned long mask) -> unsigned long {
        const int n = bitCount(mask);
        const unsigned long v = n >= 8 ? (unsigned long)c8 << (n - 8) : c8 >> (8 - n);
        return v << lowBit(mask);
    };
    const unsigned long pixel = channel(colour >> 16 & 0xFF, f.red) | channel(colour >> 8 & 0xFF, f.green) |
                                channel(colour & 0xFF, f.blue);
    return toColour(f, pixel);
}

bool capture(Display* dpy, Window win, int x, int y, int w, int h, Image& out, std::string& why)
{
    PixelFormat f;
    if (!pixelFormat(dpy, win, f)) {
        why = "window " + std::to_string(win) + " is gone or has no TrueColor visual";
        return false;
    }
    // The server refuses a rectangle that is not wholly inside the window. That arrives as a
    // protocol error, and a null image here depends on the error handler returning.
    XImage* img = XGetImage(dpy, win, x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!img) {
        why = "XGetImage of window " + std::to_string(win) + " failed (not viewable, or the rectangle " +
              std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y) +
              " lies outside it)";
        return false;
    }
    out.w = w;
    out.h = h;
    // Rows follow one another from the top. XGetPixel takes care of the image's byte order and
    // pixel size.
    out.px.resize(std::size_t(w) * std::size_t(h));
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            out.px[std::size_t(j) * std::size_t(w) + std::size_t(i)] = toColour(f, XGetPixel(img, i, j));
    XDestroyImage(img);
    return true;
}

// The size is read first and the picture taken after, so a window shrinking in between makes the
// capture fail; waitPicture tries again.
bool capture(Display* dpy, Window win, Image& out, std::string& why)
{
    WinInfo info;
    if (!windowInfo(dpy, win, info)) {
        why = "window " + std::to_string(win) + " is gone";
        return false;
    }
    return capture(dpy, win, 0, 0, info.w, info.h, out, why);
}

static std::string hex(std::uint32_t c)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%06X", c);
    return b;
}

std::string compare(const Image& expected, const Image& seen)
{
    // Sizes come first, because the loop uses the expected size to index both images.
    if (expected.w != seen.w || expected.h != seen.h)
        return "expected a " + std::to_string(expected.w) + "x" + std::to_string(expected.h) + " image, saw " +
               std::to_string(seen.w) + "x" + std::to_string(seen.h);
    std::size_t bad = 0;
    std::string first;
    for (int y = 0; y < expected.h; ++y)
        for (int x = 0; x < expected.w; ++x)
            if (expected.at(x, y) != seen.at(x, y)) {
                // Five examples keep the message short, while bad goes on counting for the total.
                if (bad < 5)
                    first += " (" + std::to_string(x) + "," + std::to_string(y) + ") expected " +
                             hex(expected.at(x, y)) + " saw " + hex(seen.at(x, y)) + ";";
                ++bad;
            }
    if (!bad)
        return "";
    return std::to_string(bad) + " of " + std::to_string(expected.px.size()) + " pixels differ:" + first;
}

// Takes picture after picture until match returns "". A failed capture is only a reason to go on,
// as the window may not be viewable yet. last keeps the latest picture taken, for the caller to
// save or compare.
bool waitPicture(Display* dpy, Window win, const std::function<std::string(const Image&)>& match,
                 double seconds, Image& last, std::string& why)
{
    std::string reason = "no screenshot could be taken";
    const bool ok = waitUntil(
        [&] {
            std::string e;
            if (!capture(dpy, win, last, e)) {
                reason = e;
                return false;
            }
            reason = match(last);
            return reason.empty();
        },
        seconds);
    if (!ok)
        why = "after " + secs(seconds) + " the window still did not show what was expected: " + reason;
    return ok;
}

bool writePpm(const Image& img, const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fprintf(f, "P6\n%d %d\n255\n", img.w, img.h);
    for (std::uint32_t c : img.px) {
        // The file wants the bytes in the order red, green, blue; the casts keep the low 8 bits of
        // each shift.
        const unsigned char rgb[3] = {static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 8),
                                      static_cast<unsigned char>(c)};
        std::fwrite(rgb, 1, 3, f);
    }
    // stdio may hold bytes back until the close, so a full disk can show up only here.
    return std::fclose(f) == 0;
}

} // namespace xh
