// Sound for a driver that has no audio device: at the first sound call it
// says so once, and the library drops every tone.
#include "vexa.h"

#include <cstdio>

int vxd_soundOpen()
{
    std::fputs("vexa: no sound in this build; the program goes on in silence\n", stderr);
    return 0;
}

void vxd_soundMore()
{
}

int vxd_soundHeld()
{
    return 0;
}
