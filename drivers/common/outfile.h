// Output files on a POSIX system (the headless driver's outputs, and every
// recording a window driver writes there): written so that a run never
// damages anything, whatever it is given and however it ends. Nothing here prints:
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

struct VxdOutFile {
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

// What vxd_outOpenThrough returns for a FIFO that no process reads yet.
extern const char* const vxd_outNoReader;

// Opens /dev/null on each of descriptors 0-2 that is closed, so that no
// output file can take the place of standard input or error.
void vxd_outSafeDescriptors();
// Makes every signal that would end the process (a crash of the program
// included), and exit() called by the program, remove the temporary files
// first; the signal then ends the process as it would have.
void vxd_outCatchSignals();
// Finds what f.path names, before anything is created.
std::string vxd_outResolve(VxdOutFile& f);
// Whether two resolved outputs would write the same file.
bool vxd_outSameFile(const VxdOutFile& a, const VxdOutFile& b);
// Creates the temporary file. A file written through is only looked at: it
// is opened by vxd_outOpenThrough at the end, so that a FIFO with no reader
// does not keep the program from starting.
std::string vxd_outCreate(VxdOutFile& f);
// Writes n bytes.
std::string vxd_outWrite(VxdOutFile& f, const void* p, std::size_t n);
// Writes n bytes at offset at from the start, and goes back to the end.
std::string vxd_outWriteAt(VxdOutFile& f, long at, const void* p, std::size_t n);
// Makes everything written durable (a temporary file is synced).
std::string vxd_outFlush(VxdOutFile& f);
// Opens a file written through. Without wait, a FIFO with no reader gives
// vxd_outNoReader at once; with it, the open waits for one.
std::string vxd_outOpenThrough(VxdOutFile& f, bool wait);
// Copies a flushed output written through into its file. Cannot be undone.
std::string vxd_outCopyThrough(VxdOutFile& f);
// Puts every flushed replacement of files[0 .. n-1] (those not written
// through) in place at once, with the ending signals held off: first checks
// that every target is still a file or no file, then exchanges each with its
// temporary name. When one fails, those already in place are put back as
// they were. Returns the output that failed (and why), or null.
const VxdOutFile* vxd_outReplaceAll(VxdOutFile* const* files, int n, std::string& why);
// Removes what was written; nothing appears.
void vxd_outDiscard(VxdOutFile& f);

// One output by itself, as a recorder writes it. vxd_outOpen catches the
// ending signals (once a process), resolves path and creates the file;
// vxd_outWrite writes; vxd_outFinish flushes it and puts it in place (or
// copies it into the device or FIFO it names). Without wait, a FIFO that
// no process reads gives vxd_outNoReader and nothing is lost: the caller
// says it waits and calls it again with wait. Any other end, success or
// not, releases the output; vxd_outDiscard abandons it.
std::string vxd_outOpen(VxdOutFile& f, const char* path);
std::string vxd_outFinish(VxdOutFile& f, bool wait);
