// The headless driver's outputs and checks (shotdriver.h): the files of
// --png, --gif, --raw and --wav, and the checks of --expect*.
//
// The outputs are found and created before the run (two that name one file,
// or one that is a file a check reads, are refused); the raw frames and the
// GIF are written as the run shows them; at its end the rest is written,
// each file made durable and all of them put in place at once, or, after
// any failure, none (outfile.h). The checks (expect.h) then compare the run
// with what was expected, and this file says what they found.
#include "shotdriver.h"

#include "bytes.h"
#include "expect.h"
#include "outfile.h"
#include "recorder.h"
#include "shotimage.h"
#include "shotwav.h"

#include <sys/stat.h>

#include <cstdint>
#include <string>

VxdOutFile* const shotFiles[] = {&vxd_shot.png, &vxd_shot.gif, &vxd_shot.raw, &vxd_shot.wav};

namespace {

// The GIF is made when it is written or checked.
bool gifWanted()
{
    return vxd_shot.gif.path || vxd_shot.expectGif;
}

// Writes what an encoder made into f and empties the byte sink.
void emit(VxdOutFile& f)
{
    std::string why = vxd_shot.bytes.failed ? "out of memory"
                      : !f.path         ? ""
                                        : vxd_outWrite(f, vxd_shot.bytes.data, vxd_shot.bytes.size);
    if (!why.empty() && !vxd_shot.failed)
        shotFileFail(f, why);
    vxd_shot.bytes.size = 0;
    vxd_shot.bytes.failed = false;
}

// The GIF's bytes go to its file as they come, and are kept whole for
// --expect-gif.
const char* gifPut(void*, const unsigned char* p, std::size_t n)
{
    static std::string why; // the recorder keeps the pointer until the run ends
    if (vxd_shot.expectGif && !vxd_bytesPut(vxd_shot.gifMade, p, n))
        return "out of memory";
    why = vxd_shot.gif.path ? vxd_outWrite(vxd_shot.gif, p, n) : "";
    return why.empty() ? nullptr : why.c_str();
}

// Writes what is still to be written.
void writeEnds()
{
    const char* noWindow = "the program opened no window, so there is nothing to write";
    if (vxd_shot.png.path && !vxd_shot.failed) {
        if (!vxd_shot.screen) {
            shotFileFail(vxd_shot.png, noWindow);
        } else if (std::string why = shotPng(vxd_shot.bytes, vxd_shot.screen, vxd_shot.w, vxd_shot.h); !why.empty()) {
            shotFileFail(vxd_shot.png, why);
        } else {
            emit(vxd_shot.png);
        }
    }
    if (gifWanted() && !vxd_shot.failed) {
        if (!vxd_shot.recorder.havePending) {
            if (vxd_shot.gif.path) // for a check alone, no frame is a difference it says
                shotFileFail(vxd_shot.gif, noWindow);
        } else if (const char* why = vxd_recStop(vxd_shot.recorder, vxd_shot.now)) {
            shotFileFail(vxd_shot.gif, why);
        }
    }
    if (vxd_shot.raw.path && !vxd_shot.failed) {
        if (!vxd_shot.screen) {
            shotFileFail(vxd_shot.raw, noWindow);
        } else {
            shotRawHeader(vxd_shot.bytes, vxd_shot.w, vxd_shot.h, std::uint32_t(vxd_shot.frames), std::uint32_t(vxd_shot.now));
            std::string why = vxd_shot.bytes.failed ? "out of memory" : vxd_outWriteAt(vxd_shot.raw, 0, vxd_shot.bytes.data, vxd_shot.bytes.size);
            if (!why.empty())
                shotFileFail(vxd_shot.raw, why);
            vxd_shot.bytes.size = 0;
        }
    }
    if (vxd_shot.wav.path && !vxd_shot.failed) {
        if (!vxd_shot.screen) { // no window, no ticks: no sound was played, as for the pictures
            shotFileFail(vxd_shot.wav, noWindow);
        } else if (!vxd_shot.soundMade) { // nothing to hear: the file is left as it is
            vxd_outDiscard(vxd_shot.wav);
            vxd_shot.wav.path = nullptr;
        } else {
            shotWavHeader(vxd_shot.bytes, vxd_shot.soundSamples);
            emit(vxd_shot.wav);
            const std::string why =
                vxd_shot.sound.failed ? "out of memory" : vxd_outWrite(vxd_shot.wav, vxd_shot.sound.data, vxd_shot.sound.size);
            if (!why.empty())
                shotFileFail(vxd_shot.wav, why);
        }
    }
    vxd_bytesFree(vxd_shot.sound);
    vxd_recFree(vxd_shot.recorder);
    vxd_bytesFree(vxd_shot.bytes);
}

// Writes the picture of a check's differences as name (a PNG in the current
// directory), with the same care as the outputs; false when it failed.
bool writeDiff(const ShotPicture& p, const std::string& name)
{
    std::string why = shotPng(vxd_shot.bytes, p.px.data(), p.w, p.h);
    if (why.empty())
        why = shotWriteNow("--expect", name.c_str(), vxd_shot.bytes);
    vxd_shot.bytes.size = 0;
    vxd_shot.bytes.failed = false;
    if (!why.empty())
        shotFail("cannot write " + name + ": " + why);
    return why.empty();
}

} // namespace

