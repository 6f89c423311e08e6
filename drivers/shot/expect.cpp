// The checks of a headless run against expected results (expect.h). The PNG
// is read through libpng, as the driver writes its own; the GIFs, expected
// and made, are both decoded by stb_image (Debian's libstb-dev, GIF only
// here), so that two files that show the same frames for the same times
// agree whatever their encoders chose.
#include "expect.h"

#include <png.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(VEXA_SHOT_GIF_CHECK)
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_FAILURE_STRINGS
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image.h>
#pragma GCC diagnostic pop
#endif

namespace {

// The mask drops the top byte, so six digits suffice: 0x00012A prints as "0x00012A".
std::string hex(std::uint32_t c)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%06X", unsigned(c & 0xFFFFFF));
    return b;
}

std::string size(int w, int h)
{
    return std::to_string(w) + "x" + std::to_string(h);
}

// The colour at (x, y), or -1 outside the picture.
long long at(const ShotPicture& p, int x, int y)
{
    // Only the upper bounds are tested, so callers count x and y up from 0. The mask keeps a real
    // colour at 0 or above in the wider type, which leaves -1 free to mean outside.
    return x < p.w && y < p.h ? (long long)(p.px[std::size_t(y) * std::size_t(p.w) + std::size_t(x)] & 0xFFFFFF) : -1;
}

// How got and want differ in their pixels, as "N pixels, the first at (x, y):
// C, expected C", or "" when they agree; the diff picture is made then.
std::string pixelDifference(const ShotPicture& got, const ShotPicture& want, ShotPicture* diff)
{
    // The larger width and height are walked, so that pixels only one picture has are compared
    // too, -1 against a colour, and count as differing.
    const int w = std::max(got.w, want.w), h = std::max(got.h, want.h);
    long long count = 0;
    std::string first;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const long long g = at(got, x, y), e = at(want, x, y);
            if (g == e)
                continue;
            // Rows go from the top and each from the left, so "first" is the topmost differing
            // pixel, leftmost in its row. Later ones only raise the count.
            if (count++ == 0) {
                // Appended piece by piece: GCC 12 warns, wrongly, of a
                // "literal" + std::string&& at -O2.
                first = std::string("(");
                first.append(std::to_string(x)).append(", ").append(std::to_string(y)).append("): ");
                first.append(g < 0 ? std::string("outside") : hex(std::uint32_t(g))).append(", expected ");
                first.append(e < 0 ? std::string("outside") : hex(std::uint32_t(e)));
            }
        }
    if (count == 0)
        return "";
    if (diff)
        *diff = shotDiffPicture(got, want);
    // The total is that of the covering area, widened before the multiplication so that it does
    // not overflow int. One bad pixel in 4 x 2 reads "1 pixel of 8, the first at (3, 1): 0x000000,
    // expected 0xFFFFFF".
    return std::to_string(count) + (count == 1 ? " pixel" : " pixels") + " of " +
           std::to_string((long long)w * h) + ", the first at " + first;
}

} // namespace

ShotPicture shotDiffPicture(const ShotPicture& got, const ShotPicture& want)
{
    ShotPicture d;
    d.w = std::max(got.w, want.w);
    d.h = std::max(got.h, want.h);
    d.px.resize(std::size_t(d.w) * std::size_t(d.h));
    for (int y = 0; y < d.h; ++y)
        for (int x = 0; x < d.w; ++x) {
            const long long g = at(got, x, y), e = at(want, x, y);
            // The shift moves each channel's two low bits into the channel below, and the mask
            // clears them: 0xFF8040 gives 0x3FE010, then 0x3F2010. If one picture is wider and the
            // other taller, a corner lies in neither; both sides are -1 there, and it comes out as
            // 0x3F3F3F.
            d.px[std::size_t(y) * std::size_t(d.w) + std::size_t(x)] =
                g == e ? (std::uint32_t(g) >> 2) & 0x3F3F3F : 0xFF0000;
        }
    return d;
}

