// The call fuzzer: decodes its input (calls.h) into a program, a sequence of
// calls over every public function of vexa.h with arguments biased to the
// edges, and runs it on the fuzzing driver (fuzzdrv.h) from vx_init to
// vx_exit, so that the sanitizers see every crash, undefined operation and
// leak. After every call that draws it compares the whole image, the cell
// grid, the cursor and the colours with a model that the literal per-pixel
// reference (tests/support/reference.h) keeps from the same calls; the smaller facts
// the header promises (reads, the clock, waits, flushes, which calls open the
// window) are checked as they happen. A difference is printed with the call
// that made it and aborts, which the fuzzer records as a crash.
//
// The program may be ended by the driver's jump at any wait, so nothing that
// needs destroying lives in a frame below vxMain: all state is static.
#include "calls.h"
#include "fuzzdrv.h"
#include "reference.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace fuzzin;

namespace {

// Windows larger than this are not opened: the fuzzer runs under a memory
// limit. Sizes openWin refuses (w * h beyond INT_MAX) cost nothing and are kept.
constexpr long long maxPixels = 1 << 22;

// Work per input at most, so that every input ends within a second or so
// however many large images or long texts it asks for: calls, and pixels
// compared or drawn (the reference draws a character as 128 pixels). A
// program that reaches either ends there, as if it had returned.
constexpr int maxCalls = 4096;
constexpr long long maxWork = 500'000'000;
long long work;

// ---------------------------------------------------------------------------
// Reading the input

const std::uint8_t* inPos;
std::size_t inLeft;

unsigned byte()
{
    if (inLeft == 0)
        return 0;
    --inLeft;
    return *inPos++;
}

int edgeValue(unsigned b)
{
    const VxWork& v = vx_work;
    switch (b) {
    case eZero: return 0;
    case eOne: return 1;
    case eMinusOne: return -1;
    case eTwo: return 2;
    case eSeven: return 7;
    case eEight: return 8;
    case eNine: return 9;
    case e159: return 159;
    case e160: return 160;
    case e161: return 161;
    case eXsizM1: return v.xsiz - 1;
    case eXsiz: return v.xsiz;
    case eXsizP1: return v.xsiz + 1;
    case eYsizM1: return v.ysiz - 1;
    case eYsiz: return v.ysiz;
    case eYsizP1: return v.ysiz + 1;
    case eIntMin: return INT_MIN;
    case eIntMinP1: return INT_MIN + 1;
    case eIntMax: return INT_MAX;
    case eIntMaxM1: return INT_MAX - 1;
    case eCxsizM1: return v.cxsiz - 1;
    case eCxsiz: return v.cxsiz;
    case eCysizM1: return v.cysiz - 1;
    case eCysiz: return v.cysiz;
    case e255: return 255;
    case e256: return 256;
    case e511: return 511;
    case e512: return 512;
    case eLastGlyph: return vx_glyphs - 1;
    case eGlyphs: return vx_glyphs;
    case e1023: return 1023;
    case e1024: return 1024;
    case e2047: return 2047;
    case e2048: return 2048;
    case eFixMax: return (1 << 21) - 1;
    case eFixOver: return 1 << 21;
    case eFixMin: return -((1 << 21) - 1);
    case eFixUnder: return -(1 << 21);
    case e640: return 640;
    case e400: return 400;
    case eWhite: return 0xFFFFFF;
    case eGrey: return 0x7F7F7F;
    case eMinusTwo: return -2;
    case eFour: return 4;
    case eFive: return 5;
    case eSix: return 6;
    case e0x10: return 0x10;
    case e0x1F: return 0x1F;
    case e37: return 37;
    case e38: return 38;
    case e65535: return 65535;
    }
    return 0;
}

// An integer argument; a small number is v, or base + v.
int arg(int base = 0)
{
    unsigned b = byte();
    if (b < edgeCount)
        return edgeValue(b);
    if (b == int16Marker) {
        unsigned lo = byte();
        return std::int16_t(lo | byte() << 8);
    }
    if (b == int32Marker) {
        std::uint32_t u = byte();
        u |= std::uint32_t(byte()) << 8;
        u |= std::uint32_t(byte()) << 16;
        u |= std::uint32_t(byte()) << 24;
        return int(u);
    }
    return base + int(b) - edgeCount + smallMin;
}

// An argument folded into -limit .. limit (kept when it lies there already).
int argWithin(int limit)
{
    int v = arg();
    return v >= -limit && v <= limit ? v : v % (limit + 1);
}

// A string argument, in one of two buffers (a call may take two).
const char* str()
{
    static char bufs[4][maxString + 1];
    static int next;
    char* s = bufs[next++ & 3];
    int n = int(byte() % (maxString + 1));
    for (int i = 0; i < n; ++i)
        s[i] = char(byte());
    s[n] = '\0';
    return s;
}

double doubleArg()
{
    int v = arg();
    switch (v) {
    case INT_MAX: return INFINITY;
    case INT_MIN: return -INFINITY;
    case INT_MAX - 1: return NAN;
    }
    return v / 8.0;
}

// ---------------------------------------------------------------------------
// Reporting

unsigned long long libraryCalls, runs;
int firstWindow; // the header's first window, 0 for none
bool tracing; // VEXA_FUZZ_TRACE set: print every call as it is made
char lastCall[160];

// Records (and when tracing, prints) the call about to be made.
void note(const char* fmt, ...)
{
    ++libraryCalls;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(lastCall, sizeof lastCall, fmt, ap);
    va_end(ap);
    if (tracing)
        std::fprintf(stderr, "  %s\n", lastCall);
}

[[noreturn]] void vfail(const char* fmt, va_list ap)
{
    std::fprintf(stderr, "vexa fuzz: in or after %s (image %dx%d): ", lastCall, vx_work.xsiz, vx_work.ysiz);
    std::vfprintf(stderr, fmt, ap);
    std::fputc('\n', stderr);
    std::abort();
}

[[noreturn]] void fail(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vfail(fmt, ap);
}

void printTotals()
{
    std::fprintf(stderr, "vexa fuzz: %llu library calls in %llu runs\n", libraryCalls, runs);
}

// ---------------------------------------------------------------------------
// The model: what the image, the cell grid and the drawing state must be,
// kept by the reference from the same calls.

ref::Screen model;

// The size the window must have if the call being made opens one.
int openW = 640, openH = 400;

// The model of the window that the library has just opened and handed to the
// driver (fuzzOpened). It is blank: every pixel in the background colour,
// every cell glyph 32. The reference paints it with 64 stores per cell, which
// for the default window would cost more than the rest of a run; so a large
// window is checked for being blank and taken over instead.
void modelOpen()
{
    const VxWork& v = vx_work;
    const int w = openW, h = openH;
    if (model.xsiz != 0)
        fail("a second window opened");
    if ((long long)w * h <= 1 << 14 || v.xsiz != w || v.ysiz != h || v.cxsiz != (w + 7) / 8 ||
        v.cysiz != (h + 7) / 8)
        return ref::openWin(model, w, h); // compare() reports a wrong size
    for (long long i = 0; i < (long long)w * h; ++i)
        if (v.vram[i] != model.bcol)
            fail("pixel (%d, %d) of the new window is %08x, not the background %08x", int(i % w), int(i / w),
                 unsigned(v.vram[i]), unsigned(model.bcol));
    for (long long i = 0; i < (long long)v.cxsiz * v.cysiz; ++i)
        if (v.cbuf[i] != 32)
            fail("cell %lld of the new window records %d", i, v.cbuf[i]);
    const ref::Screen was = model; // no window yet: no image to copy
    ref::copyLibrary(model);
    model.cx = was.cx, model.cy = was.cy, model.col = was.col, model.bcol = was.bcol;
    model.tabsiz = was.tabsiz, model.mod = was.mod;
}

// After a call that may have opened the default window: it must have been
// handed to the driver, which took note of it.
void syncOpened()
{
    if (model.xsiz == 0 && vx_work.xsiz != 0)
        fail("a window opened without the driver");
}

// Compares the library with the model: a quick comparison first, and the
// reference's own description of the first difference when there is one.
void compare()
{
    const VxWork& v = vx_work;
    const ref::Screen& s = model;
    work += (long long)s.vram.size();
    bool same = v.xsiz == s.xsiz && v.ysiz == s.ysiz && v.cxsiz == s.cxsiz && v.cysiz == s.cysiz &&
                v.cx == s.cx && v.cy == s.cy && v.col == s.col && v.bcol == s.bcol && v.tabsiz == s.tabsiz &&
                v.mod == s.mod;
    if (same && v.xsiz != 0)
        same = std::memcmp(v.vram, s.vram.data(), s.vram.size() * sizeof(int)) == 0 &&
               std::memcmp(v.cbuf, s.cbuf.data(), s.cbuf.size() * sizeof(int)) == 0;
    if (!same)
        fail("%s", ref::diffLibrary(s).c_str());
}

// A call that must not open the window.
void checkStillClosed(bool wasOpen)
{
    if (!wasOpen && vx_work.xsiz != 0)
        fail("the call opened a window");
}

// ---------------------------------------------------------------------------
// Formats for vx_printf and the prompts (calls.h) and their arguments

struct PrintArgs {
    const char* fmt;
    int i[4];
    const char* s[4];
    double d;
    int w;
};

// Reads a format index and its arguments; formatted() then passes them on.
PrintArgs printArgs()
{
    PrintArgs a{};
    const PrintFormat& f = printFormats[byte() % printFormatCount];
    a.fmt = f.fmt;
    int ni = 0, ns = 0;
    for (const char* k = f.args; *k; ++k)
        switch (*k) {
        case 'i': a.i[ni++] = arg(); break;
        case 's': a.s[ns++] = str(); break;
        case 'd': a.d = doubleArg(); break;
        case 'w': a.w = argWithin(100000); break;
        }
    return a;
}

// Calls fn(fmt, ...) with the arguments of a, whichever format it is: each
// format's arguments in their order.
template <typename R>
R formatted(R (*fn)(const char*, ...), const PrintArgs& a)
{
    const char* f = a.fmt;
    if (!std::strcmp(f, "%*d"))
        return fn(f, a.w, a.i[0]);
    if (!std::strcmp(f, "%.*s") || !std::strcmp(f, "%-*s|"))
        return fn(f, a.w, a.s[0]);
    if (!std::strcmp(f, "%10.3f") || !std::strcmp(f, "%g") || !std::strcmp(f, "%e") || !std::strcmp(f, "%+.0f"))
        return fn(f, a.d);
    if (!std::strcmp(f, "%s") || !std::strcmp(f, "%s%s%s%s") || !std::strcmp(f, "%s\n%s"))
        return fn(f, a.s[0], a.s[1], a.s[2], a.s[3]);
    if (!std::strcmp(f, "%d %s %c\t%x\r\n"))
        return fn(f, a.i[0], a.s[0], a.i[1], a.i[2]);
    return fn(f, a.i[0], a.i[1], a.i[2], a.i[3]); // ints, or nothing
}

// ---------------------------------------------------------------------------
// The calls. Each reads its arguments, makes the call, mirrors it in the
// model and compares.

// Opens a window of w x h, or tries to.
void openWindow(int w, int h)
{
    bool wasOpen = vx_work.xsiz != 0;
    long long pixels = (long long)w * h;
    bool accepted = !wasOpen && w >= 160 && h >= 1 && pixels <= INT_MAX;
    if (accepted && pixels > maxPixels)
        return; // would be allocated: too large to fuzz with
    note("openWin(%d, %d)", w, h);
    openW = w, openH = h;
    openWin(w, h);
    openW = 640, openH = 400;
    if (accepted && model.xsiz == 0)
        fail("the window was not opened");
    if (!accepted && !wasOpen && model.xsiz != 0)
        fail("a size to refuse opened a window");
    if (fd.opens != (vx_work.xsiz != 0))
        fail("the driver was asked for %d windows", fd.opens);
    compare();
}

void callOpenWin()
{
    int w = arg(160), h = arg();
    openWindow(w, h);
}

void callSetPix()
{
    int x = arg(), y = arg(), c = arg();
    note("setPix(%d, %d, %d)", x, y, c);
    setPix(x, y, c);
    syncOpened();
    ref::setPix(model, x, y, c);
    compare();
}

void callGetPix()
{
    int x = arg(), y = arg();
    note("getPix(%d, %d)", x, y);
    int got = getPix(x, y);
    syncOpened();
    int want = ref::getPix(model, x, y);
    if (got != want)
        fail("read %d, reference %d", got, want);
    compare();
}

void callSetMode()
{
    int m = arg();
    bool wasOpen = vx_work.xsiz != 0;
    note("setMode(%d)", m);
    setMode(m);
    ref::setMode(model, m);
    checkStillClosed(wasOpen);
    compare();
}

void callColours(int op)
{
    bool wasOpen = vx_work.xsiz != 0;
    int a = arg(), b = op == opRgb || op == opColor ? arg() : 0, c = op == opRgb ? arg() : 0;
    switch (op) {
    case opSetCol:
        note("setCol(%d)", a);
        setCol(a);
        model.col = a;
        break;
    case opSetBCol:
        note("setBCol(%d)", a);
        setBCol(a);
        model.bcol = a;
        break;
    case opRgb: {
        note("rgb(%d, %d, %d)", a, b, c);
        int got = rgb(a, b, c);
        int want = int(std::uint32_t(a) << 16 | std::uint32_t(b) << 8 | std::uint32_t(c));
        if (got != want)
            fail("rgb gave %d, expected %d", got, want);
        break;
    }
    case opColor: {
        note("color(%d, %d)", a, b);
        color(a, b);
        // The palette itself is the unit tests' business; here: an index
        // outside it changes nothing.
        if (a >= 0 && a <= 15)
            model.col = vx_work.col;
        if (b >= 0 && b <= 15)
            model.bcol = vx_work.bcol;
        break;
    }
    }
    checkStillClosed(wasOpen);
    compare();
}

void callShape(int op)
{
    int a = arg(), b = arg(), c = arg(), d = arg();
    bool wasOpen = vx_work.xsiz != 0;
    switch (op) {
    case opFillRect:
        note("fillRect(%d, %d, %d, %d)", a, b, c, d);
        fillRect(a, b, c, d);
        syncOpened();
        ref::fillRect(model, a, b, c, d);
        break;
    case opDrawRect:
        note("drawRect(%d, %d, %d, %d)", a, b, c, d);
        drawRect(a, b, c, d);
        syncOpened();
        ref::drawRect(model, a, b, c, d);
        break;
    case opDrawLine:
        note("drawLine(%d, %d, %d, %d)", a, b, c, d);
        drawLine(a, b, c, d);
        syncOpened();
        ref::drawLine(model, a, b, c, d);
        break;
    }
    if (op != opDrawLine && (a <= 0 || b <= 0)) // nothing to draw
        checkStillClosed(wasOpen);
    compare();
}

// The pixels of the image within the box x - rx .. x + rx, y - ry .. y + ry:
// what the model tests, for the work budget.
long long boxArea(long long x, long long y, long long rx, long long ry)
{
    const long long w = std::min<long long>(vx_work.xsiz, x + rx + 1) - std::max(0LL, x - rx);
    const long long h = std::min<long long>(vx_work.ysiz, y + ry + 1) - std::max(0LL, y - ry);
    return w > 0 && h > 0 ? w * h : 0;
}

void callEllipse(int op)
{
    const bool circle = op == opDrawCircle || op == opFillCircle;
    const bool filled = op == opFillCircle || op == opFillEllipse;
    const int x = arg(), y = arg(), rx = arg(), ry = circle ? rx : arg();
    const bool wasOpen = vx_work.xsiz != 0;
    if (circle) {
        note("%s(%d, %d, %d)", filled ? "fillCircle" : "drawCircle", x, y, rx);
        (filled ? fillCircle : drawCircle)(x, y, rx);
    } else {
        note("%s(%d, %d, %d, %d)", filled ? "fillEllipse" : "drawEllipse", x, y, rx, ry);
        (filled ? fillEllipse : drawEllipse)(x, y, rx, ry);
    }
    syncOpened();
    if (rx < 0 || ry < 0)
        checkStillClosed(wasOpen);
    ref::ellipse(model, x, y, rx, ry, filled);
    work += 5 * boxArea(x, y, rx, ry);
    compare();
}

void callPaint()
{
    const int x = arg(), y = arg();
    note("paint(%d, %d)", x, y);
    paint(x, y);
    syncOpened();
    ref::paint(model, x, y);
    work += 4 * (long long)model.vram.size();
    compare();
}

// Blocks: up to 64 x 64 words, in buffers of the target's. A block that
// getBlock read is what putBlock draws next when the sizes agree; otherwise
// the words come from a seed, a third of them the key.
int block[64 * 64], modelBlock[64 * 64], blockW, blockH;

void callBlock(int op)
{
    const int w = argWithin(64), h = argWithin(64), x = arg(), y = arg();
    const int key = op == opPutBlockKey ? arg() : 0;
    const bool wasOpen = vx_work.xsiz != 0, empty = w <= 0 || h <= 0;
    if (op == opGetBlock) {
        note("getBlock(%d, %d, %d, %d, buf)", w, h, x, y);
        getBlock(w, h, x, y, block);
        syncOpened();
        ref::getBlock(model, w, h, x, y, modelBlock);
        if (!empty) {
            if (std::memcmp(block, modelBlock, sizeof(int) * std::size_t(w) * h) != 0)
                fail("getBlock read other words than the model");
            blockW = w, blockH = h;
        }
    } else {
        if (w != blockW || h != blockH) {
            const int seed = arg();
            for (int i = 0; i < 64 * 64; ++i)
                block[i] = i % 3 == 0 ? key : int(unsigned(seed) * 2654435761u * unsigned(i + 1));
            blockW = blockH = 0;
        }
        note("%s(%d, %d, %d, %d, buf%s)", op == opPutBlock ? "putBlock" : "putBlockKey", w, h, x, y,
             op == opPutBlock ? "" : ", key");
        if (op == opPutBlock)
            putBlock(w, h, x, y, block);
        else
            putBlockKey(w, h, x, y, block, key);
        syncOpened();
        ref::putBlock(model, w, h, x, y, block, op == opPutBlockKey, key);
    }
    if (empty)
        checkStillClosed(wasOpen);
    compare();
}

void callDrawText()
{
    const int x = arg(), y = arg();
    const char* s = str();
    const bool wasOpen = vx_work.xsiz != 0;
    note("drawText(%d, %d, \"%%s\", %zu bytes)", x, y, std::strlen(s));
    drawText(x, y, "%s", s);
    syncOpened();
    if (!*s)
        checkStillClosed(wasOpen);
    ref::drawText(model, x, y, s);
    work += 128 * (long long)std::strlen(s);
    compare();
}

void callPutchar8b()
{
    int c = arg(), r = arg(), i = arg(), fg = arg(), bg = arg();
    bool wasOpen = vx_work.xsiz != 0;
    note("vx_putchar8b(%d, %d, %d, %d, %d)", c, r, i, fg, bg);
    vx_putchar8b(c, r, i, fg, bg);
    checkStillClosed(wasOpen);
    ref::vx_putchar8b(model, c, r, i, fg, bg);
    compare();
}

// What vx_printf and the prompts print, into the model: at most 0xFFFF - 1
// characters, up to the first NUL. Nonzero when that is not empty.
int modelPrintf(const char* fmt, ...)
{
    static char buf[0xFFFF + 1];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, 0xFFFF, fmt, ap);
    va_end(ap);
    ref::vx_puts(model, buf);
    work += 128 * (long long)std::strlen(buf);
    return buf[0] != '\0';
}

