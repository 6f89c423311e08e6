// The tick schedule (ticks.h).
#include "ticks.h"

#include "vexa.h"

bool vxd_tick(VxdTicks& t, long long now)
{
    if (now < t.next * vxd_tickNs)
        return false;
    vx_work.clk = int(unsigned(vx_work.clk) + 10u); // wraps, as the clock does
    t.next = now / vxd_tickNs + 1;
    return true;
}

long long vxd_untilTick(const VxdTicks& t, long long now)
{
    const long long left = t.next * vxd_tickNs - now;
    return left < 0 ? 0 : left;
}
