// Recording what the Windows window shows to an animated GIF (F12, or
// VEXA_RECORD from the first frame to the end): a frame for each paint that
// changed the image, with the real time until the next as its delay, the
// image 1:1, through the GIF encoder of drivers/common. The bytes go as they
// come to a temporary file beside the target, which is renamed into place
// when the recording stops; a recording that fails leaves nothing.
#pragma once

// Starts recording frames of w x h pixels to path at time ms (real time, in
// ms). Null when it runs, else why not.
const char* vxd_recStart(const char* path, int w, int h, double ms);
// Whether a recording runs.
bool vxd_recording();
// The image as just painted, at time ms. Null, or why the recording failed
// and was dropped.
const char* vxd_recFrame(const int* px, double ms);
// Ends the recording at time ms and puts the file in place; the number of
// frames recorded, or -1 when it failed (why says why) and nothing was left.
int vxd_recStop(double ms, const char*& why);
