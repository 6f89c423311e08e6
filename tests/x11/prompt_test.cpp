// A prompt is seen in the window while the program waits for its answer: a
// program on the X11 driver prompts with inptInt while its standard input is
// held open, and the window must show the prompt; after the answer it shows
// what the program drew with it. Real Xvfb, real screenshots; with no window
// manager (the server maps the window at once) and under a reparenting one
// that maps it late, after the program is blocked in its read.

// gtest before Xlib, whose macros (None, Bool) would break its headers.
#include <gtest/gtest.h>

#include "vexa.h"
#include "xharness.h"

#include <unistd.h>

#include <cstdint>
#include <string>

namespace {

constexpr double startSeconds = 30;
constexpr int w = 160, h = 32;
constexpr std::uint32_t grey = 0x7F7F7F; // the library's first ink

// The window as expected: text in the built-in font, drawn from the font
// table itself (16 rows per character, bit 7 the leftmost pixel), grey ink on
// black paper at the top-left; below the text line, fill.
xh::Image expected(const char* text, std::uint32_t fill, const xh::PixelFormat& f)
{
    xh::Image e;
    e.w = w;
    e.h = h;
    e.px.assign(std::size_t(w) * h, xh::throughFormat(f, 0));
    for (int i = 0; text[i]; ++i)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 8; ++x)
                if (hankaku[(unsigned char)text[i] * 16 + y] & (0x80 >> x))
                    e.px[std::size_t(y) * w + std::size_t(8 * i + x)] = xh::throughFormat(f, grey);
    for (int y = 16; y < h; ++y)
        for (int x = 0; x < w; ++x)
            e.px[std::size_t(y) * w + std::size_t(x)] = xh::throughFormat(f, fill);
    return e;
}

struct Manager {
    const char* name;
    double mapDelay; // seconds; below 0 no window manager runs
};

void PrintTo(const Manager& m, std::ostream* os)
{
    *os << m.name;
}

class Prompt : public ::testing::TestWithParam<Manager> {};

TEST_P(Prompt, isShownInTheWindowWhileTheProgramWaitsForItsAnswer)
{
    xh::Server server;
    std::string why;
    ASSERT_TRUE(xh::startXvfb(server, why)) << why;
    xh::Proc wm;
    if (GetParam().mapDelay >= 0) {
        ASSERT_TRUE(xh::startFramingWm(server, GetParam().mapDelay, wm, why)) << why;
    }
    xh::Proc p;
    xh::ProcOptions o;
    o.env = {xh::displayEnv(server), "VEXA_SCALE=1"}; // 1:1, as the pictures below are
    o.stdinPipe = true; // held open: the read blocks
    ASSERT_TRUE(xh::start(p, {PROMPT_PROBE}, o, why)) << why;
    Window win = xh::waitWindow(server.dpy, "askprobe", startSeconds, why);
    ASSERT_NE(win, 0u) << why << "; the program " << xh::describe(p);
    if (GetParam().mapDelay >= 0) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        ASSERT_TRUE(XQueryTree(server.dpy, win, &root, &parent, &children, &n));
        if (children)
            XFree(children);
        EXPECT_NE(parent, root) << "the window manager did not frame the window";
    }
    xh::PixelFormat f;
    ASSERT_TRUE(xh::pixelFormat(server.dpy, win, f));

    xh::Image shot;
    const xh::Image asking = expected("n?", 0, f);
    EXPECT_TRUE(xh::waitPicture(
        server.dpy, win, [&](const xh::Image& img) { return xh::compare(asking, img); }, startSeconds, shot, why))
        << "the prompt is not shown while the program waits: " << why;
    xh::drain(p);
    EXPECT_FALSE(p.exited) << "the program was to wait for its answer; " << xh::describe(p);

    const std::string answer = "255\n"; // blue
    ASSERT_EQ(write(p.inFd, answer.data(), answer.size()), ssize_t(answer.size()));
    const xh::Image answered = expected("n?", 0x0000FF, f);
    EXPECT_TRUE(xh::waitPicture(
        server.dpy, win, [&](const xh::Image& img) { return xh::compare(answered, img); }, startSeconds, shot,
        why))
        << "after the answer: " << why;

    xh::sendDelete(server.dpy, win);
    EXPECT_TRUE(xh::waitExit(p, startSeconds)) << xh::describe(p);
    EXPECT_EQ(p.code, 0) << xh::describe(p);
    xh::stop(p);
    xh::stop(wm);
    xh::stopXvfb(server);
}

INSTANTIATE_TEST_SUITE_P(X11, Prompt,
                         ::testing::Values(Manager{"noWindowManager", -1}, Manager{"lateReparentingManager", 0.4}),
                         [](const ::testing::TestParamInfo<Manager>& i) { return std::string(i.param.name); });

} // namespace
