// vexa: a small graphics-and-text library for short procedural programs.
//
// A program defines vxMain() and calls the plain functions below. Everything
// draws into one 32-bit image in memory (colour words 0x00RRGGBB, pixel (x, y)
// at vram[x + y * xsiz]); nothing is shown until the program waits or flushes.
// A driver shows the image, delivers the 10 ms ticks of the clock and ends the
// program when its window is closed.
//
// The default window: every call marked [opens] below first opens a 640x400
// window when none is open yet (the text calls when they print something,
// the shapes when they have a pixel to plot). No other call ever opens one.
#pragma once

// ===========================================================================
// For programs: everything a program calls (docs/cheatsheet.md lists it on
// one page). The part for drivers is at the end.
// ===========================================================================

// ---------------------------------------------------------------------------
// The program's entry point: defined by every program, called once with no
// window open. When it returns the program ends. When the window is closed
// during a wait (or memory runs out in openWin) the program ends at once by a
// jump back to the driver, without returning: everything the library holds
// is released, but no destructor of the program's locals runs, so keep
// objects that need one (a std::string, a std::vector) out of the frames
// that are live across a wait, or in static storage.
void vxMain();

// ---------------------------------------------------------------------------
// Window, clock, pacing.

// Opens the window with a drawing area of w x h pixels and clears it as cls
// does: glyph 32 in every cell, in col and bcol (blank in the font, so the
// background colour, unless the program installed a glyph 32 of its own).
// Only the first call that succeeds has an effect. Refused
// silently (no window) when w < 160, h < 1, or w * h exceeds the largest int,
// so that every pixel index fits an int, or when the image's 4 * w * h bytes
// exceed the largest size_t, so that no byte count wraps (in a 32-bit build:
// w * h of 2^30 or more, such as 32768 x 32768).
void openWin(int w, int h);
// [opens] The pixel image itself; writes through it skip clipping and the mode.
// The pointer stays the same until the program ends.
int* getGrpB();
// The clock in ms. It advances only while the program waits, 10 per tick.
int vx_clock();
// Marks the rectangle of w x h pixels at (x, y) for repainting at the next wait.
void flshWin(int w, int h, int x, int y);
// flshWin of the whole image, then waitNF(ms).
void wait(int ms);
// Fixed-rate wait: returns once the clock is ms past the previous reference,
// which then advances by exactly ms; so a loop of waitNF(50) runs at 20 per
// second however long each frame took to draw. It shows nothing by itself:
// only what flshWin (or wait) marked is repainted, so a loop of waitNF alone
// leaves the window as it was; use wait, or flshWin before waitNF. Special values:
//   -1  wait until the window is closed; never returns.
//   -2  reset the reference to the present clock; returns at once.
//   other negatives return at once, without pumping, and move the reference
//       back by -ms, but never further than INT_MAX ms behind the clock.
// With no window open there is no clock to wait on: a wait that would have to
// pump returns at once (leaving the reference as it was), and -1 ends the
// program.
void waitNF(int ms);
// A random integer in 0 .. n-1 (for negative n, 0 .. -n-1, as % gives).
// n up to 4096 takes one 15-bit draw, larger n two. rnd(0) returns 0.
int rnd(int n);

// ---------------------------------------------------------------------------
// The window's size and title, and the random numbers' seed.

// The width and height of the image in pixels, the window's drawing area
// (640 x 400 after the default window); 0 while no window is open. They
// open no window.
int winW();
int winH();
// Titles the window (in a web build, the page) with text, UTF-8, cut to 31
// bytes and never inside a character, as the program's name is; called
// before the window opens, the title it opens with. Null or "" gives the
// window the program's name again. Messages still name the program.
void setTitle(const char* text);
// Seeds rnd, as NAME-shot --seed N does: after seedRnd(n) the numbers are
// the same on every run of the program (of one build: the generator is the
// C library's, so another platform's numbers differ).
void seedRnd(int seed);
// Saves the image, as the program drew it, as an 8-bit RGB PNG at path
// (relative: from the current directory): 1 when it was written; else 0 and
// a line on standard error that says why (no window is open, or the file
// could not be written). On Linux the file appears whole or not at all (it
// is written beside its place and renamed there, a symbolic link followed,
// a device or FIFO written through, never replaced), on Windows likewise
// by a rename; in a web page it is offered as a download of that name.
// Opens no window.
int savePng(const char* path);

