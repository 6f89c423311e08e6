// Writes the call fuzzer's seed corpus: hand-chosen call sequences, each an
// input in the format of calls.h, one file per sequence. Run by hand after a
// change of the format:
//   build/test/tests/fuzz/fuzz_seeds tests/fuzz/corpus
#include "calls.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

using namespace fuzzin;

namespace {

// One argument: a value encoded as compactly as the format allows, or an edge.
struct A {
    // Held as a std::string with an explicit length, because encoded arguments often contain zero
    // bytes that a C string would end at.
    std::string b;
    // An edge is stored as its own enum number, one byte below edgeCount. Both constructors are
    // implicit so that one braced list can mix edges and plain numbers.
    A(Edge e) : b(1, char(e)) {}
    // Picks the shortest of the three forms for v. The value must be an int here: an Edge
    // converted to int first would be encoded as its position in the enum, not as the edge it
    // names.
    A(int v)
    {
        // With 51 edges, smallMax is 162 and v becomes the byte v + 91, so 3 is stored as 94 and
        // -5 as 86.
        if (v >= smallMin && v <= smallMax) {
            b = std::string(1, char(small(v)));
        } else if (v >= INT16_MIN && v <= INT16_MAX) {
            // The low byte comes first: 4096 becomes FE 00 10 and -77 becomes FE B3 FF. The mask
            // keeps just the two's complement bits of a negative value.
            b = {char(int16Marker), char(v & 0xFF), char((v >> 8) & 0xFF)};
        } else {
            // Going through an unsigned type brings zeros in from the left when shifting, for
            // negative values too.
            std::uint32_t u = std::uint32_t(v);
            // 0x123456 becomes FF 56 34 12 00, five bytes in all.
            b = {char(int32Marker), char(u & 0xFF), char(u >> 8 & 0xFF), char(u >> 16 & 0xFF), char(u >> 24)};
        }
    }
};

// Builds one input by appending bytes. Each method returns the seed itself, so the calls chain in
// the order the fuzzer will decode them. Nothing checks a call's argument count: with one argument
// too few, the decoder would take the next call's operation byte as an argument, and everything
// after it would shift.
struct Seed {
    // The constructor writes the header first, so its fixed bytes stay at indices 0 to 4 however
    // many calls follow.
    std::string bytes;
    // The header: closed during pump closeAt, ticks per pump, standard input,
    // seed, no first window (each seed opens its own).
    Seed(int closeAt, int ticks, const std::string& input = "", int seed = 1)
    {
        // One byte holds 0 to 255, so closeAt runs from 1 to 256. Most seeds pass 256, the latest
        // close the format can express.
        bytes += char(closeAt - 1);
        // The whole byte is passed through, so a caller can also set the lending bits here: 1 | 2
        // << 2 is 9, one tick per pump and two lent images.
        bytes += char(ticks);
        bytes += char(seed);
        bytes += char(0);
        // The input must stay within 255 bytes. A longer one would wrap this count, and its tail
        // would be decoded as calls.
        bytes += char(input.size());
        bytes += input;
    }
    Seed& window(int b) // the first window, as calls.h describes it
    {
        // Overwrites the zero the constructor left, so this may come anywhere in the chain. For
        // example, 0x22 gives 162 x 9 and 0x5A gives 170 x 21.
        bytes[3] = char(b);
        return *this;
    }
    Seed& call(Op op, std::initializer_list<A> args = {})
    {
        // The operation goes in as its enum number, below opCount, so the decoder's modulo leaves
        // it unchanged.
        bytes += char(op);
        for (const A& a : args)
            bytes += a.b;
        return *this;
    }
    // Appends encoded integers with no operation byte, for arguments that follow something written
    // by raw, such as a format index.
    Seed& args(std::initializer_list<A> args)
    {
        for (const A& a : args)
            bytes += a.b;
        return *this;
    }
    // Writes bytes as they are, without the integer encoding. Format index 11 must be the byte 11,
    // while call or args would turn 11 into 102. An integer argument placed in this list has to be
    // wrapped in small() by hand.
    Seed& raw(std::initializer_list<int> bs) // format indices, field numbers
    {
        for (int b : bs)
            bytes += char(b);
        return *this;
    }
    // For operations whose sole argument is a string. The length is not checked here and must not
    // exceed maxString, 63; longer output needs several calls.
    Seed& text(Op op, const std::string& s)
    {
        bytes += char(op);
        bytes += char(s.size());
        bytes += s;
        return *this;
    }
    // The field number is a raw byte and the value an encoded integer, so raw or call alone could
    // not write both.
    Seed& field(Field f, A v)
    {
        bytes += char(opSetField);
        bytes += char(f);
        bytes += v.b;
        return *this;
    }
};

// Must be set before the first save, which joins each file name to it.
std::filesystem::path dir;
int written;

// Replaces a file of the same name, so names must be unique within main. Binary mode keeps bytes
// of value 10 from being translated, and the temporary stream is closed at the end of the
// statement.
void save(const char* name, const Seed& s)
{
    std::ofstream(dir / name, std::ios::binary) << s.bytes;
    ++written;
}

} // namespace

