// Sound: the queue of tones behind sound, beep, play, soundLeft and
// soundStop, the one rule that makes every sample (vexa.h), and the tune
// reader. The driver plays what vx_soundTake gives it, on a thread of its
// own or in its pump, so the queue is shared by exactly two threads: the
// program's, which adds tones and asks to stop, and the driver's, which
// takes samples. It is a ring with one writer for each index, kept in step
// with atomics alone (a standard mutex is not everywhere the library
// builds, and nothing here needs more).
#include "vexa.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int level = 8000; // full level of the square wave
constexpr int ramp = 88;    // samples of the fade at each end of a tone: 2 ms

struct Tone {
    int freq;    // Hz; 0 a rest
    int samples; // its length
};

// The queue. tail is written by the program's thread only, head and the
// progress through the tone at head by the driver's only; dropTo is where the
// program asked the driver to skip to (soundStop). The ring has room for
// twice the queue, so that the tones queued after a stop the driver has not
// seen yet never take the places of those it may still be reading.
constexpr unsigned ring = 2 * vx_soundQueue;

struct VxSound {
    Tone tones[ring];
    std::atomic<unsigned> head, tail, dropTo;
    std::atomic<int> done; // samples of the tone at head already taken
    bool asked;            // vxd_soundOpen has been called
    bool playing;          // and the driver plays
};
VxSound queue;

// Whether a stop asked for at drop is still to be seen by the driver at head.
bool stopPending(unsigned head, unsigned tail, unsigned drop)
{
    return drop - head - 1 < tail - head;
}

// Sample k of a tone, by the rule of vexa.h.
short sample(const Tone& t, int k)
{
    if (t.freq < 1 || t.freq > vx_soundRate / 2)
        return 0;
    const int fade = std::min(std::min(k + 1, t.samples - k), ramp);
    const long long half = 2LL * t.freq * k / vx_soundRate;
    const int v = level * fade / ramp;
    return short(half % 2 == 0 ? v : -v);
}

// Opens the device at the first sound call.
bool ready()
{
    if (!queue.asked) {
        queue.asked = true;
        queue.playing = vxd_soundOpen() != 0;
    }
    return queue.playing;
}