// ---------------------------------------------------------------------------
// Pixels and colours. Positions outside the image are dropped; reads there give -1.

// [opens] Plots colour word c at (x, y) in the current draw mode.
// Inline: its common path is at the end of this header.
inline void setPix(int x, int y, int c);
// [opens] The colour word at (x, y), or -1 outside the image.
int getPix(int x, int y);
// Draw mode: m with bit 2 set selects mode m & 7: 4 store, 5 AND, 6 OR, 7 XOR.
// m with bit 4 set also stores m & 0x18 in the spare setting. Other m: no change.
void setMode(int m);
// The four draw modes by name; the numbers themselves work just the same.
constexpr int vx_store = 4; // the pixel becomes the colour
constexpr int vx_and = 5;   // pixel & colour
constexpr int vx_or = 6;    // pixel | colour
constexpr int vx_xor = 7;   // pixel ^ colour: drawing twice restores the pixel
// Foreground colour word, used by shapes and as text ink.
void setCol(int c);
// Background colour word, used as text paper and by cls.
void setBCol(int c);
// (r << 16) | (g << 8) | b, unmasked: rgb(255, 0, 0) is red.
inline int rgb(int r, int g, int b)
{
    return (r << 16) | (g << 8) | b;
}
// Foreground and background from the 16-colour palette: 0 black, 1 blue,
// 2 green, 3 cyan, 4 red, 5 magenta, 6 yellow, 7 white at full strength,
// 8 dark grey, 9-15 the same at half strength (15 mid grey). Indices outside
// 0-15 leave that colour unchanged.
void color(int fg, int bg);

// ---------------------------------------------------------------------------
// Shapes, in the foreground colour and the current draw mode. Any int
// coordinates and sizes are safe: the parts outside the image are dropped.

// [opens] Fills the w x h rectangle whose top-left pixel is (x, y). Nothing
// if w or h <= 0, and then no window is opened either.
void fillRect(int w, int h, int x, int y);
// [opens] The rectangle's outline, each pixel plotted once. Nothing if w or
// h <= 0, and then no window is opened either.
void drawRect(int w, int h, int x, int y);
// [opens] A line from (x0, y0) towards (x1, y1), one point per step of the
// longer axis, in 10-bit fixed point; each pixel plotted once. Endpoints whose
// fixed-point form (coordinate * 1024) would not fit 32 bits are computed in
// 64 bits, which gives the same points wherever 32 bits suffice.
void drawLine(int x0, int y0, int x1, int y1);
// The circles and ellipses below share one rule. The filled ellipse of
// centre (x, y) and radii rx, ry is every pixel (x + dx, y + dy) for which,
// with A = 2 rx + 1 and B = 2 ry + 1,
//     (2 dx B)^2 + (2 dy A)^2 <= (A B)^2
// holds exactly (the ellipse through the outer edges of the pixels at the
// ends of its axes). For a circle, rx = ry = r, that is dx^2 + dy^2 <= r^2 + r.
// The outline is the pixels of the filled shape with a 4-neighbour outside it;
// it is 8-connected, and the filled shape is the outline and what it
// encloses. Radius 0 is the centre pixel, a zero radius of an ellipse a line;
// a negative radius draws nothing and opens no window. Each pixel is plotted
// once, so drawing twice in XOR restores the image.
// [opens] The outline of the circle of radius r at (x, y).
void drawCircle(int x, int y, int r);
// [opens] The filled circle of radius r at (x, y).
void fillCircle(int x, int y, int r);
// [opens] The outline of the ellipse of radii rx (across) and ry (down).
void drawEllipse(int x, int y, int rx, int ry);
// [opens] The filled ellipse of radii rx and ry.
void fillEllipse(int x, int y, int rx, int ry);
// [opens] Flood fill: the pixels that have the colour of (x, y) and are
// 4-connected to it (through edges, not corners) take the foreground colour
// in the draw mode, each once; the region is decided before any pixel
// changes. A point outside the image does nothing.
void paint(int x, int y);

