// The headless driver's --input script, through the input probe
// (inputprobe.cpp): each event reaches the program at its virtual time, as
// the frames it shows prove, and bad scripts are refused with the line.
#include "shot.h"
#include "vexa.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

namespace {

using shot::Image;
using shot::Recording;

const std::string probe = INPUT_PROBE_SHOT;
constexpr std::uint32_t cyan = 0x00FFFF, yellow = 0xFFFF00, grey = 0x404040, white = 0xFFFFFF;

std::string testName()
{
    const auto* t = testing::UnitTest::GetInstance()->current_test_info();
    return std::string(t->test_suite_name()) + "." + t->name();
}

// Runs the probe on the script for ms of virtual time; its frames in rec.
shot::Run play(const std::string& script, int ms, Recording& rec)
{
    std::string dir = shot::freshDir(testName());
    { std::ofstream(dir + "/script.txt") << script; }
    shot::Run r = shot::run(probe, {"--input", dir + "/script.txt", "--ms", std::to_string(ms), "--raw",
                                    dir + "/frames.raw"});
    EXPECT_EQ(shot::readRaw(dir + "/frames.raw", rec), "") << r.err;
    return r;
}

// The frame shown at virtual time t: the last one stamped t or earlier.
const Image& at(const Recording& rec, std::uint32_t t)
{
    const Image* img = &rec.frames.front().image;
    for (const shot::Frame& f : rec.frames)
        if (f.time <= t)
            img = &f.image;
    return *img;
}

// "" when the text cell (column, line) shows character ch in the font, grey
// on black as the probe prints it, else the first pixel that differs.
std::string showsChar(const Image& img, int column, int line, int ch)
{
    for (int r = 0; r < 16; ++r)
        for (int b = 0; b < 8; ++b) {
            const int x = 8 * column + b, y = 16 * line + r;
            const std::uint32_t want = (hankaku[16 * ch + r] >> (7 - b)) & 1 ? 0xFFFFFF : 0;
            if (img.at(x, y) != want) {
                std::ostringstream why;
                why << "(" << x << ", " << y << ") is " << img.at(x, y) << " for character " << ch;
                return why.str();
            }
        }
    return "";
}

std::vector<std::uint32_t> times(const Recording& rec)
{
    std::vector<std::uint32_t> t;
    for (const shot::Frame& f : rec.frames)
        t.push_back(f.time);
    return t;
}

// Each event is seen at exactly its time: a frame stamped with it shows it,
// the frame before does not. Text in the font's codes, Enter as a new line,
// each Left press a line, a click a pixel.
TEST(ShotScript, EventsReachTheProgramAtTheirVirtualTimes)
{
    Recording rec;
    shot::Run r = play("# keys and a click\n"
                       "100 type hi\n"
                       "\n"
                       "250 key Enter\n"
                       "250 type \xC3\xA9!\n"
                       "400 key Left\n"
                       "400 key left\n"
                       "   # an indented comment\n"
                       "1000 click 5 150\n"
                       "1010 move 9 9\r\n"
                       "1205 key Up\n", // between two ticks: seen at the next
                       1500, rec);
    ASSERT_EQ(r.status, 0) << r.err;
    // The first paint, the squares after the first wait, then one frame per event.
    EXPECT_EQ(times(rec), (std::vector<std::uint32_t>{0, 10, 100, 250, 400, 1000, 1210}));
    const Image &f90 = at(rec, 90), &f100 = at(rec, 100), &f250 = at(rec, 250), &f400 = at(rec, 400),
                &f1000 = at(rec, 1000);
    EXPECT_NE(showsChar(f90, 0, 0, 'h'), "");
    EXPECT_EQ(showsChar(f100, 0, 0, 'h'), "");
    EXPECT_EQ(showsChar(f100, 1, 0, 'i'), "");
    EXPECT_EQ(showsChar(f250, 0, 1, 0x82), "") << "e acute after the new line";
    EXPECT_EQ(showsChar(f250, 1, 1, '!'), "");
    EXPECT_EQ(f250.at(0, 136), 0u);
    for (int x : {0, 2})
        for (int y : {136, 137}) // Left's row: 130 + 3 * (vx_keyLeft - 256)
            EXPECT_EQ(f400.at(x, y), cyan) << "the two Left presses at (" << x << ", " << y << ")";
    EXPECT_EQ(f400.at(5, 150), 0u);
    EXPECT_EQ(f1000.at(5, 150), white) << "a click between two frames is still seen, where it landed";
    EXPECT_EQ(at(rec, 1500).at(9, 9), 0u) << "moving without a button draws nothing";
    EXPECT_EQ(at(rec, 1210).at(0, 130), cyan) << "Up's first line";
}

// Held keys: down shows the square from its time to the up's; repeats while
// held are presses that type again; a button held draws every frame while
// dragged; the pointer leaving takes the buttons with it.
TEST(ShotScript, HeldKeysRepeatsAndDrags)
{
    Recording rec;
    shot::Run r = play("100 down X\n"
                       "200 down right\n"
                       "210 down Right\n"
                       "220 down RIGHT\n"
                       "300 up x\n"
                       "400 up Right\n"
                       "500 move 20 180\n"
                       "500 press right\n"
                       "520 move 21 180\n"
                       "540 move 22 181\n"
                       "540 leave\n",
                       700, rec);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(at(rec, 90).at(300, 4), grey);
    EXPECT_EQ(at(rec, 100).at(300, 4), yellow) << "x held";
    EXPECT_EQ(showsChar(at(rec, 100), 0, 0, 'X'), "") << "down types the character";
    EXPECT_EQ(at(rec, 290).at(300, 4), yellow);
    EXPECT_EQ(at(rec, 300).at(300, 4), grey) << "x released";
    EXPECT_EQ(at(rec, 390).at(310, 4), yellow) << "Right held through its repeats";
    EXPECT_EQ(at(rec, 400).at(310, 4), grey);
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(at(rec, 400).at(2 * n, 130 + 3 * 3), cyan) << "Right press " << n + 1;
    EXPECT_EQ(at(rec, 400).at(6, 130 + 3 * 3), 0u) << "only three presses";
    const Image& end = at(rec, 700);
    EXPECT_EQ(end.at(20, 180), 0xFF0000u);
    EXPECT_EQ(end.at(21, 180), 0xFF0000u);
    EXPECT_EQ(end.at(22, 181), 0u) << "left the window before the frame that would draw there";
}

// What the script probe read, frame by frame, while playing the script.
std::string reads(const std::string& script)
{
    std::string dir = shot::freshDir(testName());
    { std::ofstream(dir + "/script.txt") << script; }
    shot::Run r = shot::run(SCRIPT_PROBE, {"--input", dir + "/script.txt", "--ms", "1000"});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// Keys as a US keyboard types them: a character that needs Shift holds
// Shift and the key beneath it; the modifiers held decide what a key types;
// the wheel adds up within a frame; a press keeps its place when the pointer
// moves on in the same frame.
TEST(ShotScript, KeysModifiersTheWheelAndWherePressesHappened)
{
    struct Case {
        const char* what;
        std::string script, reads;
    } cases[] = {
        {"shifted characters", "100 type !A?\n200 down !\n300 up !\n",
         "100 keys=33,65,63 down=shift,1,a,/\n110 nothing\n200 keys=33 down=shift,1\n210 down=shift,1\n300 nothing\n"},
        {"Shift held by down stays held until its up", "100 down Shift\n100 down A\n200 up a\n300 up shift\n",
         "100 keys=65 down=shift,a\n110 down=shift,a\n200 down=shift\n300 nothing\n"},
        {"Ctrl, Alt and Shift held",
         "100 down Ctrl\n100 key c\n100 key 1\n100 key Left\n110 up Ctrl\n"
         "200 down Alt\n200 key a\n200 key Enter\n210 up alt\n300 down shift\n300 key 1\n300 key a\n310 up Shift\n",
         "100 keys=3,258 down=ctrl,1,c,left\n110 nothing\n200 down=alt,a\n210 nothing\n"
         "300 keys=33,65 down=shift,1,a\n310 nothing\n"},
        {"the wheel and a stroke within one frame",
         "100 move 10 10\n100 wheel 3\n100 wheel -1\n200 press left 10 20\n200 move 50 60\n200 release left 70 80\n"
         "300 leave\n",
         "100 wheel=2 pointer=10,10\n110 nothing\n200 buttons=1 at=10,20 pointer=70,80\n210 nothing\n"
         "300 pointer=-1,-1\n310 nothing\n"},
        {"beyond the image is outside the window: no position, no press, no wheel; a drag that began inside "
         "goes on beyond it until its release",
         "100 move 500 10\n110 press left\n120 wheel 2\n130 release left\n140 move 10 200\n"
         "200 move 10 10\n210 press left\n220 move -30 -20\n230 release left\n300 move 10 10\n",
         "200 pointer=10,10\n210 buttons=1 at=10,10\n220 buttons=1 at=10,10 pointer=-30,-20\n"
         "230 pointer=-1,-1\n240 nothing\n300 pointer=10,10\n310 nothing\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reads(c.script), c.reads) << c.what;
}

// A bad script ends the run before the program starts: status 2 and the line.
TEST(ShotScript, BadLinesAreRefusedWithTheirLineNumber)
{
    struct Case {
        std::string script, message;
    } cases[] = {
        {"10 type a\nsoon type b\n", ":2: 'soon' is not a time in ms"},
        {"-5 key a\n", ":1: '-5' is not a time in ms"},
        {"20 key a\n\n10 key b\n", ":3: time 10 is before the line above's 20"},
        {"10 jump\n", ":1: unknown command 'jump'"},
        {"10\n", ":1: a time with no command"},
        {"10 type\n", ":1: type needs the text to type"},
        {"10 type \xC3\n", ":1: the text to type is not valid UTF-8"},
        {"10 key Foo\n", ":1: key needs one key"},
        {"10 down\n", ":1: down needs one key"},
        {"10 key F13\n", "not 'F13'"},
        {"10 move 5\n", ":1: move needs X Y"},
        {"10 move 5 x\n", ":1: move needs X Y"},
        {"10 click 5 5 thumb\n", ":1: click needs X Y and may name a button"},
        {"10 move 1 1\n10 press 1\n", ":2: press needs a button"},
        {"10 press left\n", ":1: press with the pointer outside the window"},
        {"10 leave now\n", ":1: leave takes nothing more"},
        {"10 move 1 1\n10 wheel 0\n", ":2: wheel needs a number of steps"},
        {"10 move 1 1\n10 wheel up\n", ":2: wheel needs a number of steps"},
        {"10 wheel 1\n", ":1: wheel with the pointer outside the window"},
        {"10 press left 5\n", ":1: press needs a button: left, right or middle, and may give X Y"},
        {"10 key Shiftx\n", "not 'Shiftx'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::string dir = shot::freshDir(testName());
        const std::string file = dir + "/script.txt";
        { std::ofstream(file) << c.script; }
        shot::Run r = shot::run(probe, {"--input", file, "--png", dir + "/out.png"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind("inputprobe-shot: " + file + ":", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(std::ifstream(dir + "/out.png")) << "nothing runs after a bad script";
    }
    shot::Run r = shot::run(probe, {"--input", "/nonexistent/script"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot read the input script /nonexistent/script: No such file"), std::string::npos)
        << r.err;
}

// The script's format is stated once, in docs/headless.md: the commands its
// table gives are the ones the driver knows (which an unknown command's
// message lists) and the ones its --help gives, with the same arguments.
TEST(ShotScript, DocHelpAndReaderHaveTheSameCommands)
{
    std::ifstream f(HEADLESS_DOC);
    ASSERT_TRUE(f) << HEADLESS_DOC;
    std::vector<std::string> usages; // "press B [X Y]", as the table's first column writes them
    std::set<std::string> doc;
    bool inScripts = false;
    const std::regex usage("`([a-z]+)( [^`]*)?`");
    for (std::string line; std::getline(f, line);) {
        if (line.rfind("## ", 0) == 0)
            inScripts = line == "## Input scripts";
        if (!inScripts || line.rfind("| `", 0) != 0)
            continue;
        const std::string first = line.substr(0, line.find(" |", 2));
        for (std::sregex_iterator m(first.begin(), first.end(), usage), end; m != end; ++m) {
            usages.push_back(m->str().substr(1, m->length() - 2));
            doc.insert((*m)[1].str());
        }
    }
    ASSERT_FALSE(doc.empty()) << "no table of commands under \"## Input scripts\"";

    std::string dir = shot::freshDir(testName());
    { std::ofstream(dir + "/script.txt") << "10 nosuchcommand\n"; }
    shot::Run r = shot::run(probe, {"--input", dir + "/script.txt"});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.err, m, std::regex("unknown command 'nosuchcommand' \\(([a-z, ]+)\\)"))) << r.err;
    std::set<std::string> reader;
    std::istringstream names(m[1].str());
    for (std::string n; std::getline(names, n, ',');)
        reader.insert(n.substr(n.find_first_not_of(' ')));
    EXPECT_EQ(reader, doc) << "the commands the reader knows and those of docs/headless.md";

    // --help folds its lines: read as one, in single spaces.
    shot::Run help = shot::run(probe, {"--help"});
    const std::string text = std::regex_replace(help.out, std::regex("\\s+"), " ");
    for (const std::string& u : usages)
        EXPECT_NE(text.find(u), std::string::npos) << "--help does not give '" << u << "'";
}

} // namespace
