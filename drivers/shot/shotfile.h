// The headless driver's output files: written so that a run never damages
// anything, whatever it is given and however it ends. Nothing here prints:
// every call that can fail returns why ("" when it did not), and the driver
// says so and decides what follows.
//
// A regular file, or a name that does not exist yet, is written under a
// temporary name in its own directory and put in place only when every output
// of the run is ready, so that each appears whole or not at all. A symbolic
// link is followed, and the file it leads to is replaced in its own
// directory. Anything else that exists (a device, a FIFO, a terminal,
// /dev/stdout) is never replaced: the output is collected in an anonymous
// temporary file and copied into it at the end.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>

struct ShotFile {
    const char* option; // "--png", for messages
    const char* path;   // the name given; null when the output is not asked for
    std::string target; // the file that will hold the output: path, links followed
    bool direct;        // written through into an existing non-regular file
    bool exists;        // target exists; then dev and ino identify it
    bool fifo;          // target is a FIFO
    dev_t dev;
    ino_t ino;
    mode_t mode;        // permissions for the new file: kept from the old one
    uid_t uid;          // the old file's owner, kept where allowed
    gid_t gid;
    std::string temp;   // the temporary name while a replacement is written
    int fd;             // the temporary file, or the file written through; -1
    std::FILE* fp;      // where the output is written until the end
    int slot;           // the temporary name's place among those removed on a signal
};

// What shotOpenThrough returns for a FIFO that no process reads yet.
extern const char* const shotNoReader;

// Opens /dev/null on each of descriptors 0-2 that is closed, so that no
// output file can take the place of standard input or error.
void shotSafeDescriptors();
// Makes every signal that would end the process (a crash of the program
// included), and exit() called by the program, remove the temporary files
// first; the signal then ends the process as it would have.
void shotCatchSignals();
// Finds what f.path names, before anything is created.
std::string shotResolve(ShotFile& f);
// Whether two resolved outputs would write the same file.
bool shotSameFile(const ShotFile& a, const ShotFile& b);
// Creates the temporary file. A file written through is only looked at: it
// is opened by shotOpenThrough at the end, so that a FIFO with no reader
// does not keep the program from starting.
std::string shotCreate(ShotFile& f);
// Writes n bytes.
std::string shotWrite(ShotFile& f, const void* p, std::size_t n);
// Writes n bytes at offset at from the start, and goes back to the end.
std::string shotWriteAt(ShotFile& f, long at, const void* p, std::size_t n);
// Makes everything written durable (a temporary file is synced).
std::string shotFlush(ShotFile& f);
// Opens a file written through. Without wait, a FIFO with no reader gives
// shotNoReader at once; with it, the open waits for one.
std::string shotOpenThrough(ShotFile& f, bool wait);
// Copies a flushed output written through into its file. Cannot be undone.
std::string shotCopyThrough(ShotFile& f);
// Puts every flushed replacement of files[0 .. n-1] (those not written
// through) in place at once, with the ending signals held off: first checks
// that every target is still a file or no file, then exchanges each with its
// temporary name. When one fails, those already in place are put back as
// they were. Returns the output that failed (and why), or null.
const ShotFile* shotReplaceAll(ShotFile* const* files, int n, std::string& why);
// Removes what was written; nothing appears.
void shotDiscard(ShotFile& f);