void callText(int op)
{
    switch (op) {
    case opCls:
        note("cls()");
        cls();
        syncOpened();
        ref::cls(model);
        break;
    case opPutc: {
        int ch = arg();
        note("vx_putc(%d)", ch);
        vx_putc(ch);
        syncOpened();
        ref::vx_putc(model, ch);
        break;
    }
    case opPuts:
    case opPuts1: {
        const char* s = str();
        note(op == opPuts ? "vx_puts(\"%s\")" : "vx_puts1(\"%s\")", s);
        bool wasOpen = vx_work.xsiz != 0, opens = *s || op == opPuts1;
        if (op == opPuts)
            vx_puts(s);
        else
            vx_puts1(s);
        if (opens)
            syncOpened();
        else
            checkStillClosed(wasOpen);
        ref::vx_puts(model, s);
        if (op == opPuts1)
            ref::vx_putc(model, 10);
        break;
    }
    case opPrintf: {
        PrintArgs a = printArgs();
        bool wasOpen = vx_work.xsiz != 0;
        note("vx_printf(\"%s\", ...)", a.fmt);
        formatted(vx_printf, a);
        syncOpened();
        if (!formatted(modelPrintf, a))
            checkStillClosed(wasOpen);
        break;
    }
    case opLocate: {
        int x = arg(), y = arg();
        note("locate(%d, %d)", x, y);
        locate(x, y);
        syncOpened();
        ref::locate(model, x, y);
        break;
    }
    case opScroll16: {
        bool wasOpen = vx_work.xsiz != 0;
        note("vx_scroll16()");
        vx_scroll16();
        checkStillClosed(wasOpen);
        break;
    }
    }
    compare();
}