// Writes a whole file at once (a picture of a check, or savePng's) by the
// rules of the outputs (outfile.h): "" or why not.
std::string shotWriteNow(const char* option, const char* path, const VxdBytes& bytes)
{
    if (bytes.failed)
        return "out of memory";
    VxdOutFile f;
    std::string why = vxd_outOpen(f, path); // released again when it fails
    f.option = option;
    if (why.empty())
        why = vxd_outWrite(f, bytes.data, bytes.size);
    if (why.empty())
        return vxd_outFinish(f, true);
    vxd_outDiscard(f);
    return why;
}

// Records the screen as the next frame.
void shotRecordFrame()
{
    ++vxd_shot.frames;
    if (vxd_shot.raw.path) {
        shotRawFrame(vxd_shot.bytes, vxd_shot.screen, vxd_shot.w, vxd_shot.h, std::uint32_t(vxd_shot.now));
        emit(vxd_shot.raw);
    }
    if (gifWanted()) {
        vxd_recFrame(vxd_shot.recorder, reinterpret_cast<const int*>(vxd_shot.screen), vxd_shot.now);
        if (vxd_shot.recorder.failed) {
            shotFileFail(vxd_shot.gif, vxd_shot.recorder.failed);
            vxd_recFree(vxd_shot.recorder);
        }
    }
    if (vxd_shot.failed) // nothing will be written: no use going on
        shotEndRun("an output failed");
}

// Starts the files that are written frame by frame, once the screen's size is known.
void shotStartRecording()
{
    if (vxd_shot.raw.path) {
        shotRawHeader(vxd_shot.bytes, vxd_shot.w, vxd_shot.h, 0, 0); // the count and end time come at the end
        emit(vxd_shot.raw);
    }
    if (gifWanted()) {
        if (const char* why = vxd_recStart(vxd_shot.recorder, vxd_shot.w, vxd_shot.h, vxd_shot.now, gifPut, nullptr))
            shotFileFail(vxd_shot.gif, why);
    }
}

