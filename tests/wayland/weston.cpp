// The private headless compositor (weston.h).
#include "weston.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#ifndef INJECT_MODULE
#error "INJECT_MODULE: the path of the built inject module"
#endif

namespace wh {

namespace {

// Shared by shot, info and title, which each increment it before building a path. A reply that
// arrives after its request timed out therefore lands under an old name and can't be taken for the
// answer to a later request.
int serial = 0; // names the files of one test process's shots

std::string readAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Waits for a file the module writes (renamed into place whole) and takes it.
bool takeFile(const std::string& path, double seconds, std::string& out)
{
    if (!xh::waitUntil([&] { return access(path.c_str(), F_OK) == 0; }, seconds))
        return false;
    out = readAll(path);
    std::remove(path.c_str());
    return true;
}

} // namespace

Weston::~Weston()
{
    stop(*this);
}

std::string unsupported()
{
    if (xh::which("weston").empty())
        return "weston is not installed (tools/test installs it)";
    xh::Proc p;
    std::string why;
    if (!xh::start(p, {"weston", "--version"}, why))
        return why;
    xh::waitExit(p, 30);
    xh::stop(p);
    // rfind with position 0 tests for a prefix only. A program that printed nothing within the 30
    // seconds also fails here, with an empty version in the message.
    if (p.out.rfind("weston 10.", 0) != 0)
        return "these tests are written for weston 10, this is " + p.out;
    return "";
}

bool start(Weston& w, const WestonOptions& o, std::string& why)
{
    w.opt = o;
    // A writable array, because mkdtemp replaces the X's in place.
    char dir[] = "/tmp/wayland_test_XXXXXX";
    if (!mkdtemp(dir)) {
        why = "no scratch directory";
        return false;
    }
    w.dir = dir;
    w.socket = "vexa-test";
    const std::string fifo = w.dir + "/inject";
    // Made before weston starts, since the module gets this path through the environment.
    if (mkfifo(fifo.c_str(), 0600) != 0) {
        why = "no FIFO for the inject module";
        return false;
    }
    const std::string ini = w.dir + "/weston.ini";
    {
        // The enclosing block closes the stream, so the whole configuration is on disk before
        // weston is started with it.
        std::ofstream f(ini);
        f << "[core]\nidle-time=0\nrequire-input=false\n"
          << "[shell]\npanel-position=none\nbackground-color=0xff002244\n"
          << "[keyboard]\nkeymap_layout=us\nkeymap_variant=altgr-intl\nrepeat-rate=" << o.repeatRate
          << "\nrepeat-delay=" << o.repeatDelay << "\n"
          << "[input-method]\npath=/bin/true\n";
    }
    xh::ProcOptions po;
    po.env = {"XDG_RUNTIME_DIR=" + w.dir, "VEXA_INJECT_FIFO=" + fifo, "DISPLAY", "WAYLAND_DISPLAY"};
    po.errToOut = true;
    std::vector<std::string> argv = {"weston", "--backend=headless-backend.so", "--use-pixman",
                                     "--socket=" + w.socket, "--width=" + std::to_string(o.width),
                                     "--height=" + std::to_string(o.height), "--scale=" + std::to_string(o.scale),
                                     "--config=" + ini, std::string("--modules=") + INJECT_MODULE,
                                     "--log=" + w.dir + "/weston.log"};
    if (!xh::start(w.proc, argv, po, why))
        return false;
    // Ours to write; opened after weston, whose module holds the read end.
    const std::string sock = w.dir + "/" + w.socket;
    // Ends early if weston exits, instead of using up the 30 seconds. The separate test of exited
    // also catches a weston that created its socket and then died.
    if (!xh::waitUntil([&] { return access(sock.c_str(), F_OK) == 0 || xh::waitExit(w.proc, 0); }, 30) ||
        w.proc.exited) {
        why = "weston did not start: " + xh::describe(w.proc) + readAll(w.dir + "/weston.log");
        return false;
    }
    // The module opens its end once loaded, which may be after the socket.
    xh::waitUntil([&] { return (w.fifo = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }, 30);
    // With O_NONBLOCK, a write-only open of a FIFO fails at once while there is no reader, so the
    // wait above can retry and keep its limit; a blocking open could hang there. A negative value
    // here means every attempt failed.
    if (w.fifo < 0) {
        why = "the inject module did not open its FIFO: " + readAll(w.dir + "/weston.log");
        return false;
    }
    return true;
}

// Can be called again, as the destructor does after an explicit stop: fifo is reset to -1 and dir
// is emptied, so neither is released twice. The process is stopped before its runtime directory is
// removed.
void stop(Weston& w)
{
    if (w.fifo >= 0)
        close(w.fifo);
    w.fifo = -1;
    xh::stop(w.proc);
    if (!w.dir.empty())
        std::system(("rm -rf '" + w.dir + "'").c_str());
    w.dir.clear();
}

std::vector<std::string> env(const Weston& w)
{
    return {"XDG_RUNTIME_DIR=" + w.dir, "WAYLAND_DISPLAY=" + w.socket, "DISPLAY"};
}

void send(Weston& w, const std::string& line)
{
    const std::string l = line + "\n";
    // The size is cast to a signed type so that a result of -1 compares as a mismatch, like a
    // short write. The caller isn't told; a lost request shows up as a timeout in takeFile.
    if (w.fifo >= 0 && write(w.fifo, l.data(), l.size()) != ssize_t(l.size()))
        std::fprintf(stderr, "inject: could not send %s", l.c_str());
}

bool shot(Weston& w, Shot& s, double seconds)
{
    const std::string path = w.dir + "/shot" + std::to_string(++serial);
    send(w, "shot " + path);
    std::string b;
    if (!takeFile(path, seconds, b))
        return false;
    std::istringstream in(b);
    int width = 0, height = 0, scale = 0;
    in >> width >> height >> scale;
    // Pixels start after the first newline. For a 2 by 1 picture, the header "2 1 1\n" takes 6
    // bytes, so at is 6 and the file must hold 6 + 2 * 1 * 4 = 14 bytes.
    const std::size_t at = b.find('\n') + 1;
    if (width <= 0 || height <= 0 || b.size() != at + std::size_t(width) * std::size_t(height) * 4)
        return false;
    // The caller's Shot is changed only once the size check has passed, which also keeps the
    // memcpy within b.
    s.scale = scale;
    s.img.w = width;
    s.img.h = height;
    s.img.px.resize(std::size_t(width) * std::size_t(height));
    std::memcpy(s.img.px.data(), b.data() + at, s.img.px.size() * 4);
    return true;
}

bool waitPicture(Weston& w, const std::function<std::string(const Shot&)>& match, double seconds, Shot& last,
                 std::string& why)
{
    // Checked only after an attempt, so even zero seconds gives one try, and a slow last shot can
    // overrun the limit. On failure, last and why keep the latest picture obtained and its
    // mismatch.
    const double until = xh::now() + seconds;
    why = "nothing shown";
    do {
        Shot s;
        if (shot(w, s, 2)) {
            last = s;
            why = match(s);
            if (why.empty())
                return true;
        }
        usleep(20000);
    } while (xh::now() < until);
    return false;
}

bool info(Weston& w, int& x, int& y, int& width, int& height, double seconds)
{
    const std::string path = w.dir + "/info" + std::to_string(++serial);
    send(w, "info " + path);
    std::string b;
    if (!takeFile(path, seconds, b))
        return false;
    std::istringstream in(b);
    // True only if all four numbers parse; on failure some of the outputs may already have been
    // overwritten.
    return bool(in >> x >> y >> width >> height);
}

bool title(Weston& w, std::string& t, double seconds)
{
    const std::string path = w.dir + "/title" + std::to_string(++serial);
    send(w, "title " + path);
    // An empty title still succeeds, because takeFile goes by the file's existence, not its
    // content.
    return takeFile(path, seconds, t);
}

// The caller keeps p and must end it: stop(w) stops only the compositor's own process.
bool run(Weston& w, xh::Proc& p, const std::vector<std::string>& argv, std::vector<std::string> extraEnv,
         std::string& why, bool stdinPipe)
{
    xh::ProcOptions o;
    o.env = env(w);
    o.env.push_back(std::string("LSAN_OPTIONS=print_suppressions=0:suppressions=") + LSAN_SUPPRESSIONS);
    o.env.insert(o.env.end(), extraEnv.begin(), extraEnv.end());
    o.stdinPipe = stdinPipe;
    return xh::start(p, argv, o, why);
}

} // namespace wh