void callFlshWin()
{
    int w = arg(), h = arg(), x = arg(), y = arg();
    bool wasOpen = vx_work.xsiz != 0;
    int flushes = fd.flushes;
    note("flshWin(%d, %d, %d, %d)", w, h, x, y);
    flshWin(w, h, x, y);
    const int* f = fd.lastFlush;
    if (fd.flushes != flushes + 1 || f[0] != w || f[1] != h || f[2] != x || f[3] != y)
        fail("the driver was not asked to flush exactly that rectangle");
    checkStillClosed(wasOpen);
}

// clk - clk0 as the library takes it: wrapping, then signed.
int elapsed()
{
    return int(std::uint32_t(vx_work.clk) - std::uint32_t(vx_work.clk0));
}

// The pumps a wait needs, as the header says: none for a reset, a negative
// or an already reached time, or with no window; else until the clock has
// moved ms past the reference. -1: any number (it waits for the close).
long long pumpsNeeded(int ms)
{
    const VxWork& v = vx_work;
    long long before = elapsed();
    if (ms == -1)
        return -1;
    if (ms < 0 || before >= ms || v.xsiz == 0)
        return 0;
    if (fd.ticksPerPump == 0)
        return -1; // only the close ends it
    long long step = 10 * fd.ticksPerPump;
    return (ms - before + step - 1) / step;
}

