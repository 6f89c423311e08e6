// The Linux desktop program NAME where both window drivers are built: it
// picks the display and runs the same program built for it, NAME-wayland or
// NAME-x11 beside it, in its place (exec, with the same arguments, argv[0]
// included, so that the window is titled as always). Each of those links
// only its own platform's libraries, so neither is needed where its display
// is not used; this program links none.
//
// The choice: VEXA_DRIVER=wayland or x11 when set; otherwise Wayland when a
// compositor answers (WAYLAND_SOCKET handed over, or a connection accepted
// on the socket WAYLAND_DISPLAY names, "wayland-0" by default, in
// XDG_RUNTIME_DIR, as a Wayland client looks for it), X11 otherwise. When
// the chosen program is missing the other is run; with neither, or another
// VEXA_DRIVER, the program says why and ends with status 1.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool compositorAnswers()
{
    if (const char* s = std::getenv("WAYLAND_SOCKET"); s && *s)
        return true;
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (!name || !*name)
        name = "wayland-0";
    std::string path = name;
    if (name[0] != '/') {
        const char* dir = std::getenv("XDG_RUNTIME_DIR");
        if (!dir || !*dir)
            return false;
        path = std::string(dir) + "/" + name;
    }
    sockaddr_un a{};
    if (path.size() >= sizeof a.sun_path)
        return false;
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// This program's own file, from which its siblings are named.
std::string self()
{
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "";
    return std::string(buf, std::size_t(n));
}

} // namespace

int main(int argc, char** argv)
{
    const char* base = argc > 0 && argv[0] && *argv[0] ? argv[0] : "vexa";
    if (const char* slash = std::strrchr(base, '/'))
        base = slash + 1;
    const char* asked = std::getenv("VEXA_DRIVER");
    bool wayland;
    if (asked && *asked) {
        if (std::strcmp(asked, "wayland") != 0 && std::strcmp(asked, "x11") != 0) {
            std::fprintf(stderr, "%s: VEXA_DRIVER=%.40s is no driver (wayland or x11)\n", base, asked);
            return 1;
        }
        wayland = std::strcmp(asked, "wayland") == 0;
    } else {
        wayland = compositorAnswers();
    }
    const std::string me = self();
    if (me.empty()) {
        std::fprintf(stderr, "%s: cannot find its own program file\n", base);
        return 1;
    }
    const std::string first = me + (wayland ? "-wayland" : "-x11"), second = me + (wayland ? "-x11" : "-wayland");
    char* fallbackArgv[] = {const_cast<char*>(base), nullptr};
    char** args = argc > 0 ? argv : fallbackArgv;
    execv(first.c_str(), args);
    if (!asked || !*asked)
        execv(second.c_str(), args);
    std::fprintf(stderr, "%s: cannot run %s\n", base, first.c_str());
    return 1;
}
