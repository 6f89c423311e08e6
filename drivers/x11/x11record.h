// Recording what the X11 window shows to an animated GIF (F12, or
// VEXA_RECORD=FILE.gif): one frame per paint, the image 1:1, on the one
// recorder of drivers/common (its timing rule: recorder.h) and written by
// its output rules (outfile.h): a regular file or a new name is written
// under a temporary name beside it and put in place only when the recording
// ends well (with its mode and owner kept); a device or a FIFO is written
// through, never replaced; a symbolic link is followed. A failure is said
// on stderr as the headless driver says its outputs' failures, leaves
// nothing behind, and is remembered for the exit status.
#pragma once

// Starts recording a w x h image to path; false, with a message on stderr
// (after name), when the file or the memory cannot be had.
bool vxd_recordStart(const char* name, const char* path, int w, int h, long long nowNs);
// True while a recording runs.
bool vxd_recording();
// The image as it is about to be shown at nowNs.
void vxd_recordFrame(const int* image, long long nowNs);
// Ends the recording at nowNs. Says on stderr where it went, or why it
// failed (then nothing is left).
void vxd_recordStop(long long nowNs);
// Whether a recording of this run failed: then the program's exit status
// must not say it succeeded.
bool vxd_recordFailed();