// wait and waitNF. The driver faults a pump beyond those the wait needs; a
// wait that ends the program does not come back here; one that returns must
// have pumped exactly as long as needed and moved the reference by ms.
void callWait(int op)
{
    int ms = arg();
    const VxWork& v = vx_work;
    bool wasOpen = v.xsiz != 0;
    int clk0 = v.clk0, pumps = fd.pumps, flushes = fd.flushes;
    int before = elapsed();
    long long needed = pumpsNeeded(ms);
    fd.pumpLimit = needed < 0 ? -1 : pumps + needed;
    if (op == opWait) {
        note("wait(%d)", ms);
        wait(ms);
        const int* f = fd.lastFlush;
        if (fd.flushes != flushes + 1 || f[0] != v.xsiz || f[1] != v.ysiz || f[2] != 0 || f[3] != 0)
            fail("wait did not flush the whole image");
    } else {
        note("waitNF(%d)", ms);
        waitNF(ms);
    }
    fd.pumpLimit = -1;
    checkStillClosed(wasOpen);
    if (ms == -1)
        fail("a wait for the window to close returned");
    if (fd.pumps - pumps != needed)
        fail("pumped %d times, needed %lld", fd.pumps - pumps, needed);
    // The reference: at the clock after a reset; kept by a wait that could
    // not start (no window); else moved by exactly ms, but back by no more
    // than keeps it within INT_MAX of the clock.
    std::uint32_t want = std::uint32_t(clk0) + std::uint32_t(ms);
    if (ms == -2)
        want = std::uint32_t(v.clk);
    else if (!wasOpen && ms >= 0 && before < ms)
        want = std::uint32_t(clk0);
    else if (ms < 0 && (long long)before - ms > INT_MAX) // never more than INT_MAX behind
        want = std::uint32_t(v.clk) - std::uint32_t(INT_MAX);
    if (std::uint32_t(v.clk0) != want)
        fail("the reference is %d, expected %d", v.clk0, int(want));
}

