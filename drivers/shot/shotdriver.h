// What the headless driver's own files share (not part of the API): the
// driver's record and the functions one of its files gives the others.
//
//   drvshot.cpp     the entry: main, the messages, the exit, the small vxd_*
//                   operations
//   shotoptions.cpp the command line: the options and --help
//   shotrun.cpp     the run on the virtual clock: the screen, its repaints,
//                   the ticks and their sound
//   shotoutputs.cpp the outputs and the checks: what is recorded as the run
//                   goes, and what is written and checked when it ends
//
// The encoders (shotimage.h, shotwav.h, recorder.h), the output files
// (outfile.h), the checks (expect.h) and the input script (script.h) are
// the driver's own modules; they print nothing and return what went wrong.
#pragma once

#include "bytes.h"
#include "outfile.h"
#include "recorder.h"

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

// A pending stretch [x0, x1) of one row of the screen.
struct Span {
    int x0, x1;
};

// The driver's state. Everything else it reads (image size, image, clock)
// lives in vx_work.
struct ShotDriver {
    std::jmp_buf env;      // the jump point of main, where vxd_exit returns
    const char* name;      // the program's name, for messages
    char title[32];        // the window title: the name, cut to 31 bytes
    long long limitMs;     // the run ends at the first pump at this virtual time
    long long limitFrames; // the run ends before frame limitFrames + 1; 0: no limit
    bool haveSeed;
    int seed;

    int w, h;               // the screen; 0 until the window is opened
    std::uint32_t* screen;  // what the window shows, 0x00RRGGBB
    std::vector<std::vector<Span>> pend; // each row's pending region: sorted, apart
    int py0, py1;           // the rows that have any (none when py0 >= py1)
    long long now;          // virtual time in ms: 10 per pump
    long long frames;       // frames shown so far
    const char* ending;     // why the run ended
    bool failed;            // a failure was reported: exit status 1, and no file is written

    VxdOutFile png, gif, raw, wav;
    bool soundMade;         // the program called a sound function
    VxdBytes sound;         // with --wav: the samples of every tick so far, as the WAV has them
    std::uint32_t soundSamples;
    bool wavFull;           // the samples so far are all a WAV holds
    VxdBytes bytes;         // what an encoder has made, until it is written out
    VxdRecorder recorder;   // with --gif or --expect-gif: the frames on the virtual clock

    const char* expectPng; // the checks asked for (expect.h), or null
    const char* expectGif;
    const char* expectOut;
    VxdBytes gifMade;      // with --expect-gif: the GIF of the run, whole
    bool differs;          // a check found a difference: exit status 1
};
extern ShotDriver vxd_shot;

// The outputs, in the order they are opened and written.
extern VxdOutFile* const shotFiles[4];

// In drvshot.cpp: the messages and the end of the run.
// Prints "NAME: what" on standard error, escaped.
void shotSay(const std::string& what);
// Reports a failure: the exit status becomes 1 and no file is written.
void shotFail(const std::string& what);
// Reports an output that cannot be written, as a failure.
void shotFileFail(const VxdOutFile& f, const std::string& why);
// Ends the run for the reason why, as a closed window ends it.
[[noreturn]] void shotEndRun(const char* why);

// In shotoptions.cpp: reads the options; returns -1 to go on, or the exit
// status (the help is shown here).
int shotReadOptions(int argc, char** argv);

// In shotoutputs.cpp: the outputs as the run goes, and at its end.
// Starts the files that are written frame by frame, once the screen's size
// is known.
void shotStartRecording();
// Records the screen as the next frame, at the virtual time now; ends the
// run when an output failed.
void shotRecordFrame();
// Finds what each output names and creates it: returns -1 to go on, or the
// exit status. Nothing is left behind when it fails.
int shotOpenOutputs();
// Writes what is still to be written and puts every output in place, or,
// after any failure, none.
void shotFinish();
// Says what the checks found and writes the pictures of the differences;
// a difference makes the status 1. out: the program's standard output.
void shotCheck(const std::string& out);
// Writes a whole file at once (a picture of a check, or savePng's) by the
// rules of the outputs (outfile.h): "" or why not.
std::string shotWriteNow(const char* option, const char* path, const VxdBytes& bytes);
