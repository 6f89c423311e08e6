// The headless driver's command line (shotdriver.h): the options, read by
// the one table of their names (shotoptions.h), and the --help that
// describes each of them. A bad option says why and gives exit status 2;
// the help goes to standard output, and one that cannot be written gives
// status 1.
#include "shotdriver.h"

#include "script.h"
#include "shotoptions.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A printf format, filled in by help(): its one %s takes the program's name, so a literal percent
// sign added to this text must be doubled. The defaults and ranges in it are typed by hand and
// must be kept in step with the code below.
const char usage[] =
    "Usage: %s [OPTION]...\n"
    "Runs this vexa program with no display, on a virtual clock, and records\n"
    "what its window would show. Standard input is left to the program.\n"
    "\n"
    "  --ms N       end the run when N ms of virtual time have passed; frames\n"
    "               shown before then are recorded (default 10000)\n"
    "  --frames N   end the run when the program would show frame N+1, so that\n"
    "               frame N is the last (the first paint of the window is frame 1)\n"
    "  --png FILE   write the screen at the end of the run as a PNG\n"
    "  --gif FILE   write the frames as an animated GIF, each shown for its\n"
    "               virtual time; a frame replaced at the same virtual time is\n"
    "               left out, and one the same as the frame before makes that\n"
    "               one last longer; one shown longer than a GIF frame holds\n"
    "               (655.35 s) is repeated. Exact for frames of at most 256\n"
    "               colours; a frame with more is mapped to a fixed 6x7x6\n"
    "               colour cube\n"
    "  --raw FILE   write every frame exactly, as little-endian 32-bit words:\n"
    "               'VXR1', width, height, frame count, end time in ms; then per\n"
    "               frame its time in ms and width*height pixels 0x00RRGGBB,\n"
    "               row by row from the top\n"
    "  --wav FILE   write the program's sound as a WAV file (16-bit mono, 44100\n"
    "               samples a second), every sample on the virtual clock from\n"
    "               the opening of the window: 441 for each 10 ms tick; a\n"
    "               program that made no sound leaves FILE as it is; at most\n"
    "               13 h 31 min 35 s (a longer sound ends the run, status 1)\n"
    "  --seed N     seed the random generator with N (default: the time)\n"
    "  --input FILE play the keys and mouse of a script: lines of TIME COMMAND,\n"
    "               TIME in virtual ms, in order (the wait ending at TIME sees\n"
    "               the event); # comments. Commands: type TEXT, key NAME,\n"
    "               down NAME, up NAME, move X Y, press B [X Y], release B [X Y],\n"
    "               click X Y [B], wheel N (steps, positive away from the user),\n"
    "               leave. NAME: a character or Enter, Backspace, Tab, Esc, Space,\n"
    "               Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del,\n"
    "               F1..F12, Shift, Ctrl, Alt; B: left, right or middle. Keys are\n"
    "               a US keyboard's: a character that needs Shift there is typed\n"
    "               with Shift and its key ('!' holds '1'); Ctrl with a letter\n"
    "               types its control character, Ctrl with another key and Alt\n"
    "               with any key type nothing. At most 16 MiB, lines of at most\n"
    "               65536 bytes\n"
    "  --expect FILE.png      check the last picture against FILE.png, pixel\n"
    "               for pixel\n"
    "  --expect-gif FILE.gif  check every frame the --gif of this run would hold\n"
    "               (pixels and times) against those of FILE.gif\n"
    "  --expect-out FILE.txt  check standard output against FILE.txt, byte for\n"
    "               byte (it is put out when the run ends)\n"
    "               A check that fails says one line for each kind of difference\n"
    "               and ends with status 1; where pixels differ it writes\n"
    "               NAME-diff.png (the last picture) or NAME-frame-diff.png (the\n"
    "               first frame that differs) in the current directory: the\n"
    "               differing pixels red, the others at a quarter of their\n"
    "               brightness\n"
    "  -h, --help   show this help\n"
    "\n"
    "Files are written only when the whole run succeeds, and then all of them\n"
    "or none: each is written under a temporary name beside it and put in\n"
    "place when every one is ready, keeping its permissions; a symbolic link\n"
    "is followed; a device, FIFO or terminal (or /dev/stdout) is written\n"
    "through, never replaced (a FIFO with no reader is waited for at the end,\n"
    "and the wait is said). A signal that ends the run, or a crash of the\n"
    "program, removes the temporary files first. A summary line goes to\n"
    "standard error. Exit status 0; 1 when memory ran out or an output (this\n"
    "help too) could not be written (the message says why), and then no file\n"
    "is written; 2 for a bad option, two outputs naming one file, or an input\n"
    "script that cannot be read or has a bad line.\n";

// Must agree with the default that the --help text gives for --ms, which is not built from this
// constant.
constexpr long long defaultMs = 10000;