// Operations, fields and edges are written by name, so a rebuild picks up their new numbers.
// Format indices given to raw are plain table positions: inserting a row into printFormats or
// scanFormats means checking them by hand.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIRECTORY\n");
        return 2;
    }
    dir = argv[1];
    // Creates missing parent directories too and accepts a directory that already exists. Files
    // already there under other names are left alone.
    std::filesystem::create_directories(dir);

    // Just the five header bytes 00 01 01 00 00, with the close set for the first pump.
    save("empty", Seed(1, 1));

    // No window is opened before the first setPix. The openWin at the end comes after drawing, and
    // the driver reports a fault if vxd_openWin is ever reached a second time.
    save("default-window-by-setpix", Seed(256, 1)
        .call(opSetPix, {eXsizM1, eYsizM1, eWhite})
        .call(opGetPix, {eXsiz, eZero}).call(opGetPix, {eMinusOne, eZero})
        .call(opSetPix, {eXsiz, eYsiz, eWhite}).call(opSetPix, {eIntMin, eIntMax, eOne})
        .call(opOpenWin, {e160, e160}));

    // The sizes defeat a test of the product alone: INT_MAX x 2 overflows 32 bits, INT_MIN x
    // INT_MIN is 2^62, whose low 32 bits are zero, and -1 x -1 is a harmless-looking 1.
    save("refused-sizes", Seed(256, 1)
        .call(opOpenWin, {e159, 100}).call(opOpenWin, {e160, eZero}).call(opOpenWin, {eIntMax, eTwo})
        .call(opOpenWin, {eIntMin, eIntMin}).call(opOpenWin, {eMinusOne, eMinusOne})
        .call(opGetPix, {eZero, eZero}));

    // In a window of 160 x 1, xsiz + 1 is 161 and ysiz - 1 is 0, so the first and last rows are
    // the same one.
    save("one-row-window", Seed(256, 1)
        .call(opOpenWin, {e160, eOne}).call(opFillRect, {eXsizP1, eTwo, eMinusOne, eMinusOne})
        .call(opDrawRect, {eXsiz, 3, eZero, eMinusOne}));

    // The background colour is set before openWin, so it must already count when the image is
    // first cleared. 161 is one pixel more than twenty columns of 8.
    save("odd-window-last-column", Seed(256, 1)
        .call(opSetBCol, {0x0000FF}).call(opOpenWin, {e161, eNine})
        .call(opPutchar8b, {eCxsizM1, eCysizM1, 0x41, eWhite, eZero})
        .call(opPutchar8b, {eCxsiz, eZero, 0x41, eWhite, eZero})
        .call(opPutchar8b, {eMinusOne, eZero, 0x41, eWhite, eZero})
        .call(opFillRect, {eIntMax, eIntMax, eXsizM1, eYsizM1}));

    // The same rectangle is filled twice under mode 7, so the second fill works on the pixels the
    // first one left.
    save("modes", Seed(256, 1)
        .call(opOpenWin, {e160, 48}).call(opSetCol, {0x123456})
        .call(opSetMode, {eSeven}).call(opFillRect, {20, 20, 5, 5}).call(opFillRect, {20, 20, 5, 5})
        .call(opSetMode, {eFive}).call(opSetPix, {eOne, eOne, eZero})
        .call(opSetMode, {eSix}).call(opSetPix, {eTwo, eTwo, eWhite})
        .call(opSetMode, {e0x1F}).call(opSetMode, {3}).call(opSetMode, {eZero}).call(opSetMode, {e0x10})
        .call(opSetMode, {eIntMin}).call(opSetMode, {eIntMax}).call(opDrawLine, {eZero, eZero, eXsiz, eYsiz}));

    // Writes the mode through setField, so these values reach the drawing calls without passing
    // through setMode.
    save("mode-word-written", Seed(256, 1)
        .call(opOpenWin, {e160, 20}).field(fieldMod, eZero).call(opFillRect, {eXsiz, eYsiz, eZero, eZero})
        .field(fieldMod, 3).call(opDrawRect, {10, 10, eZero, eZero})
        .field(fieldMod, eIntMin).call(opSetPix, {eZero, eZero, eWhite})
        .field(fieldMod, eMinusOne).call(opFillRect, {eXsiz, eYsiz, eZero, eZero}));

    // INT_MAX + INT_MAX does not fit an int while INT_MAX + INT_MIN is -1, so both the overflowing
    // and the cancelling sums are tried.
    save("huge-rectangles", Seed(256, 1)
        .call(opOpenWin, {e160, 20})
        .call(opFillRect, {eIntMax, eIntMax, eIntMin, eIntMin}).call(opDrawRect, {eIntMax, eIntMax, eIntMin, eIntMin})
        .call(opFillRect, {eIntMax, eIntMax, eIntMax, eIntMax}).call(opDrawRect, {eIntMax, eIntMax, eMinusOne, eMinusOne})
        .call(opDrawRect, {eIntMax, eTwo, eZero, eZero}).call(opFillRect, {eIntMin, eIntMin, eZero, eZero})
        .call(opDrawRect, {eXsizP1, eYsizP1, eMinusOne, eMinusOne}));

    save("outlines", Seed(256, 1)
        .call(opOpenWin, {e160, 20}).call(opSetMode, {eSeven})
        .call(opDrawRect, {5, eOne, eOne, eOne}).call(opDrawRect, {5, eTwo, eOne, 4})
        .call(opDrawRect, {eOne, 5, 10, eOne}).call(opDrawRect, {eTwo, eNine, 12, eOne})
        .call(opDrawRect, {eZero, 5, eZero, eZero}).call(opDrawRect, {5, eZero, eZero, eZero})
        .call(opDrawRect, {eOne, eOne, eXsizM1, eYsizM1}));

    // Includes a line whose ends coincide, shallow and steep ones, and the line between (0, 0) and
    // (38, 37) drawn from either end.
    save("lines-of-the-rule", Seed(256, 1)
        .call(opOpenWin, {e160, 48})
        .call(opDrawLine, {eTwo, eTwo, eTwo, eTwo}).call(opDrawLine, {eZero, eZero, eNine, eOne})
        .call(opDrawLine, {eZero, eTwo, eNine, eOne}).call(opDrawLine, {eTwo, eZero, eOne, eNine})
        .call(opDrawLine, {eZero, eTwo, eTwo, eOne}).call(opDrawLine, {eZero, eOne, eTwo, eTwo})
        .call(opDrawLine, {eZero, eZero, e38, e37}).call(opDrawLine, {e38, e37, eZero, eZero})
        .call(opDrawLine, {3, eZero, eZero, 3}));

    // 2047 and 2048 sit on either side of a power of two. From INT_MIN to INT_MAX the difference
    // is 2^32 - 1, which needs more than 32 bits.
    save("long-lines", Seed(256, 1)
        .call(opOpenWin, {e160, 48}).call(opSetMode, {eSeven})
        .call(opDrawLine, {eZero, eZero, e2047, eOne}).call(opDrawLine, {eZero, eZero, e2048, eOne})
        .call(opDrawLine, {eZero, eOne, e2048, eZero}).call(opDrawLine, {eIntMin, eIntMin, eIntMax, eIntMax})
        .call(opDrawLine, {eIntMax, eIntMax, eIntMin, eIntMin}).call(opDrawLine, {eIntMin, eZero, eIntMax, eOne}));

    // (2^21 - 1) * 1024 is 2147482624 and still fits an int; 2^21 * 1024 is 2^31, one more than
    // INT_MAX.
    save("fixed-point-edges", Seed(256, 1)
        .call(opOpenWin, {e160, 48})
        .call(opDrawLine, {eFixMin, eFixMin, eFixMax, eFixMax}).call(opDrawLine, {eFixUnder, eZero, eFixOver, eTwo})
        .call(opDrawLine, {eFixMax, eOne, eZero, eOne}).call(opDrawLine, {eZero, eFixOver, eOne, eFixUnder})
        .call(opDrawLine, {eXsizM1, eYsizM1, eFixUnder, eFixMax}));

    // An image wider than 2^21: x * 1024 no longer fits 32 bits inside it.
    save("very-wide-window", Seed(256, 1)
        .call(opOpenWin, {eFixOver, eTwo})
        .call(opDrawLine, {(1 << 21) - 9, -10, (1 << 21) - 1, eOne}).call(opDrawLine, {eFixMax, eZero, (1 << 21) - 6, 9}).call(opDrawLine, {eXsizM1, eMinusOne, eZero, eOne})
        .call(opDrawLine, {eXsizM1, eZero, 2000000, eTwo}).call(opDrawLine, {eXsizM1, 9, (1 << 21) - 4, eMinusTwo})
        .call(opFillRect, {eXsiz, eOne, eZero, eZero}).call(opPutc, {'w'}));

    // Each index in the first row gets a column of its own, so no glyph covers another. 0xDC and
    // 0x1DC share their low byte, which tells a full index from one cut to 8 bits.
    save("glyph-indices", Seed(256, 1)
        .call(opOpenWin, {e160, 32})
        .call(opPutchar8b, {eZero, eZero, eZero, eWhite, eZero}).call(opPutchar8b, {eOne, eZero, e255, eWhite, eZero})
        .call(opPutchar8b, {eTwo, eZero, e256, eWhite, eZero}).call(opPutchar8b, {eSeven, eZero, e511, eWhite, eZero})
        .call(opPutchar8b, {eEight, eZero, e512, eWhite, eGrey}).call(opPutchar8b, {eNine, eZero, eLastGlyph, eWhite, eGrey})
        .call(opPutchar8b, {10, eZero, eGlyphs, eWhite, eGrey}).call(opPutchar8b, {11, eZero, eMinusOne, eWhite, eGrey})
        .call(opPutchar8b, {12, eZero, eIntMin, eWhite, eGrey}).call(opPutchar8b, {13, eZero, eIntMax, eWhite, eGrey})
        .call(opPutchar8b, {eZero, eOne, 0xDC, eWhite, eZero}).call(opPutchar8b, {eOne, eOne, 0x1DC, eWhite, eZero})
        .call(opPutchar8b, {eTwo, eOne, 0x41, eWhite, eWhite}).call(opPutchar8b, {eIntMax, eIntMin, 0x41, eWhite, eZero}));

    save("putchar-without-window", Seed(256, 1)
        .call(opPutchar8b, {eZero, eZero, 0x41, eWhite, eZero}).call(opScroll16).call(opClock));

    // One string holds 63 characters at most, so two calls are needed to put 63 + 16 = 79 on the
    // line before the newline.
    save("line-wrap", Seed(256, 1)
        .text(opPuts, std::string(63, 'x')).text(opPuts, std::string(16, 'y')).call(opPutc, {10})
        .text(opPuts1, "").text(opPuts1, "after").call(opPutc, {13}).call(opPutc, {eEight}));

    // eNine is the tab character, code 9, sent from the line start, from the middle of a line and
    // from the last column.
    save("tabs", Seed(256, 1)
        .call(opOpenWin, {e161, 48}).call(opPutc, {eNine})
        .call(opLocate, {5, eZero}).call(opPutc, {eNine}).call(opLocate, {19, eOne}).call(opPutc, {eNine})
        .call(opPutc, {'z'}).call(opLocate, {eCxsizM1, eTwo}).call(opPutc, {eNine}).call(opPutc, {10}));

    // Each size is followed by a tab so that it is really used before the next write replaces it.
    // Zero matters most, as a divisor.
    save("tab-sizes", Seed(256, 1)
        .call(opOpenWin, {e160, 48})
        .field(fieldTabsiz, eZero).call(opPutc, {eNine}).field(fieldTabsiz, eMinusOne).call(opPutc, {eNine})
        .field(fieldTabsiz, eOne).call(opPutc, {eNine}).field(fieldTabsiz, 4096).call(opPutc, {eNine})
        .field(fieldTabsiz, -4096).call(opPutc, {eNine}).field(fieldTabsiz, 3).call(opPutc, {eNine}));

    // setField puts the cursor where locate is not involved, beyond either end of the text area,
    // and each position is then used by a character, a tab or a newline.
    save("cursor-written", Seed(256, 1)
        .call(opOpenWin, {e160, 200})
        .field(fieldCx, eCxsiz).call(opPutc, {'a'}).field(fieldCx, -5).call(opPutc, {eNine})
        .field(fieldCy, eCysizM1).call(opPutc, {'b'}).field(fieldCy, -3).call(opPutc, {'c'})
        .field(fieldCx, 1 << 20).field(fieldCy, 1 << 20).call(opPutc, {10}).call(opPutc, {eNine})
        .field(fieldCx, -(1 << 20)).call(opPutc, {eNine}).call(opPutc, {'d'}));

    save("locate-bounds", Seed(256, 1)
        .call(opLocate, {80, eZero}).call(opLocate, {eMinusOne, eZero}).call(opLocate, {eZero, eMinusOne})
        .call(opLocate, {eZero, 51}).call(opLocate, {eZero, 50}).call(opPutc, {'q'})
        .call(opLocate, {79, eZero}).call(opPutc, {'r'}).call(opLocate, {eZero, 24}).call(opPutc, {10})
        .call(opPutc, {'s'}));

    save("short-window-text", Seed(256, 1)
        .call(opOpenWin, {e160, 200}).call(opLocate, {eZero, 12}).text(opPuts, "half").call(opCls));

    // 265 is 256 + 9 and -246 is -256 + 10, so their low bytes are a tab and a newline. In the
    // string, \x80 and \xff are negative where char is signed.
    save("codes-outside-a-byte", Seed(256, 1)
        .call(opPutc, {eMinusOne}).call(opPutc, {e256}).call(opPutc, {eIntMin}).call(opPutc, {eIntMax})
        .call(opPutc, {eZero}).call(opPutc, {265}).call(opPutc, {-246}).text(opPuts, "\x80\xff\x01\x1f"));

    // Every print format once, each with arguments of its kinds.
    Seed formats(256, 1);
    formats.call(opOpenWin, {640, 400});
    // The arguments come from the table's own args string, so a format added there is covered
    // without a change here.
    for (int f = 0; f < printFormatCount; ++f) {
        formats.call(opPrintf).raw({f});
        for (const char* k = printFormats[f].args; *k; ++k)
            switch (*k) {
            // 65 + f is a capital letter for the present 22 formats (65 to 86), so %c prints
            // something visible.
            case 'i': formats.args({65 + f}); break;
            // A string argument written by hand: its length, 5, and then its five characters.
            case 's': formats.raw({5, 'v', 'e', 'x', 'a', '!'}); break;
            case 'd': formats.args({f % 3 ? -77 : eIntMax}); break;
            // Format 5 gets -12, a negative precision, which printf treats as none given; formats
            // 4 and 6 get the width 30.
            case 'w': formats.args({f % 2 ? -12 : 30}); break;
            }
    }
    save("printf-formats", formats);

    // Format 13 is %70000d and format 4 is %*d. 70000 lies within the allowed width range, so it
    // is not folded, and -70000 means the same width aligned left.
    save("printf-long-output", Seed(256, 1)
        .call(opOpenWin, {e160, 16}).call(opPrintf).raw({13}).args({eOne})
        .call(opPrintf).raw({4}).args({70000, 5}).call(opPrintf).raw({4}).args({-70000, eIntMin}));

    // Index 11 is the empty prompt. Index 0 is %d, so its argument 5 follows, and index 3 is %s,
    // so the string "x:" follows. The input holds values too large for their types: 1e999 for a
    // double and the twenty-digit number for a signed 64-bit integer.
    save("prompts", Seed(256, 1, "42\n  -7 3.5 abc 1e999 0x1F 12345678901234567890 -")
        .call(opInptInt).raw({0, small(5)}).call(opInptInt).raw({11}).call(opInptFlot).raw({3, 2, 'x', ':'})
        .call(opInptInt).raw({11}).call(opInptInt).raw({11}).call(opInptFloat).raw({11})
        .call(opInptFlot).raw({11}).call(opInptInt).raw({11}).call(opInptInt).raw({11}));

    // Every read meets the end of input at once. The last prompt, %x, has no argument byte left,
    // so it reads as 0.
    save("prompt-empty-input", Seed(256, 1)
        .call(opInptInt).raw({11}).call(opInptFlot).raw({11}).call(opScanf).raw({0}).call(opInptInt).raw({1}));

    Seed scans(256, 1, "12 34 5.25 0x7f hello 9z abcdefghij 77 -1 3 4 5 6 7 8 9 1e-3 !");
    // All formats share one standard input, so what each one reads depends on what those before it
    // in the table consumed.
    for (int f = 0; f < scanFormatCount; ++f)
        scans.call(opScanf).raw({f});
    save("scanf-formats", scans);

    // The driver's clock moves 10 per pump here, so a wait of 15 ends between two steps and the
    // remainder must carry into the next wait.
    save("waits-fixed-rate", Seed(256, 1)
        .call(opOpenWin, {e160, eOne}).call(opWaitNF, {15}).call(opWaitNF, {15}).call(opWaitNF, {15})
        .call(opWaitNF, {eZero}).call(opWait, {eZero}).call(opWaitNF, {eMinusTwo}).call(opWaitNF, {100})
        .call(opClock).call(opWaitNF, {-30}).call(opWaitNF, {50}));

    // INT_MIN has no positive counterpart in an int, while INT_MIN + 1 negates to INT_MAX.
    save("waits-negative", Seed(256, 1)
        .call(opOpenWin, {e160, eOne}).call(opWaitNF, {eIntMin}).call(opWaitNF, {-3})
        .call(opWaitNF, {eIntMinP1}).call(opWait, {eMinusTwo}).call(opWaitNF, {10}));

    // Three ticks move the clock 30 per pump, past the whole of a 25 or 9 wait. The INT_MAX wait
    // is cut short by the close during pump 40.
    save("waits-many-ticks", Seed(40, 3)
        .call(opOpenWin, {e160, 10}).call(opWaitNF, {25}).call(opWait, {eNine}).call(opWaitNF, {eIntMax}));

    // With no ticks the clock stands still, so a wait for it to advance can end only through the
    // close during pump 6.
    save("waits-no-ticks", Seed(6, 0)
        .call(opOpenWin, {e160, 10}).call(opWaitNF, {eOne}).call(opSetPix, {eZero, eZero, eWhite}));

    // The driver does not advance the clock until a window has been opened, so these waits cannot
    // count on it.
    save("waits-without-window", Seed(256, 1)
        .call(opWaitNF, {10}).call(opWait, {eIntMax}).call(opWaitNF, {eMinusTwo}).call(opFlshWin, {eIntMin, eZero, eOne, eTwo})
        .call(opWaitNF, {eMinusOne}).call(opSetPix, {eZero, eZero, eZero}));

    save("closed-while-waiting", Seed(5, 1)
        .call(opOpenWin, {e160, 10}).call(opWait, {eMinusOne}).call(opSetPix, {eZero, eZero, eWhite}));

    save("flushes", Seed(256, 1)
        .call(opFlshWin, {eZero, eZero, eZero, eZero}).call(opOpenWin, {e160, 10})
        .call(opFlshWin, {10, 10, eZero, eZero}).call(opFlshWin, {eIntMax, eIntMin, eIntMin, eIntMax})
        .call(opWait, {10}));

    // 77 is the seed the driver hands to the library. A range of 0 would divide by zero if used
    // directly as a modulus.
    save("random-numbers", Seed(256, 1, "", 77)
        .call(opRnd, {eZero}).call(opRnd, {eOne}).call(opRnd, {4096}).call(opRnd, {4097})
        .call(opRnd, {-10}).call(opRnd, {eIntMin}).call(opRnd, {eIntMax}).call(opRnd, {eMinusOne}));

    save("image-pointer", Seed(256, 1)
        .call(opGrpBWrite, {eZero, eWhite}).call(opGrpBWrite, {eIntMin, eMinusOne})
        .call(opGrpBWrite, {eMinusOne, 0x123}).call(opGetPix, {eXsizM1, eYsizM1}).call(opSetMode, {eSeven})
        .call(opFillRect, {eXsiz, eYsiz, eZero, eZero}));

    save("colours", Seed(256, 1)
        .call(opColor, {16, eOne}).call(opColor, {eMinusOne, eMinusOne}).call(opColor, {15, eZero})
        .call(opColor, {eIntMin, eIntMax}).call(opRgb, {255, eZero, eZero}).call(opRgb, {eZero, eZero, e256})
        .call(opRgb, {eZero, eZero, eMinusOne}).call(opRgb, {eIntMax, eIntMin, eIntMax})
        .call(opSetCol, {eMinusOne}).call(opSetBCol, {eIntMin}).call(opCls));

    // 320 is above smallMax, so it takes the 16-bit form and means 320 itself; a small number
    // there would have 160 added.
    save("background-before-open", Seed(256, 1)
        .call(opSetBCol, {0x0000FF}).call(opColor, {4, 1}).call(opCls).text(opPuts, "blue")
        .call(opOpenWin, {320, 200}).call(opCls));

    Seed keys(256, 1);
    // Twelve events are queued before the wait, within the driver's 16. The pointer's buttons
    // value 9 has bit 3 set, which the driver masks off in its own record, leaving 1.
    keys.window(0x22)
        .call(opEvent).raw({evKeyChar}).args({'a'}).call(opEvent).raw({evKeyChar}).args({0xE9})
        .call(opEvent).raw({evKeyChar}).args({0x2591}).call(opEvent).raw({evKeyChar}).args({0x1F600})
        .call(opEvent).raw({evKeyChar}).args({eZero}).call(opEvent).raw({evKeyChar}).args({0x7F})
        .call(opEvent).raw({evKeyPress}).args({256}).call(opEvent).raw({evKeyPress}).args({'A'})
        .call(opEvent).raw({evKeyPress}).args({277}).call(opEvent).raw({evKeyPress}).args({278})
        .call(opEvent).raw({evKeyRelease}).args({'a'}).call(opEvent).raw({evPointer}).args({5, 7, eNine})
        .call(opMouse).call(opInkey).call(opWait, {10});
    for (int i = 0; i < 6; ++i)
        keys.call(opInkey);
    keys.call(opKeyDown, {'a'}).call(opKeyDown, {'a'}).call(opKeyDown, {256}).call(opKeyDown, {eZero})
        .call(opKeyDown, {eIntMin}).call(opKeyDown, {278}).call(opMouse).call(opMouse)
        .call(opEvent).raw({evKeysUp}).call(opEvent).raw({evPointer}).args({eMinusOne, eMinusOne, eZero})
        .call(opWaitNF, {10}).call(opMouse).call(opKeyDown, {256});
    // Each round fills the driver's 16 event slots exactly and ends with a pump, which empties
    // them for the next round. Five rounds send 80 characters.
    for (int round = 0; round < 5; ++round) { // more keys than the queue holds
        for (int i = 0; i < 16; ++i)
            keys.call(opEvent).raw({evKeyChar}).args({'0' + i});
        keys.call(opWaitNF, {10});
    }
    for (int i = 0; i < 70; ++i)
        keys.call(opInkey);
    save("keys-and-mouse", keys);

    // The wheel up to its edges (and past what a program could ever turn),
    // and presses of each button that move on within the frame.
    save("wheel-and-presses", Seed(256, 1).window(0x22)
        .call(opEvent).raw({evWheel}).args({3}).call(opEvent).raw({evWheel}).args({-5})
        .call(opEvent).raw({evPointer}).args({5, 7, eOne}).call(opEvent).raw({evPointer}).args({9, 11, eOne})
        .call(opEvent).raw({evPointer}).args({eIntMin, eIntMax, eSeven}).call(opMouse).call(opWait, {10})
        .call(opMouse).call(opMouse)
        .call(opEvent).raw({evWheel}).args({eIntMax}).call(opEvent).raw({evWheel}).args({eIntMax})
        .call(opEvent).raw({evWheel}).args({eIntMin}).call(opEvent).raw({evPointer}).args({eMinusOne, eMinusOne, eZero})
        .call(opWaitNF, {10}).call(opMouse).call(opEvent).raw({evWheel}).args({999999})
        .call(opEvent).raw({evWheel}).args({1}).call(opWaitNF, {10}).call(opMouse));

    // The lengths surround 31 bytes. After 30 z's, a cut at 31 would split the two-byte character,
    // and after 29 z's the three-byte one. The last title is continuation bytes alone, with no
    // valid character to cut at.
    save("titles", Seed(256, 1)
        .text(opTitle, "").text(opTitle, "/").text(opTitle, "a/b/").text(opTitle, "dir/prog")
        .text(opTitle, std::string(31, 'x')).text(opTitle, "d/" + std::string(32, 'y'))
        .text(opTitle, std::string(30, 'z') + "\xc3\xa9") .text(opTitle, std::string(29, 'z') + "\xe2\x94\x80!")
        .text(opTitle, std::string(40, '\x80')));

    // The second header byte is 1 + 4 = 5: one tick and one lent image.
    save("image-lent", Seed(20, 1 | 1 << 2)
        .call(opSetBCol, {0x0000FF}).call(opFillRect, {eTwo, eTwo, eZero, eZero}).call(opGrpBWrite, {eOne, eWhite})
        .call(opWait, {eMinusOne}));
    // The second image replaces the first while both stay allocated until the run ends. Reading
    // the last pixel would show the driver's fill pattern if the handover had not copied the whole
    // image.
    save("image-lent-twice", Seed(256, 1 | 2 << 2).window(0x13)
        .call(opPutc, {'L'}).call(opGetPix, {eXsizM1, eYsizM1}).call(opGrpBWrite, {eIntMax, eWhite}));

    // A mixed program in small first windows of every width modulo 8.
    for (int b : {0x01, 0x27, 0x5A, 0xF7, 0x3F}) {
        // The name takes 15 characters and a terminator, as b never needs more than two
        // hexadecimal digits.
        char name[32];
        std::snprintf(name, sizeof name, "first-window-%02x", b);
        // The same calls run at each size, from 161 x 1 to 167 x 61, and the size edges adapt to
        // the window since they are looked up as each call is decoded.
        save(name, Seed(64, 1, "5 -2.5 x").window(b)
            .call(opSetCol, {0x00FF00}).call(opFillRect, {eXsizP1, eYsizP1, eMinusOne, eMinusOne})
            .call(opSetMode, {eSeven}).call(opDrawRect, {eXsiz, eYsiz, eZero, eZero})
            .call(opDrawLine, {eXsizM1, eZero, eZero, eYsizM1}).call(opPutchar8b, {eCxsizM1, eCysizM1, 0xDB, eWhite, eZero})
            .call(opLocate, {eCxsizM1, eZero}).text(opPuts, "wrap\tand\r\n").call(opInptInt).raw({0}).args({eNine})
            .call(opSetPix, {eXsizM1, eYsizM1, eWhite}).call(opGetPix, {eXsizM1, eYsizM1}).call(opWait, {20}));
    }

    // The window is 170 x 21, so a circle centred on row 20 has its lower half outside. drawText
    // takes coordinates before its string, so the length and characters go through raw; the 12
    // counts the control characters too.
    save("circles-paint-blocks-text", Seed(256, 1).window(0x5A)
        .call(opSetCol, {eWhite}).call(opDrawCircle, {30, 20, 15}).call(opSetMode, {eSeven})
        .call(opFillCircle, {eXsizM1, eYsizM1, 25}).call(opDrawEllipse, {80, 10, 60, 5})
        .call(opFillEllipse, {eIntMin, eIntMax, eIntMax, eIntMax}).call(opDrawCircle, {eZero, eZero, eMinusOne})
        .call(opDrawEllipse, {eXsiz, 10, eIntMax, eZero}).call(opFillCircle, {eFixMax, eZero, eFixMax})
        .call(opSetMode, {eFour}).call(opPaint, {1, 1}).call(opPaint, {30, 20}).call(opPaint, {eXsiz, eZero})
        .call(opSetMode, {eSix}).call(opPaint, {eXsizM1, eZero})
        .call(opGetBlock, {16, 12, 20, 10}).call(opSetMode, {eSeven}).call(opPutBlock, {16, 12, eMinusTwo, 30})
        .call(opPutBlock, {16, 12, eMinusTwo, 30}).call(opPutBlockKey, {9, 9, eXsizM1, 3, eZero, 77})
        .call(opGetBlock, {eZero, 5, eZero, eZero}).call(opPutBlock, {eIntMax, eIntMin, eZero, eZero, eOne})
        .call(opDrawText, {eMinusTwo, eFive}).raw({12, 'H', 'e', 'l', 'l', 'o', '\t', 'x', '\n', 'y', '\r', 'z', 0xDB})
        .call(opDrawText, {eIntMax, eIntMin}).raw({2, 'a', 'b'}));
    // raw({0}) is the length byte of an empty string, so that drawText has nothing to draw.
    save("default-window-by-getblock", Seed(256, 1)
        .call(opDrawText, {eZero, eZero}).raw({0}).call(opDrawCircle, {eZero, eZero, eIntMin})
        .call(opGetBlock, {eTwo, eTwo, eMinusOne, eMinusOne}).call(opPaint, {eZero, eZero}));

    // Sounds follow soundStop on purpose: the driver reports a fault if vxd_soundOpen is called
    // twice, so the library has to go on with the device it already opened. The waits make pumps
    // take samples, each checked to lie within -8000 to 8000.
    save("sound", Seed(256, 1 | 0).window(0x01)
        .call(opSoundLeft).call(opSound, {440, 100}).call(opSound, {eZero, 20}).call(opSoundLeft)
        .call(opWait, {10}).call(opSoundLeft).text(opPlay, "T240 L8 C#D-E+ O0 C- > N84 ML A. MS P16 R")
        .text(opPlay, "A65 O7 T999999 X").call(opSoundLeft).call(opSoundStop).call(opSoundLeft)
        .call(opSound, {eIntMax, eIntMax}).call(opSound, {eMinusOne, eIntMin}).call(opWaitNF, {30}).call(opSoundLeft));

    return written ? 0 : 1;
}