ShotVerdict shotExpectPng(const char* path, const ShotPicture& got)
{
    ShotVerdict v;
    const std::string of = std::string("the last picture differs from ") + path;
    // libpng's simplified reader wants the structure zeroed and its version set before the first
    // call, or it refuses to begin.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) {
        v.lines.push_back("cannot read the expected picture " + std::string(path) + ": " + image.message);
        return v;
    }
    // Set between begin and finish, the format makes libpng convert whatever the file holds to
    // three bytes a pixel. PNG_IMAGE_SIZE depends on it, so the buffer can only be sized
    // afterwards.
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed without padding, which the 3 * i indexing below relies
    // on. With no background given, transparent pixels are composed onto the buffer's own
    // contents, black here since the vector starts zeroed.
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        v.lines.push_back("cannot read the expected picture " + std::string(path) + ": " + image.message);
        png_image_free(&image);
        return v;
    }
    ShotPicture want;
    want.w = int(image.width), want.h = int(image.height);
    want.px.resize(std::size_t(want.w) * std::size_t(want.h));
    for (std::size_t i = 0; i < want.px.size(); ++i)
        want.px[i] = std::uint32_t(rgb[3 * i]) << 16 | std::uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    // A wrong size does not end the check: the pixel comparison still runs, so that the verdict
    // also carries a diff picture covering both.
    if (got.w != want.w || got.h != want.h)
        v.lines.push_back(of + " in size: " + size(got.w, got.h) + ", expected " + size(want.w, want.h));
    if (std::string d = pixelDifference(got, want, &v.diff); !d.empty())
        v.lines.push_back(of + ": " + d);
    return v;
}

#if defined(VEXA_SHOT_GIF_CHECK)
namespace {

// A GIF's frames as stb_image composes them, each with its time in ms.
struct Frames {
    int w = 0, h = 0, count = 0;
    std::vector<ShotPicture> frames;
    std::vector<int> delays;
};

// Appends the decoded frames to f, which must therefore come in empty. False means that nothing
// was appended.
bool decodeGif(const unsigned char* data, std::size_t n, Frames& f)
{
    // stb_image takes the length as an int, so anything longer is refused before the cast.
    if (n > 0x7FFFFFFF)
        return false;
    int* delays = nullptr;
    int comp = 0;
    // All frames come back in one block, each as a full picture of w * h * 4 bytes, whatever part
    // of it the file stored. The delays are a separate array, in ms.
    unsigned char* rgba = stbi_load_gif_from_memory(data, int(n), &delays, &f.w, &f.h, &f.count, &comp, 4);
    if (!rgba)
        return false;
    const std::size_t px = std::size_t(f.w) * std::size_t(f.h);
    for (int k = 0; k < f.count; ++k) {
        ShotPicture p;
        p.w = f.w, p.h = f.h;
        p.px.resize(px);
        // Frame k starts k whole pictures in: for 10 x 10 pixels, frame 2 is at byte 800. The
        // fourth byte of each pixel, alpha, is skipped and plays no part in the comparison.
        const unsigned char* s = rgba + px * 4 * std::size_t(k);
        for (std::size_t i = 0; i < px; ++i, s += 4)
            p.px[i] = std::uint32_t(s[0]) << 16 | std::uint32_t(s[1]) << 8 | s[2];
        f.frames.push_back(std::move(p));
        f.delays.push_back(delays ? delays[k] : 0);
    }
    stbi_image_free(rgba);
    stbi_image_free(delays);
    return true;
}

} // namespace
#endif

ShotVerdict shotExpectGif(const char* path, const VxdBytes& gif)
{
    ShotVerdict v;
#if defined(VEXA_SHOT_GIF_CHECK)
    const std::string of = std::string("the frames differ from ") + path;
    std::FILE* in = std::fopen(path, "rb");
    if (!in) {
        v.lines.push_back("cannot read the expected frames " + std::string(path) + ": " + std::strerror(errno));
        return v;
    }
    std::string bytes;
    char chunk[65536];
    // fread returns 0 both at the end and on an error, so ferror has to tell them apart before the
    // file is closed.
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
        bytes.append(chunk, got);
    const bool bad = std::ferror(in);
    std::fclose(in);
    Frames want, got;
    if (bad || !decodeGif(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), want)) {
        v.lines.push_back("cannot read the expected frames " + std::string(path) + ": not a GIF that can be read");
        return v;
    }
    if (!gif.data || !decodeGif(gif.data, gif.size, got)) {
        v.lines.push_back(of + ": the run showed no frame");
        return v;
    }
    if (got.w != want.w || got.h != want.h)
        v.lines.push_back(of + " in size: " + size(got.w, got.h) + ", expected " + size(want.w, want.h));
    if (got.count != want.count)
        v.lines.push_back(of + " in number: " + std::to_string(got.count) + " frames, expected " +
                          std::to_string(want.count));
    // Only frames that both have can be paired. A surplus on either side is reported by the count
    // line above alone.
    const int both = std::min(got.count, want.count);
    int differing = 0, firstTime = -1;
    std::string first, timing;
    long long ms = 0;
    for (int k = 0; k < both; ++k) {
        // ms adds up the expected delays, not the run's, so the label gives the place in the
        // expected animation: after delays of 100 and 50, the third frame is "frame 3 (at 150
        // ms)".
        const std::string frame = "frame " + std::to_string(k + 1) + " (at " + std::to_string(ms) + " ms)";
        // The diff is handed over only until a frame has differed; later ones would overwrite the
        // picture of the first.
        if (std::string d = pixelDifference(got.frames[std::size_t(k)], want.frames[std::size_t(k)],
                                            differing == 0 ? &v.diff : nullptr);
            !d.empty()) {
            if (differing++ == 0)
                first = frame + ": " + d;
        }
        // Timing is judged apart from pixels, so a frame can be named in both lines. Only the
        // first wrong delay is told.
        if (firstTime < 0 && got.delays[std::size_t(k)] != want.delays[std::size_t(k)]) {
            firstTime = k;
            timing = frame + " is shown " + std::to_string(got.delays[std::size_t(k)]) + " ms, expected " +
                     std::to_string(want.delays[std::size_t(k)]) + " ms";
        }
        ms += want.delays[std::size_t(k)];
    }
    if (differing)
        v.lines.push_back(of + " in pixels: " + std::to_string(differing) + " of " + std::to_string(both) +
                          " frames, the first " + first);
    if (firstTime >= 0)
        v.lines.push_back(of + " in time: " + timing);
