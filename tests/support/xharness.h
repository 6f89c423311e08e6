// A harness for tests that run real programs against a real X server: it
// starts a private Xvfb, runs a program with chosen arguments, environment and
// standard input, finds its window by title, takes screenshots of it and acts
// on it as a user or a window manager would (close button, resize, unmap).
//
// It needs no window manager. Without one a window's drawing area is the X
// window itself, nothing reparents it, and the close button is simulated by
// sending the WM_DELETE_WINDOW client message a window manager would send.
// Where the manager's part matters it can run a small one (startFramingWm).
//
// Every wait is bounded and every failure comes back as a sentence saying what
// was expected and what was seen ("why" strings), ready for a test assertion.
// Plain Xlib and POSIX; no test framework, so any test program can use it.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace xh {

// ---------------------------------------------------------------------------
// Processes.

struct Proc {
    pid_t pid = -1;
    int inFd = -1;       // write end of its standard input, with ProcOptions::stdinPipe
    int outFd = -1;      // read ends of its standard output and error
    int errFd = -1;
    std::string out;     // everything it wrote so far (see drain)
    std::string err;
    bool exited = false; // reaped; then exactly one of code and signal is meaningful
    int code = -1;       // exit status, when it exited normally
    int signal = 0;      // the signal that ended it, or 0
    long cpuMs = -1;     // user + system processor time, filled in when reaped
};

struct ProcOptions {
    // "NAME=value" sets or replaces a variable, a bare "NAME" removes it; the
    // rest of the test's own environment is inherited.
    std::vector<std::string> env;
    // Standard input: this text followed by end of file, unless stdinPipe is
    // set, in which case Proc::inFd stays open for the test to write and close.
    std::string input;
    bool stdinPipe = false;
    // The file to run; when empty argv[0], searched in PATH when it has no
    // slash. With it set, argv[0] is only what the program is told its name is.
    std::string exe;
    // A descriptor of the test's to hand over as descriptor 3 of the child.
    int fd3 = -1;
    // Standard error goes to the standard output pipe (Proc::out) too.
    bool errToOut = false;
};

// Starts the program (see ProcOptions::exe) with arguments argv. The child gets
// SIGKILL if the test process dies, so nothing outlives a crashed test.
bool start(Proc& p, const std::vector<std::string>& argv, const ProcOptions& o,
           std::string& why);
inline bool start(Proc& p, const std::vector<std::string>& argv, std::string& why)
{
    return start(p, argv, ProcOptions{}, why);
}
// Reads whatever output is available into p.out and p.err, without blocking.
void drain(Proc& p);
// Waits at most seconds for the process to end, collecting its output. True
// when it has ended (p.exited set).
bool waitExit(Proc& p, double seconds);
// Waits at most seconds until pred(p) holds, collecting output meanwhile
// (for instance until a line appears on its standard output).
bool waitOutput(Proc& p, const std::function<bool(const Proc&)>& pred, double seconds);
// Sends sig when still running (no effect otherwise).
void sendSignal(Proc& p, int sig);
// Kills and reaps it if it still runs; closes its pipes.
void stop(Proc& p);
// "exited with status 0", "killed by signal 9" or "still running", followed
// by the tails of its standard output and error when there are any.
std::string describe(const Proc& p);
// Full path of a program found in PATH, or "" when there is none.
std::string which(const std::string& name);

// ---------------------------------------------------------------------------
// The X server.

struct XvfbOptions {
    std::string screen = "1280x1024x24";  // -screen 0 <screen>
    std::vector<std::string> args;        // more server arguments, e.g. {"-extension", "MIT-SHM"}
    std::vector<std::string> wrapper;     // command run before Xvfb, e.g. {"unshare", "--ipc"}
    double timeout = 30;                  // seconds to wait until it accepts connections
};

struct Server {
    Proc proc;            // the Xvfb process
    std::string display;  // ":N", for DISPLAY
    Display* dpy = nullptr; // the test's own connection
};

// Starts Xvfb on a free display number (chosen by the server, -displayfd)
// with -nolisten tcp, and opens a connection to it. Fails, saying what is
// missing, when Xvfb is not installed.
bool startXvfb(Server& s, const XvfbOptions& o, std::string& why);
inline bool startXvfb(Server& s, std::string& why) { return startXvfb(s, XvfbOptions{}, why); }
void stopXvfb(Server& s);
// ProcOptions::env entry that points a program at this server.
std::string displayEnv(const Server& s);

// ---------------------------------------------------------------------------
// Windows.

