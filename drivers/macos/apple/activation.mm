// Apple only: the application a vexa program is. Started from a shell it
// has no bundle, and macOS would keep such a process in the background: no
// Dock icon, no menu bar, no keyboard. It is made a regular application and
// brought to the front, as a double-clicked one is.
#include "../macos.h"

void vxm_startApp()
{
    [NSApplication sharedApplication];
    [NSApp setActivationPolicy:NSApplicationActivationPolicyRegular];
    [NSApp activateIgnoringOtherApps:YES];
}

// Option is the Mac's Alt; Command is no Alt (and types nothing anyway).
NSUInteger vxm_altFlags()
{
    return vxmOption;
}

// The tracking rectangle's NSMouseExited says it all on a Mac.
bool vxm_isLeave(NSEvent*)
{
    return false;
}