void callRnd()
{
    int n = arg();
    note("rnd(%d)", n);
    int r = rnd(n);
    long long limit = n < 0 ? -(long long)n : n;
    if (n == 0 ? r != 0 : r < 0 || r >= limit || (n <= 4096 && r > 32767))
        fail("rnd(%d) gave %d", n, r);
}

void callClock()
{
    bool wasOpen = vx_work.xsiz != 0;
    note("vx_clock()");
    if (vx_clock() != vx_work.clk)
        fail("vx_clock is not the clock");
    checkStillClosed(wasOpen);
}

void callGrpBWrite()
{
    int i = arg(), c = arg();
    note("getGrpB()[%d] = %d", i, c);
    int* p = getGrpB();
    syncOpened();
    if (p != vx_work.vram || p == nullptr)
        fail("getGrpB is not the image");
    std::size_t at = std::uint32_t(i) % model.vram.size();
    p[at] = c;
    model.vram[at] = c;
    compare();
}

void callPrompt(int op)
{
    PrintArgs a = printArgs();
    bool wasOpen = vx_work.xsiz != 0;
    switch (op) {
    case opInptInt:
        note("inptInt(\"%s\", ...)", a.fmt);
        formatted(inptInt, a);
        break;
    case opInptFlot:
        note("inptFlot(\"%s\", ...)", a.fmt);
        formatted(inptFlot, a);
        break;
    case opInptFloat:
        note("inptFloat(\"%s\", ...)", a.fmt);
        formatted(inptFloat, a);
        break;
    }
    syncOpened();
    if (!formatted(modelPrintf, a))
        checkStillClosed(wasOpen);
    compare();
}

