// The library's drawing against the literal per-pixel model of its rules
// (reference.h): seeded random sequences of thousands of calls, on images of
// odd sizes, with every draw mode, sizes from 0 to far beyond the image,
// positions far outside, INT_MIN and INT_MAX, and glyph indices with and
// without patterns. After every call the whole image, the cell grid and the
// text state must agree; the first difference fails with the call that made it.
#include "reference.h"
#include "testdrv.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

struct Sequence {
    std::mt19937 rng;
    ref::Screen s;
    std::string last; // the call just made, for the failure message
};
Sequence* run;

int pick(std::initializer_list<int> values)
{
    return values.begin()[std::uniform_int_distribution<int>(0, int(values.size()) - 1)(run->rng)];
}

int between(int lo, int hi)
{
    return std::uniform_int_distribution<int>(lo, hi)(run->rng);
}

int anyInt()
{
    return int(run->rng());
}

// A coordinate on an axis of n pixels: mostly near or in the image, sometimes
// just past its edges, far outside, or at the ends of int.
int coord(int n)
{
    switch (between(0, 9)) {
    case 0: return pick({-1, 0, n - 1, n, n + 1, -2});
    case 1: return pick({INT_MIN, INT_MAX, INT_MIN + 1, INT_MAX - 1});
    case 2: return pick({-(1 << 21), (1 << 21) - 1, 1 << 21, -(1 << 21) - 1, 1 << 22, -(1 << 22)});
    case 3: return between(-100000, 100000);
    case 4: return anyInt();
    default: return between(-20, n + 20);
    }
}

// A rectangle size on an axis of n pixels.
int size(int n)
{
    switch (between(0, 7)) {
    case 0: return pick({0, 1, 2, 3, -1});
    case 1: return pick({INT_MAX, INT_MIN, n, n + 1, n - 1, n * 3});
    case 2: return anyInt();
    default: return between(0, n + 10);
    }
}

int colour()
{
    return pick({0, -1, 0x00FF00, int(0x80000001), 0x7F7F7F, anyInt(), anyInt()});
}

int glyph()
{
    switch (between(0, 5)) {
    case 0: return pick({512, -1, INT_MIN, INT_MAX, 0x3FFFF, 0x40000, 1000});
    case 1: return pick({32, 288, 0xDC, 0x1DC, 0xDB, 0x1DB});
    default: return between(0, 511);
    }
}

std::string text(const char* name, std::initializer_list<int> args)
{
    std::string t = name;
    t += '(';
    for (const int& a : args)
        t += std::to_string(a) + (&a == args.end() - 1 ? "" : ", ");
    return t + ')';
}

// A radius on an axis of n pixels: mostly small, sometimes beyond the image,
// negative or at the ends of int.
int radius(int n)
{
    switch (between(0, 7)) {
    case 0: return pick({0, 1, 2, 3, -1, INT_MIN});
    case 1: return pick({INT_MAX, n, n / 2, 46339, 46340, 1 << 20});
    case 2: return between(-3, 3 * n);
    default: return between(0, 60);
    }
}

// A block of w x h words: the image's own (read by getBlock from both), or
// words some of which equal the key.
std::vector<int> blockWords(int w, int h, int key)
{
    std::vector<int> b(std::size_t(w) * h);
    for (int& v : b)
        v = between(0, 3) == 0 ? key : colour();
    return b;
}