struct WinInfo {
    Window id = 0;
    std::string wmName;     // WM_NAME, as stored
    std::string netWmName;  // _NET_WM_NAME (UTF8_STRING), as stored
    int x = 0, y = 0;       // position relative to the root
    int w = 0, h = 0;       // size of the window's inside (no border)
    bool viewable = false;  // mapped and all its ancestors mapped
};

// The windows in the whole tree below the root that carry WM_NAME or
// _NET_WM_NAME (with a window manager these are the clients, below frames).
std::vector<WinInfo> listWindows(Display* dpy);
bool windowInfo(Display* dpy, Window w, WinInfo& out);
// Waits until a viewable window whose WM_NAME or _NET_WM_NAME equals title
// exists, and returns it; 0 and why on timeout (listing the titles it saw).
Window waitWindow(Display* dpy, const std::string& title, double seconds, std::string& why);
// Waits until the window's inside is w x h.
bool waitSize(Display* dpy, Window win, int w, int h, double seconds, std::string& why);
// Waits until the window is viewable (mapped) or, with viewable false, unmapped.
bool waitViewable(Display* dpy, Window win, bool viewable, double seconds, std::string& why);
// A string property (STRING, UTF8_STRING or any 8-bit format), "" when absent.
std::string property(Display* dpy, Window win, const char* name);

// What a window manager or a user does to the window.
void sendDelete(Display* dpy, Window win);  // the close button: WM_PROTOCOLS / WM_DELETE_WINDOW
void resize(Display* dpy, Window win, int w, int h);
void unmap(Display* dpy, Window win);
void map(Display* dpy, Window win);
// Gives a keysym (and its Shift form) a key of its own on the server's
// keyboard, unless some key has it already, so that XTest can type it without
// remapping a key on the fly (which a client may not notice in time).
bool addKeysym(Display* dpy, KeySym lower, KeySym upper, std::string& why);

// A reparenting window manager, as desktops run: each window that asks to be
// mapped is put into a frame (a border and a title bar) and is mapped, then its
// frame, only mapDelay seconds later, as a busy manager does. Until then the
// window is not viewable and gets no Expose. Configure requests pass through
// unchanged. With fullscreen it offers the fullscreen state as desktop
// managers do (_NET_SUPPORTED, _NET_WM_STATE requests): the frame then
// covers the screen and the client fills it, and leaving restores both. It
// runs in a child process, wm, with its own connection, until stop(wm); it
// has taken over when this returns true.
bool startFramingWm(const Server& s, double mapDelay, Proc& wm, std::string& why, bool fullscreen = false);

// ---------------------------------------------------------------------------
// Pixels.

// An image as colour words 0x00RRGGBB, row by row from the top.
struct Image {
    int w = 0, h = 0;
    std::vector<std::uint32_t> px;
    std::uint32_t at(int x, int y) const { return px[std::size_t(y) * std::size_t(w) + std::size_t(x)]; }
};

// How the window's visual stores colour: the masks of its TrueColor visual.
struct PixelFormat {
    int depth = 0;
    unsigned long red = 0, green = 0, blue = 0;
};
bool pixelFormat(Display* dpy, Window win, PixelFormat& out);
// The colour word a pixel of that format shows: each channel widened to 8
// bits by repeating its bits (a 5-bit 31 becomes 255).
std::uint32_t toColour(const PixelFormat& f, unsigned long pixel);
// What a colour word looks like once stored in that format by truncation to
// the channel widths (the identity for 8 bits per channel).
std::uint32_t throughFormat(const PixelFormat& f, std::uint32_t colour);

// A screenshot of the window's inside (or of the given rectangle of it), read
// from the server with XGetImage. Only meaningful while the window is viewable
// and not covered (no window manager, nothing stacked above it).
bool capture(Display* dpy, Window win, Image& out, std::string& why);
bool capture(Display* dpy, Window win, int x, int y, int w, int h, Image& out, std::string& why);

// "" when a and b are the same size and equal, else what differs: sizes, or
// the number of differing pixels and the first few of them.
std::string compare(const Image& expected, const Image& seen);
// Takes screenshots until match(shot) returns "" (match returns the reason it
// does not match otherwise), for at most seconds. On timeout returns false
// with why = the last reason; last holds the last screenshot either way.
bool waitPicture(Display* dpy, Window win, const std::function<std::string(const Image&)>& match,
                 double seconds, Image& last, std::string& why);
// Writes a binary PPM, handy to look at a failing screenshot.
bool writePpm(const Image& img, const std::string& path);

// ---------------------------------------------------------------------------
// Waiting.

// Calls cond every few milliseconds until it is true or seconds have passed.
bool waitUntil(const std::function<bool()>& cond, double seconds);
// Seconds on the monotonic clock, for measuring bounded waits.
double now();

} // namespace xh