// ---------------------------------------------------------------------------
// Blocks of pixels, for sprites. A block is w x h colour words, row by row
// (word i + j * w is pixel (x + i, y + j)), in memory of the program's. Nothing
// happens when w or h <= 0 or buf is null, and then no window is opened.

// [opens] Copies the w x h rectangle at (x, y) into buf; pixels outside the
// image read as -1, as getPix gives them.
void getBlock(int w, int h, int x, int y, int* buf);
// [opens] Draws buf at (x, y) in the current draw mode, each word as setPix
// would plot it; the parts outside the image are dropped.
void putBlock(int w, int h, int x, int y, const int* buf);
// [opens] putBlock, skipping the words equal to key (a transparent colour:
// vx_transparent for images from loadImage, which is also how getBlock reads
// the pixels outside the image).
void putBlockKey(int w, int h, int x, int y, const int* buf, int key);

// ---------------------------------------------------------------------------
// Images from files.

// The word loadImage gives a transparent pixel (alpha below one half): no
// colour word 0x00RRGGBB is -1.
constexpr int vx_transparent = -1;
// The largest image loadImage accepts: at most vx_imageMaxSide pixels wide and
// high, and vx_imageMaxPixels pixels in all (64 MB of colour words).
constexpr int vx_imageMaxSide = 16384;
constexpr int vx_imageMaxPixels = 1 << 24;
// Loads a PNG (every colour type and bit depth, palette transparency,
// interlaced), a GIF (its first frame) or a BMP file as *w x *h colour words
// 0x00RRGGBB row by row, for putBlock: samples of fewer than 8 bits scaled to
// 0-255, 16-bit ones by their high byte; a pixel whose alpha is below one
// half (0-127 of 255) is vx_transparent. Free the words with std::free.
// A palette index beyond a PNG's or BMP's palette reads as black (0), as
// libpng reads it; a 32-bit BMP without bit fields has no alpha (its fourth
// byte is unused); the pixels around a GIF's first frame are the file's
// background colour, or transparent when that is entry 0 or there is none.
// A PNG whose CRCs or Adler-32 do not match is corrupt.
// A relative path is found from the current directory, then beside the
// program's source for a program that vexa-run (tools/run) built (it sets
// VEXA_SOURCE_DIR), then beside the program's own file (where a CMake build
// copies its ASSETS); a web page has the files given to vexa_add_program as
// ASSETS, by file name. On failure: null, *w and *h 0, and one line on
// standard error that says why (no such file, not an image, corrupt, too
// large with the limit), control bytes and bytes that are not UTF-8 in it
// shown as \xNN; a file larger than 256 MB is refused by its size,
// unread. Opens no window. Needs the vexa::image target, which
// vexa_add_program links.
int* loadImage(const char* path, int* w, int* h);

// ---------------------------------------------------------------------------
// Text. The image is a grid of 8x8 cells; a character is a glyph drawn in two
// cells, one above the other, ink in the foreground and paper in the
// background colour, whatever the draw mode.

