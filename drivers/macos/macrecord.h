// Recording what the AppKit window shows to an animated GIF (F12, or
// VEXA_RECORD=FILE.gif): one frame per paint, the image 1:1, each shown for
// the real time until the next, through the one recorder of drivers/common
// (recorder.h) into an output file that appears whole when the recording
// ends, or not at all (outfile.h).
#pragma once

// Starts recording a w x h image to path at nowMs; false, with a message on
// stderr (after name), when the file or the memory cannot be had.
bool vxm_recordStart(const char* name, const char* path, int w, int h, long long nowMs);
// True while a recording runs.
bool vxm_recording();
// The image as it is about to be shown at nowMs.
void vxm_recordFrame(const int* image, long long nowMs);
// Ends the recording at nowMs and says on stderr where it went, or why it
// failed (then nothing is left). Nothing when none runs.
void vxm_recordStop(long long nowMs);