void enqueue(int freq, long long ms)
{
    if (ms <= 0 || !ready())
        return;
    const long long n = ms * vx_soundRate / 1000;
    if (n <= 0)
        return;
    // The queue counts from the stop the driver has yet to see, if any.
    const unsigned t = queue.tail.load(std::memory_order_relaxed), head = queue.head.load(std::memory_order_acquire);
    const unsigned drop = queue.dropTo.load(std::memory_order_relaxed);
    const unsigned from = stopPending(head, t, drop) ? drop : head;
    if (t - from >= unsigned(vx_soundQueue) || t - head >= ring)
        return; // full: the tones already queued play on
    queue.tones[t % ring] = Tone{freq, n > 0x7FFFFFFF ? 0x7FFFFFFF : int(n)};
    queue.tail.store(t + 1, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// The tune reader.

struct Tune {
    const char* start;
    const char* p;
    int octave, length, tempo, sound8; // sound8: eighths of a note that sound
};

void skipSpaces(Tune& t)
{
    while (*t.p == ' ' || *t.p == '\t' || *t.p == '\n' || *t.p == '\r')
        ++t.p;
}

// Reads a number at t.p, its digits apart or not (spaces are ignored
// everywhere), leading zeros counting for nothing: -1 when there is none,
// and above 99999 (no command takes one so large) as 99999 + 1.
int number(Tune& t)
{
    skipSpaces(t);
    if (*t.p < '0' || *t.p > '9')
        return -1;
    int v = 0;
    for (; *t.p >= '0' && *t.p <= '9'; skipSpaces(t))
        v = std::min(v * 10 + (*t.p++ - '0'), 100000);
    return v;
}

// The ms of a note of length l with the dots that follow at t.p.
long long duration(Tune& t, int l)
{
    long long d = 240000 / ((long long)t.tempo * l), add = d;
    for (skipSpaces(t); *t.p == '.'; ++t.p, skipSpaces(t)) {
        add /= 2;
        d += add;
    }
    return d;
}

int frequency(int semitones) // from C of octave 0
{
    return int(std::lround(440.0 * std::pow(2.0, (semitones - 57) / 12.0)));
}

void note(Tune& t, int freq, long long ms)
{
    const long long on = freq == 0 ? 0 : ms * t.sound8 / 8;
    if (on > 0)
        enqueue(freq, on);
    if (ms - on > 0)
        enqueue(0, ms - on);
}

// Says where a tune went wrong, with its bytes shown safely.
void complain(const Tune& t, const char* what)
{
    char shown[48];
    int n = 0;
    for (const char* q = t.p; *q && n < 40; ++q) {
        const unsigned char c = static_cast<unsigned char>(*q);
        n += c >= 0x20 && c < 0x7F ? std::snprintf(shown + n, sizeof shown - n, "%c", c)
                                   : std::snprintf(shown + n, sizeof shown - n, "\\x%02X", c);
    }
    std::fprintf(stderr, "vexa: play: %s at character %d (\"%s\"); the rest of the tune is not played\n", what,
                 int(t.p - t.start) + 1, shown);
}

// Reads one command; false, having said why, at an error.
bool command(Tune& t)
{
    static constexpr int semitone[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    const char* at = t.p;
    const char c = char(*t.p >= 'a' && *t.p <= 'z' ? *t.p - 'a' + 'A' : *t.p);
    ++t.p;
    auto fail = [&](const char* what) {
        t.p = at;
        complain(t, what);
        return false;
    };
    auto inRange = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
    switch (c) {
    case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'G': {
        int s = 12 * t.octave + semitone[c - 'A'];
        skipSpaces(t);
        if (*t.p == '#' || *t.p == '+')
            ++s, ++t.p;
        else if (*t.p == '-')
            --s, ++t.p;
        int l = number(t);
        if (l == -1)
            l = t.length;
        else if (!inRange(l, 1, 64))
            return fail("a note length outside 1 to 64");
        note(t, frequency(s), duration(t, l));
        return true;
    }
    case 'N': {
        const int n = number(t);
        if (!inRange(n, 0, 84))
            return fail(n == -1 ? "N without its number" : "a note number outside 0 to 84");
        note(t, n == 0 ? 0 : frequency(n - 1), duration(t, t.length));
        return true;
    }
    case 'O': {
        const int o = number(t);
        if (!inRange(o, 0, 6))
            return fail(o == -1 ? "O without its number" : "an octave outside 0 to 6");
        t.octave = o;
        return true;
    }
    case '<': // the octave stays within 0 to 6, as O sets it
        t.octave = std::max(t.octave - 1, 0);
        return true;
    case '>':
        t.octave = std::min(t.octave + 1, 6);
        return true;
    case 'L': {
        const int l = number(t);
        if (!inRange(l, 1, 64))
            return fail(l == -1 ? "L without its number" : "a length outside 1 to 64");
        t.length = l;
        return true;
    }
    case 'T': {
        const int v = number(t);
        if (!inRange(v, 32, 255))
            return fail(v == -1 ? "T without its number" : "a tempo outside 32 to 255");
        t.tempo = v;
        return true;
    }
    case 'P': case 'R': {
        int l = number(t);
        if (l == -1)
            l = t.length;
        else if (!inRange(l, 1, 64))
            return fail("a pause length outside 1 to 64");
        enqueue(0, duration(t, l));
        return true;
    }
    case 'M': {
        skipSpaces(t);
        const char m = char(*t.p >= 'a' && *t.p <= 'z' ? *t.p - 'a' + 'A' : *t.p);
        switch (m) {
        case 'N': t.sound8 = 7; break;
        case 'L': t.sound8 = 8; break;
        case 'S': t.sound8 = 6; break;
        case 'F': case 'B': break;
        default: return fail("M not followed by N, L, S, F or B");
        }
        ++t.p;
        return true;
    }
    default:
        return fail("an unknown command");
    }
}

} // namespace

// ---------------------------------------------------------------------------
// What the program calls

void sound(int freq, int ms)
{
    enqueue(freq, ms);
    if (queue.playing)
        vxd_soundMore();
}

void beep()
{
    sound(800, 250);
}

void play(const char* tune)
{
    Tune t{tune, tune, 4, 4, 120, 7};
    for (skipSpaces(t); *t.p; skipSpaces(t))
        if (!command(t))
            break;
    if (queue.playing)
        vxd_soundMore();
}

int soundLeft()
{
    if (!queue.playing)
        return 0;
    unsigned head = queue.head.load(std::memory_order_acquire);
    const unsigned tail = queue.tail.load(std::memory_order_acquire), drop = queue.dropTo.load(std::memory_order_acquire);
    long long samples = vxd_soundHeld();
    if (stopPending(head, tail, drop)) // a stop the driver has not seen yet
        head = drop;
    else if (head != tail)
        samples -= queue.done.load(std::memory_order_acquire);
    for (unsigned i = head; i != tail; ++i)
        samples += queue.tones[i % ring].samples;
    const long long ms = (samples * 1000 + vx_soundRate - 1) / vx_soundRate;
    return ms <= 0 ? 0 : ms > 0x7FFFFFFF ? 0x7FFFFFFF : int(ms);
}

void soundStop()
{
    queue.dropTo.store(queue.tail.load(std::memory_order_relaxed), std::memory_order_release);
}

// ---------------------------------------------------------------------------
// What the driver calls

int vx_soundTake(short* out, int n)
{
    unsigned head = queue.head.load(std::memory_order_relaxed);
    const unsigned drop = queue.dropTo.load(std::memory_order_acquire);
    const unsigned tail = queue.tail.load(std::memory_order_acquire);
    if (stopPending(head, tail, drop)) { // a stop asked for since: skip to it
        head = drop;
        queue.done.store(0, std::memory_order_relaxed);
    }
    int k = queue.done.load(std::memory_order_relaxed), taken = 0;
    while (taken < n && head != tail) {
        const Tone& t = queue.tones[head % ring];
        const int run = std::min(n - taken, t.samples - k);
        for (int i = 0; i < run; ++i)
            out[taken + i] = sample(t, k + i);
        taken += run;
        k += run;
        if (k == t.samples) {
            ++head;
            k = 0;
        }
    }
    queue.done.store(k, std::memory_order_relaxed);
    queue.head.store(head, std::memory_order_release);
    return taken;
}

// Called by vx_init: an empty queue and no device asked for yet. The
// driver's audio thread, if any, is not running before the first sound call.
void vx_soundInit()
{
    queue.head = queue.tail = queue.dropTo = 0;
    queue.done = 0;
    queue.asked = queue.playing = false;
}