void callScanf()
{
    const char* f = scanFormats[byte() % scanFormatCount];
    bool wasOpen = vx_work.xsiz != 0;
    static int i, j;
    static unsigned u;
    static long long ll;
    static double d;
    static float fl;
    static char s[16];
    note("vx_scanf(\"%s\", ...)", f);
    int got, most = 1;
    if (!std::strcmp(f, "%lf"))
        got = vx_scanf(f, &d);
    else if (!std::strcmp(f, "%d %d"))
        got = vx_scanf(f, &i, &j), most = 2;
    else if (!std::strcmp(f, "%5s") || !std::strcmp(f, "%c") || !std::strcmp(f, "%8[0-9a-z]") || !std::strcmp(f, " %3c"))
        got = vx_scanf(f, s);
    else if (!std::strcmp(f, "%*d"))
        got = vx_scanf(f), most = 0;
    else if (!std::strcmp(f, "%u"))
        got = vx_scanf(f, &u);
    else if (!std::strcmp(f, "%d%n"))
        got = vx_scanf(f, &i, &j);
    else if (!std::strcmp(f, "%lld"))
        got = vx_scanf(f, &ll);
    else if (!std::strcmp(f, "%g"))
        got = vx_scanf(f, &fl);
    else
        got = vx_scanf(f, &i);
    if (got != EOF && (got < 0 || got > most))
        fail("vx_scanf gave %d", got);
    checkStillClosed(wasOpen);
}

// Stores into vx_work such as a program may make: any draw-mode word; tab
// sizes, and cursor positions, within a few thousand columns of any grid.
void callSetField()
{
    VxWork& v = vx_work;
    switch (byte() % fieldCount) {
    case fieldTabsiz: v.tabsiz = model.tabsiz = argWithin(4096); note("vx_work.tabsiz = %d", v.tabsiz); break;
    case fieldMod: v.mod = model.mod = arg(); note("vx_work.mod = %d", v.mod); break;
    case fieldCx: v.cx = model.cx = argWithin(1 << 20); note("vx_work.cx = %d", v.cx); break;
    case fieldCy: v.cy = model.cy = argWithin(1 << 20); note("vx_work.cy = %d", v.cy); break;
    }
    --libraryCalls; // a store, not a call
}

