// Recording what the X11 window shows to an animated GIF (F12, or
// VEXA_RECORD=FILE.gif): one frame per paint, the image 1:1, each shown for
// the real time until the next. The file appears only when the recording
// ends well: until then the frames go to a temporary file beside it, which
// is renamed into place at the end and removed on any failure, and when a
// signal ends the process (not SIGKILL, which nothing can catch).
#pragma once

// Starts recording a w x h image to path; false, with a message on stderr
// (after name), when the file or the memory cannot be had.
bool vxd_recordStart(const char* name, const char* path, int w, int h, long long nowNs);
// True while a recording runs.
bool vxd_recording();
// The image as it is about to be shown at nowNs: the frame before it gets
// its delay, and this one waits for the next.
void vxd_recordFrame(const int* image, long long nowNs);
// Ends the recording at nowNs: the last frame, the trailer, the rename. Says
// on stderr where it went, or why it failed (then nothing is left).
void vxd_recordStop(long long nowNs);
