// The program the sound benchmark runs on the X11 driver, by SOUND_FEED:
//   latency  20 times: a pause, then the time (CLOCK_MONOTONIC, ns) on
//            standard output and at once a short tone
//   tune     a tune of about 4 s, waiting until it has been heard
//   silent   4 s of waiting, the same loop with no sound: the baseline
#include "vexa.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

long long nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1'000'000'000 + t.tv_nsec;
}

} // namespace

void vxMain()
{
    const char* mode = std::getenv("SOUND_FEED");
    openWin(160, 16);
    if (mode && std::strcmp(mode, "latency") == 0) {
        for (int i = 0; i < 20; ++i) {
            wait(150); // the device plays out and the feeding thread sleeps
            std::printf("%lld\n", nowNs());
            std::fflush(stdout);
            sound(1000, 20);
        }
        wait(150);
    } else if (mode && std::strcmp(mode, "tune") == 0) {
        play("T120 L8 O4 C D E F G A B > C < B A G F E D C4 L16 C E G > C < G E C4");
        while (soundLeft() > 0)
            wait(10);
    } else {
        for (int i = 0; i < 400; ++i)
            wait(10);
    }
}
