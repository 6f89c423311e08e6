// getBlock, putBlock and putBlockKey, and drawText: each against what the
// header says, computed here pixel by pixel with getPix-style reads of an
// image filled with known words.
#include "testdrv.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

// Checks block copies and pixel-placed text by working out the expected pixels separately and
// comparing them with the image or the caller's buffer. Most tests open a W by H window, call
// fillWords so that each pixel holds a known word, make the call and compare. openWin has to come
// before fillWords, which writes straight into vram. The bodies given to runProgram capture
// nothing, so the looping tests hand them the current case through static variables. Two tests
// skip openWin on purpose, to see whether a call opens the window itself.
constexpr int W = 200, H = 120;

// Pixel (x, y) of the image before each test: a word unique to its place.
int word(int x, int y)
{
    // y stays below 4096, so it never reaches the bits of x << 12: word(3, 5) is 0x5003005. No
    // word is negative, so -1 can't be mistaken for a pixel.
    return (x << 12) ^ y ^ 0x5000000;
}

void fillWords()
{
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            vx_work.vram[y * W + x] = word(x, y);
}

struct Rect {
    int w, h, x, y;
};

// Inside, across each edge and corner, beyond every edge, larger than the
// image, and at the ends of int; rows narrower than a vector, and wide ones
// whose last vector is partial, whole and clipped.
const Rect rects[] = {
    {5, 4, 10, 10}, {7, 3, -3, 50}, {7, 3, W - 4, 50}, {6, 5, 60, -2}, {6, 5, 60, H - 3}, {9, 9, -4, -4},
    {9, 9, W - 5, H - 5}, {3, 3, -3, 0}, {3, 3, W, 0}, {3, 3, 0, H}, {W + 20, H + 10, -10, -5},
    {4, 4, INT_MIN, INT_MAX}, {4, 4, INT_MAX, 3}, {1, 1, 0, 0}, {W, H, 0, 0}, {37, 5, 20, 30}, {23, 4, -5, 100},
    {W, 3, 0, H - 2},
};

TEST(Blocks, GetReadsTheRectangleWithMinusOneOutside)
{
    for (const Rect& r : rects) {
        static Rect k;
        k = r;
        SCOPED_TRACE(testing::Message() << r.w << "x" << r.h << " at " << r.x << "," << r.y);
        runProgram([] {
            openWin(W, H);
            fillWords();
            // 12345 is neither -1 nor any word of the image, so an element that getBlock leaves
            // unwritten fails the comparison.
            std::vector<int> buf(std::size_t(k.w) * k.h, 12345);
            getBlock(k.w, k.h, k.x, k.y, buf.data());
            for (int j = 0; j < k.h; ++j)
                for (int i = 0; i < k.w; ++i) {
                    // Widened before adding, because INT_MAX + 1 would overflow int in the cases
                    // at the ends of the range.
                    const long long x = (long long)k.x + i, y = (long long)k.y + j;
                    const int want = x >= 0 && x < W && y >= 0 && y < H ? word(int(x), int(y)) : -1;
                    ASSERT_EQ(buf[j * k.w + i], want) << i << "," << j;
                }
        });
    }
}

// The mode's operation, as the header defines it.
int combine(int mode, int p, int c)
{
    // With p = 12 and c = 10, modes 4 to 7 give 10, 8, 14 and 6. Any other mode leaves the pixel
    // as it was, which is what the mode 3 runs expect.
    switch (mode) {
    case 4: return c;
    case 5: return p & c;
    case 6: return p | c;
    case 7: return p ^ c;
    default: return p;
    }
}

