// The 10 ms tick schedule of a driver whose clock is a monotonic clock of
// its platform rather than a timer that posts ticks: tick n falls due 10n ms
// after the window opened, and a pump delivers at most one tick, however
// many periods have passed, so that the library's clock counts delivered
// ticks and a program that drew for a long time does not race to catch up.
#pragma once

constexpr long long vxd_tickNs = 10'000'000; // 10 ms

struct VxdTicks {
    long long next; // number of the next tick to deliver; 1 when the window opens
};

// Delivers the tick due at now (nanoseconds since the window opened), if
// any: adds 10 to vx_work.clk (wrapping) and moves the schedule on to the
// next period still to come. True when it delivered one.
bool vxd_tick(VxdTicks& t, long long now);
// Nanoseconds from now until the next tick falls due; 0 when it has.
long long vxd_untilTick(const VxdTicks& t, long long now);