// One random call, made on both the library and the model.
void step()
{
    ref::Screen& s = run->s;
    const int w = s.xsiz, h = s.ysiz;
    switch (between(0, 24)) {
    case 20: {
        const int kind = between(0, 3), x = between(0, 5) == 0 ? coord(w) : between(-20, w + 20);
        const int y = between(0, 5) == 0 ? coord(h) : between(-20, h + 20), rx = radius(w);
        const int ry = kind < 2 ? rx : radius(h);
        const bool filled = kind % 2 == 1;
        if (kind == 0) drawCircle(x, y, rx);
        if (kind == 1) fillCircle(x, y, rx);
        if (kind == 2) drawEllipse(x, y, rx, ry);
        if (kind == 3) fillEllipse(x, y, rx, ry);
        ref::ellipse(s, x, y, rx, ry, filled);
        run->last = text(kind == 0 ? "drawCircle" : kind == 1 ? "fillCircle" : kind == 2 ? "drawEllipse" : "fillEllipse",
                         {x, y, rx, ry});
        break;
    }
    case 21: {
        // Rarely: a paint often covers most of the image, which the model
        // searches pixel by pixel.
        if (between(0, 3) != 0) {
            const int r = radius(w), x = between(-20, w + 20), y = between(-20, h + 20);
            drawCircle(x, y, r);
            ref::ellipse(s, x, y, r, r, false);
            run->last = text("drawCircle", {x, y, r});
            break;
        }
        int x = between(0, 4) == 0 ? coord(w) : between(-2, w + 1), y = between(0, 4) == 0 ? coord(h) : between(-2, h + 1);
        paint(x, y);
        ref::paint(s, x, y);
        run->last = text("paint", {x, y});
        break;
    }
    case 22: case 23: {
        // A block read from both, compared, and put back elsewhere, keyed or not.
        const int bw = between(0, 6) == 0 ? pick({0, -1, INT_MIN}) : between(1, 40), bh = between(1, 30);
        const int x = coord(w), y = coord(h), px = coord(w), py = coord(h);
        const bool fromImage = between(0, 1) == 0 || bw <= 0;
        const int key = between(0, 1) == 0 ? -1 : colour();
        const bool keyed = between(0, 1) == 0;
        std::vector<int> mine, theirs;
        if (bw > 0 && fromImage) {
            mine.assign(std::size_t(bw) * bh, 7);
            theirs = mine;
            getBlock(bw, bh, x, y, mine.data());
            ref::getBlock(s, bw, bh, x, y, theirs.data());
            ASSERT_EQ(mine, theirs) << text("getBlock", {bw, bh, x, y});
        } else if (bw > 0) {
            mine = theirs = blockWords(bw, bh, key);
        }
        const int* buf = mine.empty() ? nullptr : mine.data();
        if (keyed)
            putBlockKey(bw, bh, px, py, buf, key);
        else
            putBlock(bw, bh, px, py, buf);
        if (buf)
            ref::putBlock(s, bw, bh, px, py, theirs.data(), keyed, key);
        run->last = text(keyed ? "putBlockKey" : "putBlock", {bw, bh, px, py, key});
        break;
    }
    case 24: {
        char line[40];
        int n = between(0, 39);
        for (int i = 0; i < n; ++i)
            line[i] = char(pick({'\t', '\n', '\r', 'A', 'g', char(0xDB), char(between(1, 255))}));
        line[n] = 0;
        const int x = between(0, 5) == 0 ? coord(w) : between(-20, w + 20), y = between(-20, h + 20);
        drawText(x, y, "%s", line);
        ref::drawText(s, x, y, line);
        run->last = text("drawText", {x, y}) + " of " + std::to_string(n) + " bytes";
        break;
    }
    case 0: { // any mode word, modes 0-3 (which draw nothing) included
        int m = between(0, 31);
        vx_work.mod = s.mod = m;
        run->last = text("mod =", {m});
        break;
    }
    case 1: {
        int m = between(0, 0x3F);
        setMode(m);
        ref::setMode(s, m);
        run->last = text("setMode", {m});
        break;
    }
    case 2: {
        int c = colour(), b = colour();
        setCol(c), setBCol(b);
        s.col = c, s.bcol = b;
        run->last = text("setCol, setBCol", {c, b});
        break;
    }
    case 3: case 4: {
        int x = coord(w), y = coord(h), c = colour();
        setPix(x, y, c);
        ref::setPix(s, x, y, c);
        run->last = text("setPix", {x, y, c});
        break;
    }
    case 5: case 6: case 7: {
        int rw = size(w), rh = size(h), x = coord(w), y = coord(h);
        fillRect(rw, rh, x, y);
        ref::fillRect(s, rw, rh, x, y);
        run->last = text("fillRect", {rw, rh, x, y});
        break;
    }
    case 8: case 9: {
        int rw = size(w), rh = size(h), x = coord(w), y = coord(h);
        drawRect(rw, rh, x, y);
        ref::drawRect(s, rw, rh, x, y);
        run->last = text("drawRect", {rw, rh, x, y});
        break;
    }
    case 10: case 11: case 12: {
        int x0 = coord(w), y0 = coord(h), x1 = coord(w), y1 = coord(h);
        drawLine(x0, y0, x1, y1);
        ref::drawLine(s, x0, y0, x1, y1);
        run->last = text("drawLine", {x0, y0, x1, y1});
        break;
    }
    case 13: case 14: {
        int c = pick({-1, 0, s.cxsiz - 1, s.cxsiz, between(0, s.cxsiz - 1), between(0, s.cxsiz - 1), INT_MIN});
        int r = pick({-1, 0, s.cysiz - 1, s.cysiz, between(0, s.cysiz - 1), between(0, s.cysiz - 1), INT_MAX});
        int g = glyph(), fg = colour(), bg = colour();
        vx_putchar8b(c, r, g, fg, bg);
        ref::vx_putchar8b(s, c, r, g, fg, bg);
        run->last = text("vx_putchar8b", {c, r, g, fg, bg});
        break;
    }
    case 15: {
        if (between(0, 9) == 0) { // rarely: clearing hides earlier differences
            cls();
            ref::cls(s);
            run->last = "cls()";
        } else {
            int t = pick({8, 8, 1, 3, 5, 0, -1, -8, INT_MIN, INT_MAX, 1000});
            vx_work.tabsiz = s.tabsiz = t;
            run->last = text("tabsiz =", {t});
        }
        break;
    }
    case 16: case 17: {
        int ch = between(0, 3) == 0 ? pick({9, 9, 10, 13, 256, -1, INT_MIN, 0x1DC}) : between(0, 255);
        vx_putc(ch);
        ref::vx_putc(s, ch);
        run->last = text("vx_putc", {ch});
        break;
    }
    case 18: {
        char line[40];
        int n = between(0, 39);
        for (int i = 0; i < n; ++i)
            line[i] = char(pick({'\t', '\n', '\r', 'A', 'g', char(0xDB), char(between(1, 255))}));
        line[n] = 0;
        vx_puts(line);
        ref::vx_puts(s, line);
        run->last = "vx_puts of " + std::to_string(n) + " bytes";
        break;
    }
    default: {
        int x = pick({-1, 0, s.cxsiz - 2, s.cxsiz - 1, s.cxsiz, between(0, s.cxsiz)});
        int y = pick({-1, 0, s.cysiz / 2 - 1, s.cysiz, s.cysiz + 1, between(0, s.cysiz / 2)});
        locate(x, y);
        ref::locate(s, x, y);
        run->last = text("locate", {x, y});
        break;
    }
    }
}