TEST(Blocks, PutDrawsEachWordInTheModeClippedAndSkipsTheKey)
{
    for (const Rect& r : rects)
        for (int mode : {4, 5, 6, 7, 3})
            for (bool keyed : {false, true}) {
                static Rect k;
                static int m;
                static bool kd;
                k = r, m = mode, kd = keyed;
                SCOPED_TRACE(testing::Message() << r.w << "x" << r.h << " at " << r.x << "," << r.y << " mode " << mode
                                                << (keyed ? " keyed" : ""));
                runProgram([] {
                    openWin(W, H);
                    fillWords();
                    const int key = 0x00FF00FF;
                    std::vector<int> buf(std::size_t(k.w) * k.h);
                    for (int j = 0; j < k.h; ++j)
                        for (int i = 0; i < k.w; ++i)
                            buf[j * k.w + i] = (i + j) % 3 == 0 ? key : 0x10000 * i + j + 0x33;
                    vx_work.mod = m; // mode 3 too, which setMode does not select
                    if (kd)
                        putBlockKey(k.w, k.h, k.x, k.y, buf.data(), key);
                    else
                        putBlock(k.w, k.h, k.x, k.y, buf.data());
                    for (int y = 0; y < H; ++y)
                        for (int x = 0; x < W; ++x) {
                            // Goes from image pixel back to buffer element, so pixels outside the
                            // rectangle are checked for being untouched too. For k.x = INT_MIN the
                            // difference at x = 0 is 2147483648, which only fits the wider type.
                            const long long i = (long long)x - k.x, j = (long long)y - k.y;
                            int want = word(x, y);
                            if (i >= 0 && i < k.w && j >= 0 && j < k.h) {
                                const int s = buf[j * k.w + i];
                                // Without keyed, the key is an ordinary word and has to be drawn
                                // like the rest.
                                if (!(kd && s == key))
                                    want = combine(m, want, s);
                            }
                            ASSERT_EQ(getPix(x, y), want) << x << "," << y;
                        }
                });
            }
}

TEST(Blocks, GetThenPutRestoresASpriteMovedInXor)
{
    runProgram([] {
        openWin(W, H);
        fillWords();
        const std::vector<int> before(vx_work.vram, vx_work.vram + W * H);
        static int sprite[16 * 12];
        getBlock(16, 12, 30, 40, sprite);
        setMode(vx_xor);
        // Since p ^ c ^ c is p, the second put undoes the first only if both clip alike. x runs
        // from -20, wholly off the left, through partly visible positions to 218, wholly off the
        // right.
        for (int x = -20; x < W + 20; x += 7) { // drawn and undrawn along a row, across both edges
            putBlock(16, 12, x, 100, sprite);
            putBlock(16, 12, x, 100, sprite);
        }
        EXPECT_TRUE(std::equal(before.begin(), before.end(), vx_work.vram));
        setMode(vx_store);
        putBlock(16, 12, 0, 0, sprite);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(getPix(x, y), word(30 + x, 40 + y));
    });
}

// A buffer that is the image itself, drawn over its own place: each pixel
// meets its own word, so store and the key leave it, XOR clears it.
TEST(Blocks, PutOfTheImageOntoItselfCombinesEachPixelWithItself)
{
    runProgram([] {
        openWin(W, H);
        fillWords();
        putBlockKey(W, H, 0, 0, getGrpB(), word(5, 5));
        setMode(vx_or);
        putBlock(W, H - 1, 0, 0, getGrpB());
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                ASSERT_EQ(getPix(x, y), word(x, y)) << x << "," << y;
        setMode(vx_xor);
        putBlockKey(W, H, 0, 0, getGrpB(), word(5, 5));
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                ASSERT_EQ(getPix(x, y), x == 5 && y == 5 ? word(5, 5) : 0) << x << "," << y;
    });
}

TEST(Blocks, EmptySizesOrNoBufferDoNothingAndOpenNoWindow)
{
    runProgram([] {
        int b[4] = {1, 2, 3, 4};
        // Each bad size comes with a valid buffer, and each null buffer further down with a valid
        // size, so every condition is tested alone.
        getBlock(0, 5, 0, 0, b);
        getBlock(2, -1, 0, 0, b);
        putBlock(-2, 2, 0, 0, b);
        putBlockKey(2, 0, 0, 0, b, 0);
        getBlock(2, 2, 0, 0, nullptr);
        putBlock(2, 2, 0, 0, nullptr);
        // No call here opened a window, so xsiz has to remain 0.
        EXPECT_EQ(vx_work.xsiz, 0);
        EXPECT_EQ(b[0], 1);
    });
}

// ---------------------------------------------------------------------------
// drawText