// Keys and the mouse: what the program read since the last pump. Between two
// pumps nothing may change: once the queue is empty it stays so, and the
// pointer stays where it was.
struct InputSeen {
    int pump;           // fd.pumps when these were read
    bool drained;       // inkey gave 0
    int keys;           // inkey's codes
    bool mouse;         // mouseX and mouseY read
    int x, y;
} seen;

void sincePump()
{
    if (seen.pump != fd.pumps)
        seen = InputSeen{fd.pumps, false, 0, false, 0, 0};
}

// A key or mouse event for the next pump to report (the driver's).
void callEvent()
{
    int kind = int(byte() % evKindCount), a = kind != evKeysUp ? arg() : 0;
    int b = kind == evPointer ? arg() : 0, c = kind == evPointer ? arg() : 0;
    if (tracing)
        std::fprintf(stderr, "  (for the next pump: event %d, %d, %d, %d)\n", kind, a, b, c);
    if (fd.eventCount < int(sizeof fd.events / sizeof fd.events[0]))
        fd.events[fd.eventCount++] = {kind, a, b, c}; // the driver reports it
}

void callInkey()
{
    note("inkey()");
    int k = inkey();
    sincePump();
    if (k < 0 || k > vx_keyF1 + 11 || (k > 0 && seen.drained) || (k != 0 && ++seen.keys > vx_keyQueue))
        fail("inkey gave %d (%s)", k, seen.drained ? "after the queue was empty" : "codes are 0-277");
    seen.drained = k == 0;
}

void callKeyDown()
{
    int code = arg();
    note("keyDown(%d)", code);
    int d = keyDown(code);
    if (d != 0 && d != 1)
        fail("keyDown gave %d", d);
    if (d && (code <= 0 || code > vx_keyAlt))
        fail("keyDown of a code that names no key gave 1");
}

void callMouse()
{
    note("mouseX(), mouseY(), mouseB(), mouseW(), mouseBX(b), mouseBY(b)");
    libraryCalls += 2;
    int x = mouseX(), y = mouseY(), b = mouseB();
    sincePump();
    if (b < 0 || b > 7)
        fail("mouseB gave %d", b);
    if (seen.mouse && (x != seen.x || y != seen.y))
        fail("the pointer moved from (%d, %d) to (%d, %d) without a pump", seen.x, seen.y, x, y);
    seen.mouse = true, seen.x = x, seen.y = y;

    // The wheel since the last read: what the pumps reported, and 0 again
    // for a second read with no pump between.
    ++libraryCalls;
    const int w = mouseW();
    if (fd.wheelExact ? w != fd.wheel : w < -1000000 || w > 1000000)
        fail("mouseW gave %d after %lld steps were turned", w, fd.wheel);
    fd.wheel = 0;
    fd.wheelExact = true;

    // Where each button last went down, as the pumps reported it; any other
    // number names no button.
    for (int bit : {1, 2, 4, 0, 3, 8, -1, INT_MIN}) {
        libraryCalls += 2;
        const int bx = mouseBX(bit), by = mouseBY(bit);
        const int slot = bit == 1 ? 0 : bit == 2 ? 1 : bit == 4 ? 2 : -1;
        const int wx = slot < 0 ? -1 : fd.pressX[slot], wy = slot < 0 ? -1 : fd.pressY[slot];
        if (bx != wx || by != wy)
            fail("mouseBX/mouseBY(%d) gave (%d, %d), pressed at (%d, %d)", bit, bx, by, wx, wy);
    }
}

// A driver's window title from a program's path: the file name, cut to at
// most 31 bytes, and never inside a UTF-8 character.
void callTitle()
{
    const char* path = str();
    char title[32];
    note("vx_title(\"%s\", title)", path);
    vx_title(path, title);
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    std::size_t n = std::strlen(title);
    if (n > 31 || std::strncmp(title, name, n) != 0)
        fail("title \"%s\"", title);
    auto continues = [](char c) { return (c & 0xC0) == 0x80; };
    bool cut = n < std::strlen(name);
    if (cut && ((n > 0 && continues(name[n])) || (!continues(name[31]) && n != 31)))
        fail("title \"%s\" cut inside a character, or shorter than it need be", title);
}

// Sound: tones and tunes go into the queue, which the pumps play; what is
// left never grows without a sound call and is 0 once stopped (the fuzzing
// driver's device holds nothing of its own).
struct SoundSeen {
    int left = -1; // what soundLeft last gave, or -1 when a sound call came since
    int pumps = -1; // fd.pumps then
} heard;