struct Case {
    int w, h;
    unsigned seed;
};

const Case cases[] = {
    {160, 1, 1}, {161, 9, 2}, {163, 37, 3}, {201, 13, 4}, {167, 100, 5}, {640, 400, 6}, {255, 255, 7}, {173, 61, 8},
};

TEST(Differential, RandomCallSequencesMatchTheLiteralRules)
{
    for (const Case& c : cases) {
        static Case k;
        k = c;
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " seed " << c.seed);
        runProgram([] {
            static Sequence r;
            r = Sequence{};
            run = &r;
            r.rng.seed(k.seed);
            int b = colour();
            setBCol(b);
            r.s.bcol = b;
            openWin(k.w, k.h);
            ref::openWin(r.s, k.w, k.h);
            ASSERT_EQ(ref::diffLibrary(r.s), "") << "after openWin";
            // Fewer calls on the large image, where each comparison costs more.
            const int calls = k.w * k.h > 100000 ? 4000 : 20000;
            for (int i = 0; i < calls; ++i) {
                step();
                ASSERT_EQ(ref::diffLibrary(r.s), "") << "call " << i << ": " << r.last;
            }
        });
    }
}

TEST(Differential, LinesWhoseFixedPointFormExceeds32BitsInsideTheImage)
{
    // An image so wide that x * 1024 passes INT_MAX in its last columns: the
    // points there need the 64-bit form, and nothing may wrap into the image.
    runProgram([] {
        constexpr int w = (1 << 21) + 9;
        static ref::Screen s;
        s = ref::Screen{};
        openWin(w, 3);
        ref::openWin(s, w, 3);
        const int lines[][4] = {
            {w - 1, -20, w - 3, 20}, {w - 9, 2, w - 1, -30}, {w - 12, 0, w - 1, 2}, {w - 1, 1, 0, 1},
            {INT_MAX, 1, w - 5, 1}, {w - 2, INT_MIN, w - 1, INT_MAX}, {w - 20, -5, w + 20, 5},
        };
        for (int mode : {4, 7})
            for (const auto& l : lines) {
                setMode(mode);
                ref::setMode(s, mode);
                drawLine(l[0], l[1], l[2], l[3]);
                ref::drawLine(s, l[0], l[1], l[2], l[3]);
                ASSERT_EQ(ref::diffLibrary(s), "") << "drawLine(" << l[0] << ", " << l[1] << ", " << l[2] << ", " << l[3] << ")";
            }
    });
}