// Draws glyph-store entry index into cell (column, row) and records it in the
// cell grid; cells outside the grid are ignored. An index with no glyph (512
// and above, or negative) draws the cell blank in bg.
void vx_putchar8b(int column, int row, int index, int fg, int bg);
// [opens] Clears every cell to the background colour; the cursor stays put.
// It draws glyph 32, blank in the font, into every cell as vx_putchar8b(column,
// row, 32, col, bcol) would, so a pattern a program installs for glyph 32
// (fptn[32]) fills the cleared image, and the new window's, in col and bcol.
void cls();
// [opens] Prints character ch at the cursor: 13 returns the carriage, 10 starts
// a new line, 9 draws blanks up to the next multiple of tabsiz columns (at
// least one; a tabsiz below 1 counts as 1). The cursor wraps before a
// character that would land in the last column. Codes outside 0-255 print the
// glyph of their low byte, so a negative char prints its byte.
void vx_putc(int ch);
// [opens] Prints a NUL-terminated string (bytes 0x80-0xFF draw the upper font
// half). An empty string prints nothing and opens no window.
void vx_puts(const char* s);
// [opens] vx_puts, then a line feed.
void vx_puts1(const char* s);
// [opens] Formats as printf does, at most 65534 characters, and prints up to
// the first NUL. Output that is empty opens no window.
void vx_printf(const char* fmt, ...);
// [opens] Formats as vx_printf does and draws the text with its top-left
// pixel at (x, y): only the ink of each 8x16 glyph of the built-in font, in
// the foreground colour and the draw mode, the paper left as it is, clipped.
// Each character advances 8 pixels; 10 starts a new line 16 pixels down at x,
// 9 advances to the next multiple of tabsiz characters from x, 13 is
// skipped (nothing is drawn over twice). The cursor and the cell grid stay
// as they are. Output that is empty opens no window.
void drawText(int x, int y, const char* fmt, ...);
// [opens] Moves the cursor to column x of text line y (line y is cell rows
// 2y and 2y + 1). Accepts 0 <= x < cxsiz and 0 <= y <= cysiz, else no change.
void locate(int x, int y);
// The scroll hook, called when the cursor reaches the last line; text never scrolls.
void vx_scroll16();

// ---------------------------------------------------------------------------
// Number input, from standard input (not from the window, whose keys are
// read with inkey below; nothing is echoed).

// scanf on standard input: the number of items assigned, or EOF.
int vx_scanf(const char* fmt, ...);
// [opens] Prints the prompt (a printf format) at the cursor and reads an int;
// 0 when no number could be read. So that the prompt is seen, a prompt with
// a window open first shows the whole image, as wait(0) and one pump would:
// the window is repainted and the clock may advance by one tick. While the
// read waits for standard input, the desktop drivers (X11, Windows) keep the
// window alive: it repaints what is uncovered and a close ends the program
// at once; the web page shows the image and its Stop ends the program. The
// read is the same either way.
int inptInt(const char* fmt, ...);
// [opens] Prints the prompt and reads a double, as inptInt does; 0.0 when no
// number could be read.
double inptFlot(const char* fmt, ...);
// [opens] The earlier name of inptFlot.
double inptFloat(const char* fmt, ...);

// ---------------------------------------------------------------------------
// Keys and the mouse in the window. Everything here changes only while the
// program waits (wait, waitNF), so the reads of one frame agree with each
// other; with no window open nothing ever arrives. A program that never calls
// these sees the library exactly as without them.

// Key codes above 255: keys that type no character.
constexpr int vx_keyUp = 256, vx_keyDown = 257, vx_keyLeft = 258, vx_keyRight = 259;
constexpr int vx_keyHome = 260, vx_keyEnd = 261, vx_keyPgUp = 262, vx_keyPgDn = 263;
constexpr int vx_keyIns = 264, vx_keyDel = 265;
constexpr int vx_keyF1 = 266; // F1 to F12 are vx_keyF1 + 0 .. vx_keyF1 + 11
// The modifier keys, either side, for keyDown only: they type nothing and
// never come from inkey.
constexpr int vx_keyShift = 278, vx_keyCtrl = 279, vx_keyAlt = 280;
// The length of the queue of typed keys.
constexpr int vx_keyQueue = 64;