void callSound(int op)
{
    int& lastLeft = heard.left;
    int& lastPumps = heard.pumps;
    switch (op) {
    case opSound: {
        const int f = arg(), ms = argWithin(100000);
        note("sound(%d, %d)", f, ms);
        sound(f, ms);
        lastLeft = -1;
        return;
    }
    case opPlay: {
        const char* tune = str();
        note("play(\"%s\")", tune);
        play(tune);
        lastLeft = -1;
        return;
    }
    case opSoundStop:
        note("soundStop()");
        soundStop();
        if (soundLeft() != 0)
            fail("soundLeft gave %d after soundStop", soundLeft());
        lastLeft = 0, lastPumps = fd.pumps;
        return;
    default: {
        note("soundLeft()");
        const int left = soundLeft();
        if (left < 0 || (lastLeft >= 0 && fd.pumps == lastPumps && left != lastLeft) ||
            (lastLeft >= 0 && left > lastLeft))
            fail("soundLeft gave %d, %d before (pumps %d, then %d)", left, lastLeft, lastPumps, fd.pumps);
        if (!fd.soundOpened && left != 0)
            fail("soundLeft gave %d with no sound made", left);
        lastLeft = left, lastPumps = fd.pumps;
    }
    }
}

// One call read from the input.
void step()
{
    unsigned op = byte() % opCount;
    switch (op) {
    case opOpenWin: callOpenWin(); break;
    case opSetPix: callSetPix(); break;
    case opGetPix: callGetPix(); break;
    case opSetMode: callSetMode(); break;
    case opSetCol:
    case opSetBCol:
    case opRgb:
    case opColor: callColours(op); break;
    case opFillRect:
    case opDrawRect:
    case opDrawLine: callShape(op); break;
    case opPutchar8b: callPutchar8b(); break;
    case opCls:
    case opPutc:
    case opPuts:
    case opPuts1:
    case opPrintf:
    case opLocate:
    case opScroll16: callText(op); break;
    case opFlshWin: callFlshWin(); break;
    case opWait:
    case opWaitNF: callWait(op); break;
    case opRnd: callRnd(); break;
    case opClock: callClock(); break;
    case opGrpBWrite: callGrpBWrite(); break;
    case opInptInt:
    case opInptFlot:
    case opInptFloat: callPrompt(op); break;
    case opScanf: callScanf(); break;
    case opSetField: callSetField(); break;
    case opEvent: callEvent(); break;
    case opInkey: callInkey(); break;
    case opKeyDown: callKeyDown(); break;
    case opMouse: callMouse(); break;
    case opTitle: callTitle(); break;
    case opDrawCircle:
    case opFillCircle:
    case opDrawEllipse:
    case opFillEllipse: callEllipse(int(op)); break;
    case opPaint: callPaint(); break;
    case opGetBlock:
    case opPutBlock:
    case opPutBlockKey: callBlock(int(op)); break;
    case opDrawText: callDrawText(); break;
    case opSound:
    case opPlay:
    case opSoundLeft:
    case opSoundStop: callSound(int(op)); break;
    }
}

} // namespace

void fuzzOpened()
{
    modelOpen();
}

void fuzzFail(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vfail(fmt, ap);
}

void vxMain()
{
    if (firstWindow != 0)
        openWindow(160 + firstWindow % 16, 1 + firstWindow / 16 * 4);
    for (int n = 0; n < maxCalls && work < maxWork && inLeft > 0; ++n)
        step();
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static bool done;
    if (done)
        return 0;
    done = true;
    tracing = std::getenv("VEXA_FUZZ_TRACE") != nullptr;
    std::atexit(printTotals);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    LLVMFuzzerInitialize(nullptr, nullptr); // once; libFuzzer may have called it
    ++runs;
    inPos = data;
    inLeft = size;
    fd.closeAtPump = int(byte()) + 1;
    unsigned b = byte();
    fd.ticksPerPump = int(b & 3);
    fd.lends = (b >> 2 & 3) == 3 ? 2 : int(b >> 2 & 3);
    fd.seed = int(byte());
    firstWindow = int(byte());
    // Standard input for the prompts: the bytes that follow, in memory.
    static char input[256];
    std::size_t n = byte();
    for (std::size_t i = 0; i < n; ++i)
        input[i] = char(byte());
    FILE* stdinWas = stdin;
    stdin = fmemopen(input, n, "r");
    if (!stdin)
        std::abort();
    model = ref::Screen{};
    lastCall[0] = '\0';
    work = 0;
    seen = InputSeen{-1, false, 0, false, 0, 0};
    heard = SoundSeen{};
    if (tracing)
        std::fprintf(stderr, "run: close at pump %d, %d ticks per pump, %d images lent, seed %d, first window %d, "
                     "%zu bytes of input\n", fd.closeAtPump, fd.ticksPerPump, fd.lends, fd.seed, firstWindow, n);
    fuzzRun();
    std::fclose(stdin);
    stdin = stdinWas;
    model = ref::Screen{}; // so that a run allocates nothing it does not free
    const VxWork& v = vx_work;
    if (v.vram || v.cbuf || v.cbuf1 || v.cbuf2 || v.ftyp || v.fptn)
        fail("the run ended with library memory still held");
    return 0;
}
