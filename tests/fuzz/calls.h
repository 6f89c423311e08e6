// The call fuzzer's input format, shared by the fuzz target and the program
// that writes the seed corpus.
//
// An input is a header and then a sequence of calls:
//   byte 0   the pump during which the driver closes the window, minus 1
//   byte 1   ticks delivered per pump (bits 0-1), and how many images the
//            driver lends the library as it opens the window (bits 2-3: 0-2)
//   byte 2   the random seed
//   byte 3   a first window: 0 none (the default-window rule decides), else
//            b opens (160 + b % 16) x (1 + b / 16 * 4) before the first call
//   byte 4   n, then n bytes: everything standard input holds for the prompts
//   then     calls: an operation byte (taken modulo opCount) and its arguments
// Missing bytes read as 0, so every input is valid. An integer argument is one
// byte: one of the edge values below, a small number, or a marker followed by
// a 16- or 32-bit value (little-endian); as openWin's width a small number v
// stands for 160 + v. A string is a length byte (0-63) and that many bytes; a
// format is an index into the target's tables.
//
// Small windows keep runs fast; the first window byte makes them the rule.
#pragma once

namespace fuzzin {

enum Op : unsigned char {
    opOpenWin, opSetPix, opGetPix, opSetMode, opSetCol, opSetBCol, opRgb, opColor,
    opFillRect, opDrawRect, opDrawLine, opPutchar8b, opCls, opPutc, opPuts, opPuts1,
    opPrintf, opLocate, opFlshWin, opWait, opWaitNF, opRnd, opClock, opGrpBWrite,
    opInptInt, opInptFlot, opInptFloat, opScanf, opSetField, opScroll16,
    opEvent, opInkey, opKeyDown, opMouse, opTitle,
    opDrawCircle, opFillCircle, opDrawEllipse, opFillEllipse, opPaint, opGetBlock, opPutBlock, opPutBlockKey,
    opDrawText,
    opSound, opPlay, opSoundLeft, opSoundStop,
    opCount
};

// Fields of vx_work a program may write directly (opSetField's first byte).
enum Field : unsigned char { fieldTabsiz, fieldMod, fieldCx, fieldCy, fieldCount };

// What opEvent queues for the next pump (its first byte), with its arguments:
// a character typed (a code point), a key pressed or released (a key code),
// every key up, the pointer (x, y and buttons), the wheel (steps).
enum EventKind : unsigned char { evKeyChar, evKeyPress, evKeyRelease, evKeysUp, evPointer, evWheel, evKindCount };

// Integer argument bytes below edgeCount stand for these values; those named
// after a size are read from vx_work when the argument is decoded.
enum Edge : unsigned char {
    eZero, eOne, eMinusOne, eTwo, eSeven, eEight, eNine, e159, e160, e161,
    eXsizM1, eXsiz, eXsizP1, eYsizM1, eYsiz, eYsizP1,
    eIntMin, eIntMinP1, eIntMax, eIntMaxM1,
    eCxsizM1, eCxsiz, eCysizM1, eCysiz,
    e255, e256, e511, e512, eLastGlyph, eGlyphs,
    e1023, e1024, e2047, e2048,
    eFixMax, eFixOver, eFixMin, eFixUnder, // +-(2^21 - 1), +-2^21: x * 1024 at the 32-bit edge
    e640, e400, eWhite, eGrey, eMinusTwo, eFour, eFive, eSix, e0x10, e0x1F, e37, e38, e65535,
    edgeCount
};

// Bytes from edgeCount up to int16Marker - 1 stand for smallMin upwards.
constexpr int smallMin = -40;
constexpr unsigned char int16Marker = 0xFE, int32Marker = 0xFF;
constexpr int smallMax = smallMin + (int16Marker - edgeCount) - 1;

// The byte that encodes small value v (smallMin <= v <= smallMax).
constexpr unsigned char small(int v)
{
    return (unsigned char)(v - smallMin + edgeCount);
}

// Longest string argument.
constexpr int maxString = 63;

// Formats for vx_printf and the prompts, with the arguments they take: i an
// int, s a string, d a double (an int argument / 8; INT_MAX, INT_MIN and
// INT_MAX - 1 stand for infinity, minus infinity and NaN), w a field width or
// precision (an int argument folded into -100000 .. 100000).
struct PrintFormat {
    const char* fmt;
    const char* args;
};
inline constexpr PrintFormat printFormats[] = {
    {"%d", "i"}, {"%x", "i"}, {"%c", "i"}, {"%s", "s"}, {"%*d", "wi"}, {"%.*s", "ws"},
    {"%-*s|", "ws"}, {"%10.3f", "d"}, {"%g", "d"}, {"%e", "d"}, {"%%", ""}, {"", ""},
    {"%d %s %c\t%x\r\n", "isii"}, {"%70000d", "i"}, {"%s%s%s%s", "ssss"},
    {"\t\t\t\t\t\t\t\t\t\t\t\t", ""}, {"%hhd", "i"}, {"%5c", "i"}, {"%#o", "i"},
    {"%s\n%s", "ss"}, {"%c%c%c", "iii"}, {"%+.0f", "d"},
};
inline constexpr int printFormatCount = sizeof printFormats / sizeof printFormats[0];

// Formats for vx_scanf, each given pointers of the types it converts to.
inline constexpr const char* scanFormats[] = {
    "%d", "%lf", "%d %d", "%x", "%5s", "%c", "%8[0-9a-z]", "%*d", "%i", "%u", "%d%n", " %3c", "%lld", "%g",
};
inline constexpr int scanFormatCount = sizeof scanFormats / sizeof scanFormats[0];

} // namespace fuzzin
