// The X11 driver's sound through ALSA, into ALSA's file plugin writing to a
// FIFO that this benchmark reads (a HOME of its own with that .asoundrc):
//
//   BM_SoundLatency  from a sound() call (the time the program prints just
//                    before it) to the first bytes of the tone leaving the
//                    driver for the device, 20 tones each after a silence
//                    (the feeding thread asleep): median and worst, in ms
//   BM_TuneCost      the processor time of a program playing a tune of about
//                    4 s against the same program waiting as long in
//                    silence, in % of one core; the FIFO is read at the
//                    pace of real time, as a device plays
//
// Needs DISPLAY (tools/bench starts a private Xvfb): the programs wait in a
// window so that their waits pump.
#include <benchmark/benchmark.h>

#include "xharness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

long long nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1'000'000'000 + t.tv_nsec;
}

// A HOME whose ALSA default device is a file plugin on the FIFO home/out.
fs::path makeHome(const char* name)
{
    const fs::path home = fs::temp_directory_path() / (std::string("vexa-sound-bench-") + name);
    fs::remove_all(home);
    fs::create_directories(home);
    mkfifo((home / "out").c_str(), 0600);
    std::ofstream(home / ".asoundrc") << "pcm.!default {\n type file\n slave.pcm \"null\"\n file \""
                                      << (home / "out").string() << "\"\n format \"raw\"\n}\n";
    return home;
}

// Reads the FIFO until the writer closes it, noting the time at which data
// arrives after a gap of over 50 ms (each tone's first bytes). When paced it
// reads no faster than 44100 frames of 2 bytes a second, as a device plays.
struct Reader {
    std::vector<long long> onsets;
    std::thread thread;
    void start(const fs::path& fifo, bool paced)
    {
        thread = std::thread([this, fifo, paced] {
            const int fd = open(fifo.c_str(), O_RDONLY);
            if (fd < 0)
                return;
            fcntl(fd, F_SETPIPE_SZ, 4096);
            char buf[882]; // 10 ms
            long long last = 0;
            const long long t0 = nowNs();
            long long bytes = 0;
            for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
                const long long t = nowNs();
                if (t - last > 50'000'000)
                    onsets.push_back(t);
                last = t;
                bytes += n;
                if (paced) {
                    const long long due = t0 + bytes * 1'000'000'000 / (44100 * 2);
                    if (due > nowNs())
                        usleep(useconds_t((due - nowNs()) / 1000));
                }
            }
            close(fd);
        });
    }
};

bool runFeed(const std::string& mode, const fs::path& home, bool paced, xh::Proc& p, Reader& r, std::string& why)
{
    xh::ProcOptions o;
    o.env = {"HOME=" + home.string(), "SOUND_FEED=" + mode};
    r.start(home / "out", paced);
    if (!xh::start(p, {SOUND_FEED}, o, why))
        return false;
    if (!xh::waitExit(p, 60)) {
        why = "the program did not end: " + xh::describe(p);
        xh::stop(p);
        return false;
    }
    // The plugin opens the FIFO at the first sound; a program that made none
    // leaves the reader waiting for a writer: give it one that closes.
    const int fd = open((home / "out").c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0)
        close(fd);
    r.thread.join();
    return true;
}

void BM_SoundLatency(benchmark::State& state)
{
    for (auto _ : state) {
        const fs::path home = makeHome("latency");
        xh::Proc p;
        Reader r;
        std::string why;
        if (!runFeed("latency", home, false, p, r, why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        std::vector<long long> calls;
        std::istringstream out(p.out);
        for (long long t; out >> t;)
            calls.push_back(t);
        if (calls.size() != 20 || r.onsets.size() != 20) {
            const std::string what = "expected 20 calls and 20 tones, saw " + std::to_string(calls.size()) + " and " +
                                     std::to_string(r.onsets.size());
            state.SkipWithError(what.c_str());
            return;
        }
        std::vector<double> ms;
        for (int i = 0; i < 20; ++i)
            ms.push_back(double(r.onsets[i] - calls[i]) / 1e6);
        std::sort(ms.begin(), ms.end());
        state.counters["median_ms"] = (ms[9] + ms[10]) / 2;
        state.counters["worst_ms"] = ms[19];
        fs::remove_all(home);
    }
}

void BM_TuneCost(benchmark::State& state)
{
    for (auto _ : state) {
        double cpu[2], wall[2];
        const char* modes[2] = {"tune", "silent"};
        for (int i = 0; i < 2; ++i) {
            const fs::path home = makeHome(modes[i]);
            xh::Proc p;
            Reader r;
            std::string why;
            const double t0 = xh::now();
            if (!runFeed(modes[i], home, true, p, r, why)) {
                state.SkipWithError(why.c_str());
                return;
            }
            wall[i] = xh::now() - t0;
            cpu[i] = double(p.cpuMs) / 1000;
            fs::remove_all(home);
        }
        state.counters["tune_core_%"] = 100 * cpu[0] / wall[0];
        state.counters["silent_core_%"] = 100 * cpu[1] / wall[1];
        state.counters["extra_core_%"] = 100 * (cpu[0] / wall[0] - cpu[1] / wall[1]);
        state.counters["tune_s"] = wall[0];
    }
}

BENCHMARK(BM_SoundLatency)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TuneCost)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
