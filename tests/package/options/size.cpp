// Opens a window whose size the project's options choose, and prints which
// options it was built with, so that the Windows program holds them as text.
#include "vexa.h"

#ifdef BIG
constexpr int width = 640;
constexpr const char* wide = "vexa-option BIG ";
#else
constexpr int width = 320;
constexpr const char* wide = "";
#endif
#ifdef TALL
constexpr int height = 400;
constexpr const char* tall = "vexa-option TALL ";
#else
constexpr int height = 200;
constexpr const char* tall = "";
#endif

void vxMain()
{
    openWin(width, height);
    vx_puts(wide);
    vx_puts(tall);
}