// The next key typed into the window, or 0 when none is waiting. Never
// blocks. A character comes as its code in the font, so that vx_putc prints
// it (a typed character the font lacks is dropped); 13 Enter, 8 Backspace,
// 9 Tab, 27 Escape, control characters (Ctrl with a letter) as 1-26; the
// other keys as the codes above 255. A held key's repeats come as repeated
// codes. Up to vx_keyQueue codes wait; when the queue is full, later keys are
// dropped and the oldest kept.
// Ctrl and Alt, the same on every driver: Ctrl with a letter types its
// control character (Ctrl+A is 1 ... Ctrl+Z is 26); Ctrl with any other key,
// and Alt with any key, types nothing. keyDown reports the keys all the same.
int inkey();
// 1 while the key is held down, else 0. Keys are named by the character they
// type without Shift (a letter by either case: keyDown('a') == keyDown('A')),
// or by 13, 8, 9, 27, 32 and the codes above 255. A key that went down since
// the last keyDown of that key reports 1 once, even when it is up again.
int keyDown(int code);
// The pointer's position over the window in image pixels, or -1 when it is
// not over the window (before it first came, after it left). It may lie
// outside the image: over the grey beyond the image of a window made larger
// than it, or dragged beyond the window while a button is held. Over the
// border around an image a desktop driver shows enlarged (VEXA_SCALE, F11)
// it is -1.
int mouseX();
int mouseY();
// The buttons held: 1 left, 2 right, 4 middle, added. A button that went down
// since the last mouseB reports its bit once, even when it is up again, so
// that a click between two frames is never missed.
int mouseB();
// The wheel steps turned since the last call: positive away from the user,
// negative towards, 0 when none; at most 1,000,000 either way (more steps
// between two calls are not counted).
int mouseW();
// Where button b (1 left, 2 right, 4 middle) last went down, in image pixels
// as mouseX and mouseY give them, even when the pointer moved on before the
// frame ended; -1 before its first press. Read it when mouseB reports the
// button, so that a stroke starts where the button went down.
int mouseBX(int b);
int mouseBY(int b);

// ---------------------------------------------------------------------------
// Sound. Tones go into a queue and play one after another while the program
// goes on: these calls return at once. A program that never calls them opens
// no audio device. Where there is no device, or it fails, the program runs
// on in silence (one line on standard error says so).
//
// The sound, exactly: mono, vx_soundRate samples a second, 16-bit. A tone of
// f Hz for ms milliseconds is n = ms * 44100 / 1000 samples (integer
// division); its sample k, for k = 0 .. n - 1, is
//     sign * 8000 * min(k + 1, n - k, 88) / 88   (integer division, toward 0)
// where sign is +1 when (2 * f * k) / 44100 (integer division) is even, else
// -1: a square wave at full level 8000, its phase running on through the
// whole tone, faded in over its first 2 ms (88 samples) and out over its
// last so that tones do not click. A rest, or a frequency outside 1 .. 22050,
// is n samples of 0. Between and after tones the output is 0.
//
// The drivers feed the device from a thread of their own, in periods of 5 ms,
// so sound plays on while the program draws: on Linux through ALSA's default
// device with 20 ms held ahead, on Windows through the wave output with 40 ms,
// on the web through the page's audio about a second ahead (it starts at the
// first click or key where the browser holds audio back), and headless into
// --wav on the virtual clock, sample for sample the same on every run.