#else
    (void)gif;
    // Being unable to check counts as a difference, so that a build without the decoder does not
    // pass for a match.
    v.lines.push_back(std::string("cannot check the frames against ") + path +
                      ": this headless driver was built without stb_image (Debian: libstb-dev)");
#endif
    return v;
}

ShotVerdict shotExpectOut(const char* path, const std::string& out)
{
    ShotVerdict v;
    std::FILE* in = std::fopen(path, "rb");
    if (!in) {
        v.lines.push_back("cannot read the expected output " + std::string(path) + ": " + std::strerror(errno));
        return v;
    }
    std::string want;
    char chunk[65536];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
        want.append(chunk, got);
    const bool bad = std::ferror(in);
    std::fclose(in);
    if (bad) {
        v.lines.push_back("cannot read the expected output " + std::string(path));
        return v;
    }
    if (out == want)
        return v;
    // The first line that differs, counted from 1, as each has it.
    std::size_t i = 0, line = 1, start = 0;
    for (; i < out.size() && i < want.size() && out[i] == want[i]; ++i)
        if (out[i] == '\n')
            ++line, start = i + 1;
    // One start serves both texts, since they are equal up to there. A text that ends at start has
    // no such line: "a\n" against "a\nb\n" reports the end of the output, expected "b".
    auto lineOf = [start](const std::string& s) {
        if (start >= s.size())
            return std::string("the end of the output");
        const std::size_t end = s.find('\n', start);
        std::string quoted(1, '"');
        quoted.append(s, start, end == std::string::npos ? std::string::npos : end - start).push_back('"');
        return quoted;
    };
    v.lines.push_back("standard output differs from " + std::string(path) + " at line " + std::to_string(line) + ": " +
                      lineOf(out) + ", expected " + lineOf(want));
    return v;
}

namespace {
int savedOut = -1;  // the real standard output while it is collected
// Null when nothing is being collected, which is how shotCaptureEnd knows that it has nothing to
// do.
std::FILE* collected; // where it is collected
} // namespace

std::string shotCaptureBegin()
{
    // Text buffered before the collection must leave for the real output now, or it would be
    // flushed into the temporary file later.
    std::fflush(stdout);
    collected = std::tmpfile();
    if (!collected)
        return std::string("cannot collect standard output: ") + std::strerror(errno);
    // Keeps the real output open under another number, since dup2 below closes descriptor 1 before
    // reusing it.
    savedOut = dup(1);
    if (savedOut < 0 || dup2(fileno(collected), 1) < 0) {
        const std::string why = std::string("cannot collect standard output: ") + std::strerror(errno);
        std::fclose(collected);
        collected = nullptr;
        return why;
    }
    return "";
}

std::string shotCaptureEnd(std::string& out)
{
    if (!collected)
        return "";
    // Must come before descriptor 1 is restored: what stdio still buffers belongs in the temporary
    // file with the rest.
    std::fflush(stdout);
    dup2(savedOut, 1);
    close(savedOut);
    savedOut = -1;
    // Descriptor 1 shared this file's position, which the run's writes left at the end, so reading
    // has to start over.
    std::rewind(collected);
    char chunk[65536];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, collected)) > 0;)
        out.append(chunk, got);
    const bool bad = std::ferror(collected);
    std::fclose(collected);
    collected = nullptr;
    if (bad)
        return "cannot read back standard output";
    // Written straight to the descriptor, a write may take only part or be interrupted by a
    // signal; the loop goes on from what was taken. On failure out still holds the whole text, so
    // it can be compared all the same.
    for (std::size_t done = 0; done < out.size();) {
        const ssize_t n = write(1, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::string("cannot write standard output: ") + std::strerror(errno);
        done += std::size_t(n);
    }
    return "";
}