TEST(Differential, ShortLinesInEveryModeAndDirection)
{
    // Lines of one to seven points from the middle, the corners and the edges
    // of a small image, in every direction: the library draws the usual line
    // (both ends inside) its own way, and the shortest ones more directly still.
    runProgram([] {
        constexpr int w = 160, h = 9;
        static ref::Screen s;
        s = ref::Screen{};
        openWin(w, h);
        ref::openWin(s, w, h);
        const int starts[][2] = {{80, 4}, {0, 0}, {w - 1, h - 1}, {0, h - 1}, {w - 1, 0}, {1, 1}, {5, 0}, {0, 3}};
        unsigned colour = 1;
        for (int mode : {4, 5, 6, 7})
            for (const auto& p : starts)
                for (int dy = -6; dy <= 6; ++dy)
                    for (int dx = -6; dx <= 6; ++dx) {
                        colour = colour * 5 + 0x10203;
                        const int c = int(colour);
                        setMode(mode);
                        ref::setMode(s, mode);
                        setCol(c);
                        s.col = c;
                        drawLine(p[0], p[1], p[0] + dx, p[1] + dy);
                        ref::drawLine(s, p[0], p[1], p[0] + dx, p[1] + dy);
                        ASSERT_EQ(ref::diffLibrary(s), "") << "mode " << mode << " drawLine(" << p[0] << ", " << p[1]
                                                           << ", " << p[0] + dx << ", " << p[1] + dy << ")";
                    }
    });
}

TEST(Differential, FillsOfAnImageBeyondTheCaches)
{
    // More than 2^22 pixels, so that a fill of the whole image, or of a large
    // part of it, takes the path for runs beyond the caches; rows of 4099
    // pixels, so that the rows starting at 0 to 3 begin at every alignment
    // of four pixels.
    runProgram([] {
        constexpr int w = 4099, h = 1025;
        static ref::Screen s;
        s = ref::Screen{};
        openWin(w, h);
        ref::openWin(s, w, h);
        const int fills[][5] = {
            // mode, w, h, x, y
            {4, w, h, 0, 0},          {4, w, h, 0, 1},           {4, w + 5, h, -2, 2}, {4, w, h - 3, 0, 3},
            {4, w - 1, h, 1, 0},      {4, w - 6, h + 9, 3, -4},  {7, w, h, 0, 1},      {5, w - 3, h, 2, 0},
            {6, w, 5, 0, h - 2},
        };
        unsigned colour = 0x13579B;
        for (const auto& f : fills) {
            colour = colour * 31 + 0x2468AC;
            const int c = int(colour);
            setMode(f[0]);
            ref::setMode(s, f[0]);
            setCol(c);
            s.col = c;
            fillRect(f[1], f[2], f[3], f[4]);
            ref::fillRect(s, f[1], f[2], f[3], f[4]);
            ASSERT_EQ(ref::diffLibrary(s), "") << "mode " << f[0] << " fillRect(" << f[1] << ", " << f[2] << ", " << f[3] << ", " << f[4] << ")";
        }
    });
}

} // namespace