constexpr int vx_soundRate = 44100;
// Queues a tone of freq Hz for ms milliseconds (freq 0: a rest). Nothing for
// ms <= 0. The queue holds vx_soundQueue tones; further ones are dropped. A
// tone is at most 2^31 - 1 samples (13 h 31 min): ms beyond 48,695,774 is
// cut to that.
void sound(int freq, int ms);
constexpr int vx_soundQueue = 4096;
// A short beep: sound(800, 250).
void beep();
// Queues a tune in the music macro language, case and spaces ignored (inside
// numbers too: "T1 50" is T150; leading zeros count for nothing):
//   A to G      a note of the current octave; then # or + sharp, - flat, an
//               optional length (1 whole, 2 half, 4 quarter ... 64) and dots
//               (each adds half of what was last added: C4. is 3/8)
//   N n         note number n, 0 to 84 (0 a rest; 1 is C of octave 0, 13 C
//               of octave 1 ...), in the default length, dots allowed
//   O n         octave 0 to 6 (middle C starts octave 4);  < and > one down,
//               up, staying at 0 and 6
//   L n         the default length, 1 to 64
//   T n         tempo, 32 to 255 quarter notes a minute
//   P n, R n    a pause of length n (or the default length), dots allowed
//   MN ML MS    normal (sound 7/8 of each note, then silence), legato (all
//               of it), staccato (3/4);  MF MB are accepted and change nothing
// Defaults for each call: O4, L4, T120, MN. A note of length l lasts
// d = 240000 / (T * l) ms (integer division); each dot adds half of what was
// last added, in integer division (d / 2, then d / 4 ...); the sounding part is
// that times 7/8 (MN), 1 (ML) or 3/4 (MS), integer division, the rest a
// rest. Its frequency is 440 * 2^((12 * octave + semitone - 57) / 12) Hz
// rounded to the nearest whole Hz (semitone 0 for C ... 11 for B, sharps and
// flats moving one, across octaves too): A of octave 4 is 440 Hz. A tune
// with an error (an unknown command, a number out of range or missing) plays
// up to it, then stops, and standard error says where, once for that tune.
void play(const char* tune);
// The milliseconds of sound still to be heard: the queue and what the
// device holds. 0 when all is quiet; so `while (soundLeft() > 0) wait(10);`
// waits for a tune to end.
int soundLeft();
// Stops all sound at once and empties the queue.
void soundStop();

// ===========================================================================
// For drivers only. Programs need nothing below this line: it is the
// library's state, its start-up and teardown, and the vxd_* operations
// through which it reaches the platform.
// ===========================================================================

// ---------------------------------------------------------------------------
// Library state. One record, zero before vx_init. Drivers read xsiz, ysiz and
// vram and add 10 to clk for each tick they deliver.
struct VxWork {
    int xsiz;            // image width in pixels; 0 while no window is open
    int ysiz;            // image height in pixels
    int cxsiz;           // cell-grid columns, (xsiz + 7) / 8
    int cysiz;           // cell-grid rows, (ysiz + 7) / 8
    int cx;              // text cursor column, in cells
    int cy;              // text cursor cell row; a text line is two cell rows
    int col;             // foreground colour word
    int bcol;            // background colour word
    int tabsiz;          // tab interval in columns; below 1 counts as 1
    int clk;             // clock in ms: ticks delivered so far, times 10
    int clk0;            // reference time of the fixed-rate wait
    int mod;             // draw-mode word: bits 0-2 the mode, bits 3-4 a spare setting
    int* vram;           // the pixel image, xsiz * ysiz colour words
    int* cbuf;           // the cell grid: last glyph index drawn in each cell
    unsigned char* ftyp; // glyph store flags: 1 where fptn holds a pattern
    const unsigned char** fptn; // glyph store: 8-byte 8x8 patterns, or null
    int* cbuf1;          // spare grid, allocated with the window
    int* cbuf2;          // second spare grid
};
extern VxWork vx_work;

// Number of entries of the glyph store (ftyp, fptn). Indices 0-255 are the
// upper halves of the font's characters, 256-511 their lower halves.
constexpr int vx_glyphs = 0x40000;

// The built-in font: 256 glyphs of 8x16 pixels, 16 bytes each, row 0 first,
// bit 7 the leftmost pixel.
extern const unsigned char hankaku[4096];

// ---------------------------------------------------------------------------
// Lifecycle (called by the driver's entry point, not by programs).

// Starts the library: glyph store, clock 0, grey on black, store mode, seed.
void vx_init();
// Releases every buffer the library holds; safe to call twice.
void vx_exit();

