// Checks of a headless run against expected results, for a program's own
// tests and for grading: the last picture against a PNG, every frame against
// a GIF, standard output against a text file, each compared exactly. Nothing
// here prints or decides the exit status: each check returns one line per
// kind of difference (empty when there is none) and the driver says them.
#pragma once

#include "bytes.h"

#include <cstdint>
#include <string>
#include <vector>

// A picture of w x h words 0x00RRGGBB, row by row from the top.
struct ShotPicture {
    int w = 0, h = 0;
    std::vector<std::uint32_t> px;
};

// What a check found: one line per kind of difference, and, where pixels
// differ, the picture of the differences (empty otherwise).
struct ShotVerdict {
    std::vector<std::string> lines;
    ShotPicture diff;
};

// The picture of the differences between got and want: a pixel that differs
// (or is in one picture only) is red, 0xFF0000; one that agrees is its own
// colour at a quarter of its brightness, (c >> 2) & 0x3F3F3F, so that where
// the differences are is seen against the picture. It covers both pictures.
ShotPicture shotDiffPicture(const ShotPicture& got, const ShotPicture& want);

// The last picture against the PNG file at path (any colour type, as RGB).
// A file that cannot be read is a difference too, said as such.
ShotVerdict shotExpectPng(const char* path, const ShotPicture& got);

// The frames of the GIF the run would write (gif, its bytes) against those
// of the GIF file at path, both decoded the same way: the frame count, the
// pixels of every frame (the first frame that differs is pictured) and how
// long each is shown.
ShotVerdict shotExpectGif(const char* path, const VxdBytes& gif);

// Standard output (out) against the text file at path, byte for byte; the
// line says the first line that differs.
ShotVerdict shotExpectOut(const char* path, const std::string& out);

// Collects standard output (descriptor 1) in an anonymous temporary file
// from now on, so that it can be compared at the end: "" or why not.
std::string shotCaptureBegin();
// Ends the collection: what was written is put out on the real standard
// output, after the run, and returned in out. "" or why not.
std::string shotCaptureEnd(std::string& out);
