// The headless driver's parts and what they share: the driver itself
// (drvshot.cpp: the screen, the virtual clock, the options and main), its
// output files (shotfile.cpp: written so that they never damage anything)
// and the encoders of what is written into them (shotimage.cpp: raw frames
// and PNG; shotgif.cpp: the GIF). Internal to the driver; programs include
// vexa.h only.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Prints "NAME: what" on standard error and makes the exit status 1.
void shotFail(const std::string& what);

// ---------------------------------------------------------------------------
// Output files (shotfile.cpp)
//
// A regular file, or a name that does not exist yet, is written under a
// temporary name in its own directory and renamed over the name when the
// run has succeeded, so that it appears whole or not at all. A symbolic link
// is followed, and the file it leads to is replaced in its own directory.
// Anything else that exists (a device, a FIFO, a terminal, /dev/stdout) is
// never replaced: the output is collected in an anonymous temporary file and
// copied into it at the end, only when the run has succeeded.

struct ShotFile {
    const char* option; // "--png", for messages
    const char* path;   // the name given; null when the output is not asked for
    std::string target; // the file that will hold the output: path, links followed
    bool direct;        // written through into an existing non-regular file
    bool exists;        // target exists; then dev and ino identify it
    dev_t dev;
    ino_t ino;
    mode_t mode;          // permissions for the new file: kept from the old one
    uid_t uid;            // the old file's owner, kept where allowed
    gid_t gid;
    std::string temp;     // the temporary name while a replacement is written
    int fd;               // the temporary file, or the file written through; -1
    std::FILE* fp;        // where the output is written until the end
    int slot;             // the temporary name's place among those removed on a signal
    bool failed;          // a message has been printed: the output will not appear
};

// Opens /dev/null on each of descriptors 0-2 that is closed, so that no
// output file can take the place of standard input or error.
void shotSafeDescriptors();
// Makes SIGINT, SIGTERM, SIGHUP, SIGPIPE and SIGXFSZ remove the temporary
// files before they end the process as they would have.
void shotCatchSignals();
// Finds what f.path names, before anything is created; prints why not.
bool shotResolve(ShotFile& f);
// Whether two resolved outputs would write the same file.
bool shotSameFile(const ShotFile& a, const ShotFile& b);
// Creates the temporary file, or opens the file written through.
bool shotCreate(ShotFile& f);
// Writes n bytes; false (with a message naming the cause) when it failed.
bool shotWrite(ShotFile& f, const void* p, std::size_t n);
// Moves the write position; false (with a message) when it failed.
bool shotSeek(ShotFile& f, long at);
// Makes everything written durable: false (with a message) when it failed.
bool shotFlush(ShotFile& f);
// Puts a flushed output in place: renamed over its name, or copied through.
void shotCommit(ShotFile& f);
// Removes what was written; nothing appears.
void shotDiscard(ShotFile& f);
// Prints "cannot write PATH: why" once and marks f as failed.
void shotFileFail(ShotFile& f, const std::string& why);

// ---------------------------------------------------------------------------
// Encoders (shotimage.cpp, shotgif.cpp). A picture is w x h words 0x00RRGGBB, row by row
// from the top; the top byte is always 0.

// Raw frames: the header before the first frame, then each frame's time and
// pixels; the frame count and end time are filled in by rawFinish.
void rawFrame(ShotFile& f, const std::uint32_t* px, int w, int h, long long frame, long long now);
void rawFinish(ShotFile& f, long long frames, long long now);

// The picture as an 8-bit RGB PNG.
void pngWrite(ShotFile& f, const std::uint32_t* px, int w, int h);

// The frames as an animated GIF: each one is kept until the next shows how
// long it was shown; one replaced at the same virtual time is left out.
void gifFrame(ShotFile& f, const std::uint32_t* px, int w, int h, long long now);
void gifFinish(ShotFile& f, long long now);
bool gifStarted(); // whether any frame reached the GIF
void gifRelease(); // frees the GIF's buffers, whatever state it is in