// ---------------------------------------------------------------------------
// The driver interface: the library's only way to the platform, and the one
// statement of what every driver does (drivers/template/drvtemplate.cpp is
// the outline of a port; each driver's opening comment says how it meets
// this). A driver defines the vxd_* operations below and the process's entry
// point, which
//   - records its jump point first and only then calls vx_init(), which ends
//     the program through vxd_exit when it cannot allocate its glyph store;
//   - calls vxMain(); when vxMain returns, or vxd_exit jumps back, calls
//     vx_exit() (again, on the jump path: it finds nothing left) and ends
//     the process: exit status 0 when the program returned, its window was
//     closed or it waited for ever with no window, 1 with a message on
//     standard error when the window could not be shown or the library
//     ended the program with a reason (vx_exitReason: memory ran out);
// and its window
//   - is titled by vx_title from the program's path (the Windows driver: the
//     first word of its command line, as the platform gives it);
//   - shows the whole image as soon as vxd_openWin returns (the first paint),
//     and afterwards only what vxd_flshWin marked or the platform asks for;
//   - delivers at most one 10 ms tick per vxd_waitNF, adding 10 to clk in
//     wrapping 32-bit arithmetic, however long the program drew meanwhile,
//     and returns from the pump that delivered it; with no window, none.

// Shows a window whose drawing area displays the image and starts the 10 ms
// tick. (The user, never the program, chooses how large: a desktop window
// opens at the zoom VEXA_SCALE asks for, N from 1 to 16, or auto, the
// largest whole zoom within about three quarters of the screen's work area,
// at least 1. auto is the default, with no VEXA_SCALE or an empty one; a
// value that is neither is said on standard error and taken as auto; no N
// makes a window larger than the work area, it is cut to the largest zoom
// that fits. At any size of the window the image is shown crisply at the
// largest whole zoom that fits, centred on grey; F11 toggles fullscreen, the
// largest whole zoom centred on black, and the program still sees the key.
// The pointer is reported in image pixels, -1 over the border, but during a
// drag that began over the image. F12, or VEXA_RECORD=FILE.gif from the
// start, records what the window shows to a GIF, a frame per paint; a
// recording that fails is said and makes the exit status 1.)
// The image is on screen when it returns (a driver waits, for a bounded
// time, for a window manager that maps the window late), so that a program
// that blocks at once, in a prompt, is seen. Nonzero on success; the library
// does not examine it. A driver whose window cannot be shown at all says why
// and ends the program with status 1.
int vxd_openWin(int w, int h);
// Marks a rectangle for repainting during a later vxd_waitNF.
void vxd_flshWin(int w, int h, int x, int y);
// One pump: handles every pending event (repaints, ticks that add 10 to clk,
// the user's actions) and then sleeps briefly; goes on to vxd_exit when the
// window has been closed.
void vxd_waitNF();
// Says vx_exitReason() after the program's name on standard error, when
// there is one (the exit status is then 1), releases everything through
// vx_exit and jumps back to the entry point.
[[noreturn]] void vxd_exit();
// A seed for the random generator that changes from run to run.
int vxd_getSeed();
// The title the program asked for (setTitle): at most 31 bytes of UTF-8,
// whole characters; "" for the program's name again. The driver titles its
// window with it at once, or as the window opens when none is open yet.
void vxd_setTitle(const char* title);
// Writes the image (a window is open) as a PNG at path, as savePng says: 1,
// or 0 with a line on standard error. drivers/common/pngencode.h encodes it.
int vxd_savePng(const char* path);

// For a driver's vxd_exit: why the library itself is ending the program, as
// the words a driver prints after the program's name ("out of memory for the
// font", "out of memory for the window"), or null when nothing went wrong
// (the program waits for ever with no window, or the driver itself called
// vxd_exit). Cleared by vx_init; the library's own calls of vxd_exit are its
// only setters, so a driver never guesses the cause (from errno, say).
const char* vx_exitReason();
// Called by inptInt and inptFlot after the prompt is shown, just before they
// read standard input: a driver whose window would otherwise go dead during
// the read keeps it alive (repainted when uncovered; a close ends the program
// through vxd_exit) until standard input has something to read or is at its
// end, and then returns without reading anything. A driver that needs
// nothing of the kind returns at once.
void vxd_waitStdin();

