// Apple only: F11 as a Mac's own fullscreen (the window's green button and
// its own Space). The change is animated; the driver lays the image out
// again as the window's size changes (windowDidResize:).
#include "../macos.h"

bool vxm_toggleFullscreen(NSWindow* win)
{
    [win setCollectionBehavior:[win collectionBehavior] | NSWindowCollectionBehaviorFullScreenPrimary];
    [win toggleFullScreen:nil];
    return true;
}
