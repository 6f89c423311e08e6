// Asks for a window whose byte count, 4 * 32768 * 32768, wraps the 32-bit
// size_t of a Windows program to 0: refused like any size too large, so the
// first drawing opens the default window; then returns. Reports:
//   "refused W"    the image width after openWin (0: no window)
//   "opened WxH"   the size of the window the first drawing opened
#include "probe.h"
#include "vexa.h"

void vxMain()
{
    openWin(32768, 32768);
    probeLine("refused %d", vx_work.xsiz);
    setPix(0, 0, 0xFFFFFF);
    probeLine("opened %dx%d", vx_work.xsiz, vx_work.ysiz);
}