// A whole decimal number in lo..hi, or false.
bool number(const char* s, long long lo, long long hi, long long& out)
{
    // Without this an empty string would count as 0: strtoll converts nothing and leaves end at s,
    // where *end is already the terminator.
    if (!*s)
        return false;
    // strtoll sets errno when it fails but does not clear it on success, so an old error would
    // make a good number look bad.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s, &end, 10);
    // errno catches a number too big for long long, and *end anything left over: "10ms" stops at
    // the 'm', and "abc" leaves end on the 'a'. Leading spaces and a plus sign pass, since strtoll
    // skips them. out is set only after all of these tests.
    if (errno || *end || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

// Returns the exit status 2 so that a case can report and leave in one statement. With --frames 0
// it says: --frames needs a number of frames from 1 to 4294967295, not '0'.
int badValue(const char* option, const char* needs, const char* value)
{
    shotSay(std::string(option) + " needs " + needs + ", not '" + value + "'");
    return 2;
}

// The help, on standard output; a help that could not be written is no help.
int help()
{
    std::printf(usage, vxd_shot.name);
    // printf may only fill a buffer, so a full disk or closed output can show first at the flush;
    // ferror also catches a write that failed before it.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        shotSay(std::string("cannot write the help: ") + std::strerror(errno));
        return 1;
    }
    return 0;
}

} // namespace

// Reads the options; returns -1 to go on, or the exit status.
int shotReadOptions(int argc, char** argv)
{
    // Set before the loop, so that --ms replaces it.
    vxd_shot.limitMs = defaultMs;
    // Options take effect in order and the first bad one ends the reading; of a number or path
    // given twice, the last one holds.
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const ShotOptionName* o = nullptr;
        const char* value = nullptr;
        for (const ShotOptionName& c : shotOptions) {
            std::size_t n = std::strlen(c.name);
            // The name must end where the argument does, or at an '=' if it takes a value. So
            // "--expect-gif" does not match "--expect": the character after the first 8 is '-'.
            // "--help=x" matches nothing. arg[n] is within the string, because its first n
            // characters have just compared equal.
            if (std::strncmp(arg, c.name, n) == 0 && (arg[n] == 0 || (c.value && arg[n] == '='))) {
                o = &c;
                // "--ms=500" gives "500"; "--ms 500" takes the next argument, and ++i keeps the
                // outer loop from reading it as an option. That argument is taken even if it
                // starts with a dash, which lets "--seed -5" work. As the last argument, "--ms"
                // leaves value null.
                if (c.value)
                    value = arg[n] == '=' ? arg + n + 1 : i + 1 < argc ? argv[++i] : nullptr;
                break;
            }
        }
        if (!o) {
            shotSay(std::string("unknown option '") + arg + "' (try --help)");
            return 2;
        }
        // Refuses both a missing value and an empty one, as in "--png=", so the cases below that
        // use value can rely on a non-empty string.
        if (o->value && (!value || !*value)) {
            shotSay(std::string(o->name) + " needs a value (try --help)");
            return 2;
        }
        long long v = 0;
        switch (o->option) {
        case optMs:
            if (!number(value, 0, 0xFFFFFFFFLL, v))
                return badValue(o->name, "a number of milliseconds from 0 to 4294967295", value);
            vxd_shot.limitMs = v;
            break;
        case optFrames:
            if (!number(value, 1, 0xFFFFFFFFLL, v))
                return badValue(o->name, "a number of frames from 1 to 4294967295", value);
            vxd_shot.limitFrames = v;
            break;
        case optSeed:
            // The range covers signed and unsigned 32-bit numbers alike.
            if (!number(value, -0x80000000LL, 0xFFFFFFFFLL, v))
                return badValue(o->name, "a 32-bit number", value);
            // Tells a seed of 0 that was asked for from no seed at all.
            vxd_shot.haveSeed = true;
            // Going through uint32_t keeps the low 32 bits, so -1 and 4294967295 give the same
            // seed.
            vxd_shot.seed = int(std::uint32_t(v));
            break;
        case optInput: {
            std::string why;
            // The script is loaded here, while the options are still being read, so a bad script
            // ends the run before any later option is looked at.
            if (int status = shotScriptLoad(value, why)) {
                shotSay(why);
                return status;
            }
            break;
        }
        // Only the pointer into argv is kept, and a path that is not null is what turns an output
        // on; shotOpenOutputs resolves and creates the files later.
        case optPng: vxd_shot.png.path = value; break;
        case optGif: vxd_shot.gif.path = value; break;
        case optRaw: vxd_shot.raw.path = value; break;
        case optWav: vxd_shot.wav.path = value; break;
        case optExpect: vxd_shot.expectPng = value; break;
        // This alone also makes the run record a GIF, kept in memory for the check, with no file
        // written for it.
        case optExpectGif: vxd_shot.expectGif = value; break;
        case optExpectOut: vxd_shot.expectOut = value; break;
        // Ends the reading at once: "--help --frames 0" shows the help, while "--frames 0 --help"
        // fails on the number first.
        case optHelp: return help();
        }
    }
    // Not 0, because that is the exit status after a help that was shown.
    return -1;
}
