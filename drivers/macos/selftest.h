// The AppKit driver's self-test (selftest.mm): VEXA_SELFTEST=SCRIPT plays
// SCRIPT into the window's own event queue and VEXA_SELFTEST_RAW=FILE gets
// the view read back after each moment of it, in the headless raw format.
#pragma once

#import <AppKit/AppKit.h>

#include "../common/zoom.h"

// Reads the script when VEXA_SELFTEST asks for one; false, said on stderr,
// when it cannot be read or there is nowhere to write.
bool vxm_selfTestStart(NSWindow* win, NSView* view);
// Called by each pump with the ms since the window opened and the image's
// layout: posts the next moment's events once the last have settled,
// reading the view back first. True when the script is done and its frames
// written: the window is to close.
bool vxm_selfTestPump(long long nowMs, const VxdLayout& l);
