// The headless driver's run on the virtual clock (shotdriver.h): the screen,
// its repaints, the ticks and their sound.
//
// The screen is a copy of the window's drawing area in memory. It behaves as
// the driver contract of vexa.h asks of a window: opening it paints the whole
// image once; a flush adds a rectangle to the pending repaint region; every
// pump repaints exactly the pending pixels from the image and then delivers
// one 10 ms tick, with the tick's sound and what the input script's user did
// until then. A pump that changes the screen (and the first paint) shows a
// frame, recorded by the outputs (shotoutputs.cpp); a pump at the time
// limit, or one that would show a frame past the frame limit, ends the run.
#include "shotdriver.h"

#include "script.h"
#include "shotwav.h"
#include "vexa.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr int tickMs = 10;

// Adds [x0, x1) to a row's pending region, merged with what it touches.
void addSpan(std::vector<Span>& row, int x0, int x1)
{
    auto first = std::lower_bound(row.begin(), row.end(), x0, [](const Span& s, int x) { return s.x1 < x; });
    auto last = first;
    for (; last != row.end() && last->x0 <= x1; ++last)
        x0 = std::min(x0, last->x0), x1 = std::max(x1, last->x1);
    first = row.erase(first, last);
    row.insert(first, Span{x0, x1});
}

// Whether painting the pending region would change the screen.
bool pendingChanges()
{
    for (int y = vxd_shot.py0; y < vxd_shot.py1; ++y) {
        const std::uint32_t* s = vxd_shot.screen + std::size_t(y) * vxd_shot.w;
        const int* v = vx_work.vram + std::size_t(y) * vxd_shot.w;
        for (Span sp : vxd_shot.pend[std::size_t(y)]) {
            std::uint32_t diff = 0;
            for (int x = sp.x0; x < sp.x1; ++x)
                diff |= (std::uint32_t(v[x]) ^ s[x]) & 0xFFFFFF;
            if (diff)
                return true;
        }
    }
    return false;
}

// Paints n pixels of the screen from the image; returns nonzero when any
// changed. The image's top byte is no colour, and no window shows it.
std::uint32_t paintSpan(std::uint32_t* s, const int* v, int n)
{
    std::uint32_t diff = 0;
    for (int x = 0; x < n; ++x) {
        std::uint32_t c = std::uint32_t(v[x]) & 0xFFFFFF;
        diff |= c ^ s[x];
        s[x] = c;
    }
    return diff;
}

// Repaints the pending region from the image, row by row, and empties it;
// returns whether the screen changed.
bool paintPending()
{
    std::uint32_t diff = 0;
    for (int y = vxd_shot.py0; y < vxd_shot.py1; ++y) {
        std::size_t at = std::size_t(y) * std::size_t(vxd_shot.w);
        std::vector<Span>& row = vxd_shot.pend[std::size_t(y)];
        for (Span sp : row)
            diff |= paintSpan(vxd_shot.screen + at + sp.x0, vx_work.vram + at + sp.x0, sp.x1 - sp.x0);
        row.clear();
    }
    vxd_shot.py0 = vxd_shot.py1 = 0;
    return diff != 0;
}

// The run's sound would pass what a WAV file holds: the run ends there, and
// as with any output that cannot be written, none is.
[[noreturn]] void wavTooLong()
{
    shotFileFail(vxd_shot.wav, "the sound goes on past the most a WAV file holds (2147483629 samples, 13 h 31 min 35 s)");
    shotEndRun("the WAV limit");
}

// The sound of one tick, taken from the library's queue (silence where it
// runs dry): recorded with --wav, and gone either way, as a device plays it.
void playTick()
{
    constexpr int perTick = vx_soundRate * tickMs / 1000;
    short s[perTick];
    const int n = vx_soundTake(s, perTick);
    std::fill(s + n, s + perTick, short(0));
    if (!vxd_shot.wav.path)
        return;
    if (vxd_shot.soundSamples > shotWavMaxSamples - perTick) {
        vxd_shot.wavFull = true;
        if (vxd_shot.soundMade)
            wavTooLong();
        return; // silence so far: only a sound to come would not fit
    }
    shotWavSamples(vxd_shot.sound, s, perTick);
    vxd_shot.soundSamples += perTick;
}

} // namespace

// ---------------------------------------------------------------------------
// The driver interface

int vxd_openWin(int w, int h)
{
    std::size_t n = std::size_t(w) * std::size_t(h);
    // In a 32-bit build the bytes of a window may not fit a size_t.
    vxd_shot.screen = n <= std::size_t(-1) / 4 ? static_cast<std::uint32_t*>(std::malloc(n * 4)) : nullptr;
    bool rows = false;
    try {
        vxd_shot.pend.resize(std::size_t(h));
        rows = true;
    } catch (const std::bad_alloc&) {
    }
    if (!vxd_shot.screen || !rows) {
        shotFail("out of memory for a " + std::to_string(w) + "x" + std::to_string(h) + " screen");
        shotEndRun("out of memory");
    }
    vxd_shot.w = w;
    vxd_shot.h = h;
    // The first paint shows the whole image.
    for (std::size_t i = 0; i < n; ++i)
        vxd_shot.screen[i] = std::uint32_t(vx_work.vram[i]) & 0xFFFFFF;
    shotStartRecording();
    shotRecordFrame();
    return 1;
}

void vxd_flshWin(int w, int h, int x, int y)
{
    if (!vxd_shot.screen)
        return;
    // Clipped to the screen, in 64 bits: x + w may not fit an int.
    long long x0 = std::max<long long>(x, 0), x1 = std::min<long long>((long long)x + w, vxd_shot.w);
    long long y0 = std::max<long long>(y, 0), y1 = std::min<long long>((long long)y + h, vxd_shot.h);
    if (x0 >= x1 || y0 >= y1)
        return;
    try {
        for (long long py = y0; py < y1; ++py)
            addSpan(vxd_shot.pend[std::size_t(py)], int(x0), int(x1));
    } catch (const std::bad_alloc&) {
        shotFail("out of memory for the screen's pending region");
        shotEndRun("out of memory");
    }
    if (vxd_shot.py0 >= vxd_shot.py1) {
        vxd_shot.py0 = int(y0), vxd_shot.py1 = int(y1);
    } else {
        vxd_shot.py0 = std::min(vxd_shot.py0, int(y0)), vxd_shot.py1 = std::max(vxd_shot.py1, int(y1));
    }
}

void vxd_waitNF()
{
    if (vxd_shot.now >= vxd_shot.limitMs)
        shotEndRun("time limit");
    if (vxd_shot.py0 < vxd_shot.py1) {
        if (vxd_shot.limitFrames && vxd_shot.frames >= vxd_shot.limitFrames && pendingChanges())
            shotEndRun("frame limit");
        if (paintPending())
            shotRecordFrame();
    }
    // One tick per pump, and only for a window, as the window's timer gives;
    // the tick's sound is played in it.
    if (vxd_shot.screen) {
        vx_work.clk = int(unsigned(vx_work.clk) + unsigned(tickMs));
        playTick();
    }
    vxd_shot.now += tickMs;
    if (vxd_shot.screen)
        shotScriptDeliver(vxd_shot.now); // what the script's user did until now
}

// The recording is the device: always there, and what it holds is played
// by the next ticks.
int vxd_soundOpen()
{
    vxd_shot.soundMade = true;
    if (vxd_shot.wavFull)
        wavTooLong();
    return 1;
}

void vxd_soundMore()
{
}

int vxd_soundHeld()
{
    return 0;
}