// The image drawText should leave from an image of words: the ink of each
// glyph combined into its pixels, character k of a line at x + 8 k, line n at
// y + 16 n, tabs to multiples of 8 tabsiz pixels from x, 13 skipped.
std::vector<int> texted(int x, int y, const char* s, int mode, int c, int tabsiz)
{
    std::vector<int> out(std::size_t(W) * H);
    for (int py = 0; py < H; ++py)
        for (int px = 0; px < W; ++px)
            out[py * W + px] = word(px, py);
    // The pen is 64-bit because "far right" starts at INT_MAX - 20 and passes INT_MAX within its
    // third glyph.
    long long pen = x, line = y;
    for (; *s; ++s) {
        // Bytes such as 0xDB could be negative as plain char and would index before the start of
        // hankaku.
        const unsigned char ch = (unsigned char)*s;
        if (ch == 10) {
            pen = x, line += 16;
            continue;
        }
        if (ch == 13)
            continue;
        if (ch == 9) {
            const long long t = 8LL * tabsiz;
            // Tab stops count from x, not from the image's edge. With tabsiz 3, t is 24: an offset
            // of 88 moves to 96, and an offset of 120, already on a stop, moves on to 144.
            pen = x + ((pen - x) / t + 1) * t;
            continue;
        }
        for (int r = 0; r < 16; ++r)
            for (int b = 0; b < 8; ++b) {
                const long long px = pen + b, py = line + r;
                // A glyph is 16 bytes, one per row, with the leftmost pixel in the top bit. Pixels
                // without ink keep their word.
                if ((hankaku[16 * ch + r] >> (7 - b)) & 1 && px >= 0 && px < W && py >= 0 && py < H)
                    out[py * W + px] = combine(mode, out[py * W + px], c);
            }
        pen += 8;
    }
    return out;
}

struct TextCase {
    int x, y;
    const char* text;
};

// "Wg" at W - 13 loses the last three columns of its second glyph and shows only its top nine
// rows.
const TextCase textCases[] = {
    {0, 0, "Hello, world"}, {-5, -7, "clipped at the top left"}, {W - 13, H - 9, "Wg"},
    {3, 10, "two\nlines\r and a\ttab\t!"}, {17, 40, "\xDB\xB1\x01\x7F"}, {INT_MAX - 20, 5, "far right"},
    {INT_MIN, INT_MIN, "far away"}, {150, 100, "past the right edge and the bottom"},
};

TEST(DrawText, PlotsOnlyTheInkInTheModeAndLeavesTheCursorAndGrid)
{
    for (const TextCase& t : textCases)
        for (int mode : {4, 7, 5}) {
            static const TextCase* k;
            static int m;
            k = &t, m = mode;
            SCOPED_TRACE(testing::Message() << "drawText(" << t.x << ", " << t.y << ", \"" << t.text << "\") mode " << mode);
            runProgram([] {
                openWin(W, H);
                fillWords();
                locate(3, 2);
                // Has to match the tabsiz passed to texted below.
                vx_work.tabsiz = 3;
                // Copied before drawText, to show afterwards that it left the character grid
                // alone.
                const std::vector<int> cells(vx_work.cbuf, vx_work.cbuf + vx_work.cxsiz * vx_work.cysiz);
                setMode(m);
                setCol(0x00ABCDEF);
                drawText(k->x, k->y, "%s", k->text);
                const std::vector<int> want = texted(k->x, k->y, k->text, m, 0x00ABCDEF, 3);
                for (int i = 0; i < W * H; ++i)
                    ASSERT_EQ(vx_work.vram[i], want[i]) << "pixel " << i % W << "," << i / W;
                EXPECT_EQ(vx_work.cx, 3);
                // locate(3, 2) gives cy 4, as a text line takes two grid rows; drawText must not
                // move it.
                EXPECT_EQ(vx_work.cy, 4);
                EXPECT_TRUE(std::equal(cells.begin(), cells.end(), vx_work.cbuf));
            });
        }
}

TEST(DrawText, FormatsAsPrintfAndEmptyOutputOpensNoWindow)
{
    runProgram([] {
        drawText(0, 0, "%s", "");
        EXPECT_EQ(vx_work.xsiz, 0);
        // Set before the drawText that opens the window, as the expected 640 by 400 image is 0
        // wherever there is no ink.
        setBCol(0);
        setCol(0xFFFFFF);
        drawText(0, 0, "%03d|%c", 7, 'x');
        const std::vector<int> want = [] {
            // The same glyphs drawn one by one, on the cleared image.
            std::vector<int> img(std::size_t(640) * 400, 0);
            const char* s = "007|x";
            for (int k = 0; s[k]; ++k)
                for (int r = 0; r < 16; ++r)
                    for (int b = 0; b < 8; ++b)
                        if ((hankaku[16 * (unsigned char)s[k] + r] >> (7 - b)) & 1)
                            img[r * 640 + 8 * k + b] = 0xFFFFFF;
            return img;
        }();
        EXPECT_TRUE(std::equal(want.begin(), want.end(), vx_work.vram));
    });
}

} // namespace
