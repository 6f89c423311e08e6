// The typing rule (typing.h).
#include "typing.h"

int vxd_typed(int ch, int letter, VxdMods m)
{
    // Must come first: with alt also set, the next test would drop the character.
    if (m.altGr)
        return ch >= 32 && ch != 127 ? ch : 0;
    if (m.alt)
        return 0;
    if (m.ctrl)
        return letter >= 'a' && letter <= 'z' ? letter - 'a' + 1 : 0;
    return ch;
}