// Finds what each output names and creates it: returns -1 to go on, or the
// exit status. Nothing is left behind when it fails.
int shotOpenOutputs()
{
    for (VxdOutFile* f : shotFiles)
        if (f->path)
            if (std::string why = vxd_outResolve(*f); !why.empty()) {
                shotFileFail(*f, why);
                return 1;
            }
    constexpr int count = int(sizeof shotFiles / sizeof shotFiles[0]);
    for (int a = 0; a < count; ++a)
        for (int b = a + 1; b < count; ++b)
            if (shotFiles[a]->path && shotFiles[b]->path && vxd_outSameFile(*shotFiles[a], *shotFiles[b])) {
                shotSay(std::string(shotFiles[a]->option) + " '" + shotFiles[a]->path + "' and " + shotFiles[b]->option + " '" +
                    shotFiles[b]->path + "' are the same file, named for two outputs");
                return 2;
            }
    // A check reads its file after the outputs are in place: one of them
    // must not be what it reads.
    for (const char* expected : {vxd_shot.expectPng, vxd_shot.expectGif, vxd_shot.expectOut}) {
        struct stat st;
        if (!expected || stat(expected, &st) != 0)
            continue;
        for (VxdOutFile* f : shotFiles)
            if (f->path && f->exists && f->dev == st.st_dev && f->ino == st.st_ino) {
                shotSay(std::string(f->option) + " '" + f->path + "' is the file '" + expected +
                    "' that a check reads, named for an output");
                return 2;
            }
    }
    for (VxdOutFile* f : shotFiles)
        if (f->path)
            if (std::string why = vxd_outCreate(*f); !why.empty()) {
                shotFileFail(*f, why);
                for (VxdOutFile* g : shotFiles)
                    vxd_outDiscard(*g);
                return 1;
            }
    return -1;
}

// Writes what is still to be written and puts every output in place, or,
// after any failure, none. Each is made durable first; then the ones written
// through a device get their copies (a device that fails keeps the others
// from appearing); then every replacement is put in place at once.
void shotFinish()
{
    writeEnds();
    for (VxdOutFile* f : shotFiles)
        if (f->path && !vxd_shot.failed)
            if (std::string why = vxd_outFlush(*f); !why.empty())
                shotFileFail(*f, why);
    for (VxdOutFile* f : shotFiles) {
        if (!f->path || !f->direct || vxd_shot.failed)
            continue;
        std::string why;
        if (f->fd < 0) { // a FIFO that had no reader at the start
            why = vxd_outOpenThrough(*f, false);
            if (why == vxd_outNoReader) {
                shotSay("waiting for a process to read " + std::string(f->path));
                why = vxd_outOpenThrough(*f, true);
            }
        }
        if (why.empty())
            why = vxd_outCopyThrough(*f);
        if (!why.empty())
            shotFileFail(*f, why);
    }
    if (!vxd_shot.failed) {
        std::string why;
        if (const VxdOutFile* bad = vxd_outReplaceAll(shotFiles, int(sizeof shotFiles / sizeof shotFiles[0]), why))
            shotFileFail(*bad, why);
    }
    for (VxdOutFile* f : shotFiles)
        vxd_outDiscard(*f);
}

// Says what the checks found, one line for each kind of difference, and
// writes the pictures of the differences; a difference makes the status 1.
void shotCheck(const std::string& out)
{
    // NAME: the program's, without the headless build's "-shot".
    std::string name = vxd_shot.name;
    if (name.size() > 5 && name.compare(name.size() - 5, 5, "-shot") == 0)
        name.resize(name.size() - 5);
    std::string passed;
    auto verdict = [&](const char* path, const ShotVerdict& v, const std::string& diffName) {
        for (const std::string& line : v.lines)
            shotSay(line);
        if (!v.diff.px.empty() && writeDiff(v.diff, diffName))
            shotSay("the differing pixels are red in " + diffName);
        if (v.lines.empty())
            passed += std::string(passed.empty() ? "" : ", ") + path;
        else
            vxd_shot.differs = true;
    };
    if (vxd_shot.expectPng) {
        ShotPicture got;
        if (vxd_shot.screen) {
            got.w = vxd_shot.w, got.h = vxd_shot.h;
            got.px.assign(vxd_shot.screen, vxd_shot.screen + std::size_t(vxd_shot.w) * std::size_t(vxd_shot.h));
        }
        verdict(vxd_shot.expectPng, shotExpectPng(vxd_shot.expectPng, got), name + "-diff.png");
    }
    if (vxd_shot.expectGif)
        verdict(vxd_shot.expectGif, shotExpectGif(vxd_shot.expectGif, vxd_shot.gifMade), name + "-frame-diff.png");
    if (vxd_shot.expectOut)
        verdict(vxd_shot.expectOut, shotExpectOut(vxd_shot.expectOut, out), "");
    if (!passed.empty())
        shotSay("as expected: " + passed);
}