// For a driver's pump: 1 while the program waits in waitNF(-1) (or wait(-1)),
// a wait that only a closed window ends, so that the pump may sleep until an
// event comes without delivering ticks nobody can see; else 0.
int vx_waitsForever();

// For a driver whose display reads pixels straight from memory of its own (a
// shared memory segment), so that painting copies nothing: called from
// vxd_openWin, when the image is allocated and painted, with room for
// xsiz * ysiz colour words at pixels, int-aligned. The library copies the
// image there, frees its own buffer and uses pixels as vram from then on
// (getGrpB returns it). vx_exit then only nulls vram, and the driver
// releases the memory itself, after vx_exit, on every exit path. A driver
// that never calls it leaves the image to the library as usual.
void vx_lendImage(int* pixels);

// The title of a window named after the program file at path, as the X11,
// web and headless drivers title theirs: the file name after the last '/',
// cut to 31 bytes, never inside a UTF-8 character (a title is text). title
// has room for 32 bytes.
void vx_title(const char* path, char* title);

// What a driver's pump reports of keys and the mouse, for inkey, keyDown,
// mouseX, mouseY and mouseB. Drivers call these as they handle their
// window's events, which they do in vxd_waitNF (and in vxd_openWin).

// A character typed, as a Unicode code point (13, 8, 9, 27 and control
// characters as they are); queued as its font code, or dropped when the
// font has none.
void vx_keyChar(int ucs);
// A key went down, or repeated while held, named as keyDown names it; a key
// above 255 (which types no character) is queued too.
void vx_keyPress(int key);
// A key went up. A repeat is no release.
void vx_keyRelease(int key);
// Every key is up: the window lost the keyboard.
void vx_keysUp();
// The pointer at (x, y) in image pixels with these buttons held (1 left,
// 2 right, 4 middle); (-1, -1) when it left the window. A driver reports a
// press at the place it happened, before any later move, so that mouseBX
// and mouseBY give where each press was.
void vx_pointer(int x, int y, int buttons);
// The wheel turned by steps notches: positive away from the user.
void vx_wheel(int steps);

// ---------------------------------------------------------------------------
// Sound, for drivers. The library keeps the queue of tones and makes every
// sample; a driver only plays them, from a thread or callback of its own
// (vx_soundTake may be called on any one thread besides the program's), or
// from its pump where the device's clock is the pump's (the headless driver).

// Called at the program's first sound call: opens the audio device. 1 when
// the driver will play; 0 when it cannot (it says why on standard error),
// and the library then drops every tone as it comes.
int vxd_soundOpen();
// Called after tones were queued, for a driver that hands samples to its
// device ahead of time when told; others ignore it.
void vxd_soundMore();
// The samples the driver has taken but its device has not played yet.
int vxd_soundHeld();
// Takes up to n samples of the queued sound into out, in order, and returns
// how many it took (fewer when the queue runs dry: the driver plays silence
// for the rest). Safe on the driver's own audio thread.
int vx_soundTake(short* out, int n);

// ===========================================================================
// The common path of setPix, inline in the program's own code so that a
// program's loop of plots makes no call per pixel, with or without link-time
// optimisation. It reads the library state, so it follows the record.
// ===========================================================================

// The rest of setPix, in the library: a position outside the image, the
// default window, and the draw modes other than store.
void vx_setPixRest(int x, int y, int c);

inline void setPix(int x, int y, int c)
{
    // One test of all three conditions, & rather than &&: one branch, and
    // nothing that waits on the one before. Inside the image rules out no window.
    const int xsiz = vx_work.xsiz;
    if ((unsigned(x) < unsigned(xsiz)) & (unsigned(y) < unsigned(vx_work.ysiz)) & ((vx_work.mod & 7) == vx_store))
        [[likely]]
        vx_work.vram[unsigned(y) * unsigned(xsiz) + unsigned(x)] = c;
    else
        vx_setPixRest(x, y, c);
}
