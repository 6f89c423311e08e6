/*
 * Starts a program with its three standard streams tied to files in a temporary directory, waits
 * for it and returns what those files held, and separately decodes recordings and pictures for
 * comparison. The path readers first load or open the file, then share one decoder per format with
 * the in-memory variants. Readers report trouble as text and may leave their output argument
 * partly filled, so a caller checks the text first. Runs in one process share a directory, and PNG
 * errors share one static buffer, so neither is for use from several threads at once.
 */
#include "shot.h"

#include <gif_lib.h>
#include <png.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

extern char** environ;

namespace shot {

namespace {

// A file that cannot be opened gives "", the same as an empty one, so callers that need the reason
// must find it themselves, as readPng does.
std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Only the top byte needs the cast: shifted by 24 as an int it could reach the sign bit. The bytes
// 01 02 00 00 give 0x201, 513, whatever the machine's own byte order.
std::uint32_t le32(const unsigned char* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}

std::string hex(std::uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%06X", v);
    return b;
}

} // namespace

Run run(const std::string& exe, const std::vector<std::string>& args, const std::string& input)
{
    Launch how;
    how.input = input;
    return run(exe, args, how);
}

namespace {

// Where the program being run writes its standard error.
std::string runDir()
{
    // The process id keeps test processes that run side by side apart, and lets errorsSoFar find
    // the directory without being handed anything.
    return std::filesystem::temp_directory_path() / ("vexa-shot-run-" + std::to_string(getpid()));
}

} // namespace

// Useful only while run is under way, since run deletes the directory before it returns.
std::string errorsSoFar()
{
    return slurp(runDir() + "/err");
}

Run run(const std::string& exe, const std::vector<std::string>& args, const Launch& how)
{
    Run r;
    std::string dir = runDir();
    std::filesystem::create_directories(dir);
    std::string in = dir + "/in", out = dir + "/out", err = dir + "/err";
    // The unnamed stream is destroyed at the end of this statement, so the input is flushed and
    // closed before the child opens it.
    std::ofstream(in, std::ios::binary) << how.input;

    // With a prefix, all[0] is the prefix's command and exe is merely one of its arguments.
    std::vector<std::string> all = how.prefix;
    all.push_back(exe);
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of all, which must not change from here until the spawn.
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The environment, with how.env's names replaced.
    std::vector<std::string> envs = how.env;
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) {
        // The comparison takes in the "=", so a HOMEDIR=/x in how.env does not replace an
        // inherited HOME=/root.
        std::string name(*e, std::strcspn(*e, "="));
        bool replaced = false;
        for (auto& x : envs)
            replaced |= x.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced)
            envp.push_back(*e);
    }
    for (auto& e : envs)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Plain files rather than pipes: the child never blocks on output nobody is reading, and
    // errorsSoFar can read it midway.
    auto open = [&fa](bool closed, int fd, const std::string& path, int flags) {
        if (closed)
            posix_spawn_file_actions_addclose(&fa, fd);
        else
            posix_spawn_file_actions_addopen(&fa, fd, path.c_str(), flags, 0644);
    };
    open(how.closeIn, 0, in, O_RDONLY);
    open(how.closeOut, 1, out, O_WRONLY | O_CREAT | O_TRUNC);
    open(how.closeErr, 2, err, O_WRONLY | O_CREAT | O_TRUNC);
    pid_t pid = -1;
    // posix_spawnp returns the error number itself, which is why rc and not errno goes to
    // strerror.
    int rc = posix_spawnp(&pid, all[0].c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        r.err = "could not start " + all[0] + ": " + std::strerror(rc);
        return r;
    }
    // The child has not been reaped yet, so its pid stays valid for during even if it has already
    // ended. The two minutes start only after during returns.
    if (how.during)
        how.during(pid);
    // Bounded: a program that hangs is killed and reported as not exiting.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    int status = 0;
    for (;;) {
        pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Reaps the killed child and fills status, so the result normally shows signal 9 and
            // an exit status of -1.
            waitpid(pid, &status, 0);
            r.err = "killed after two minutes; ";
            break;
        }
        timespec ts{0, 5'000'000};
        nanosleep(&ts, nullptr);
    }
    if (WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
    r.out = slurp(out);
    // Appended, to keep the timeout note in front of the program's own words.
    r.err += slurp(err);
    std::filesystem::remove_all(dir);
    return r;
}

// The header is 20 bytes: the magic, width, height, frame count and end time. Each frame is a
// 4-byte time and then 4 bytes per pixel.
std::string readRaw(const std::string& path, Recording& r)
{
    std::string s = slurp(path);
    auto p = reinterpret_cast<const unsigned char*>(s.data());
    if (s.size() < 20 || s.compare(0, 4, "VXR1") != 0)
        return path + ": no raw header";
    r.w = int(le32(p + 4));
    r.h = int(le32(p + 8));
    std::uint32_t count = le32(p + 12);
    r.endMs = le32(p + 16);
    std::size_t n = std::size_t(r.w) * std::size_t(r.h), frameBytes = 4 + 4 * n;
    // The size must match exactly, so a cut-off file and one with extra bytes both fail. Three
    // frames of 2x1 take 12 bytes each, 56 with the header.
    if (s.size() != 20 + count * frameBytes)
        return path + ": " + std::to_string(s.size()) + " bytes for " + std::to_string(count) + " frames of " +
               std::to_string(r.w) + "x" + std::to_string(r.h);
    r.frames.clear();
    for (std::uint32_t f = 0; f < count; ++f) {
        const unsigned char* q = p + 20 + f * frameBytes;
        Frame fr{le32(q), {r.w, r.h, std::vector<std::uint32_t>(n)}};
        for (std::size_t i = 0; i < n; ++i)
            fr.image.px[i] = le32(q + 4 + 4 * i);
        r.frames.push_back(std::move(fr));
    }
    return "";
}

namespace {

// Static, so the text survives the jump out of libpng. decodePng returns a pointer to it, good
// until the next error overwrites it.
char pngWhy[200]; // libpng's last error message

// libpng requires that an error handler does not return. The message is copied before the jump
// discards the frames below.
[[noreturn]] void pngError(png_structp png, png_const_charp what)
{
    std::snprintf(pngWhy, sizeof pngWhy, "%s", what);
    png_longjmp(png, 1);
}

// Decodes the PNG on fp into image, a row at a time through row. Only plain
// data lives here, since libpng's errors jump back into this frame.
const char* decodePng(std::FILE* fp, Image* image, std::vector<unsigned char>* row)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_read_struct(&png, &info, nullptr);
        return "libpng could not start";
    }
    // Errors in the calls below come back here. png and info are set before setjmp and not changed
    // after it, so they still hold their values for the clean-up.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return pngWhy;
    }
    png_init_io(png, fp);
    // Lifts libpng's default limits on width and height, which would refuse very large pictures.
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_read_info(png, info);
    const char* why = nullptr;
    // No conversions are asked of libpng, so the loop below relies on rows of exactly three bytes
    // per pixel, in order.
    if (png_get_bit_depth(png, info) != 8 || png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB ||
        png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        why = "only 8-bit RGB without interlace is read here";
    } else {
        image->w = int(png_get_image_width(png, info));
        image->h = int(png_get_image_height(png, info));
        image->px.assign(std::size_t(image->w) * std::size_t(image->h), 0);
        row->resize(3 * std::size_t(image->w));
        for (int y = 0; y < image->h; ++y) {
            png_read_row(png, row->data(), nullptr);
            const unsigned char* r = row->data();
            for (int x = 0; x < image->w; ++x)
                image->px[std::size_t(y) * image->w + x] =
                    std::uint32_t(r[3 * x]) << 16 | r[3 * x + 1] << 8 | r[3 * x + 2];
        }
        // Reads on to the end chunk, so a file cut short after its last row is still an error.
        png_read_end(png, nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return why;
}

} // namespace

std::string readPngData(const std::string& bytes, Image& image)
{
    // The size test comes first because png_sig_cmp looks at eight bytes. They are not consumed:
    // libpng reads the signature again from the start of fp.
    if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0)
        return "not a PNG";
    std::FILE* fp = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
    if (!fp)
        return std::strerror(errno);
    std::vector<unsigned char> row;
    const char* why = decodePng(fp, &image, &row);
    std::fclose(fp);
    return why ? why : "";
}

std::string readPng(const std::string& path, Image& image)
{
    // Opened only to learn why a file cannot be read, which slurp would not tell.
    std::FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp)
        return path + ": " + std::strerror(errno);
    std::fclose(fp);
    std::string why = readPngData(slurp(path), image);
    return why.empty() ? "" : path + ": " + why;
}

namespace {

// A read position in bytes that it does not own; they must outlive the GIF opened on them.
struct GifSource {
    const std::string* bytes;
    std::size_t at;
};

int gifInput(GifFileType* g, GifByteType* to, int n)
{
    GifSource& src = *static_cast<GifSource*>(g->UserData);
    // Near the end fewer than n bytes are copied, and 0 at the end; giflib takes the short count
    // as a read error.
    std::size_t k = std::min(std::size_t(n), src.bytes->size() - src.at);
    std::memcpy(to, src.bytes->data() + src.at, k);
    src.at += k;
    return int(k);
}

// Composes the frames of an opened GIF as they are shown.
std::string composeGif(GifFileType* g, const std::string& path, Recording& r, std::vector<Placed>* placed)
{
    r.w = g->SWidth;
    r.h = g->SHeight;
    r.frames.clear();
    // One canvas is carried through all the frames, starting black, so a frame that covers part of
    // the screen keeps the earlier pixels around it. Each recorded frame gets its own copy.
    Image canvas{r.w, r.h, std::vector<std::uint32_t>(std::size_t(r.w) * r.h, 0)};
    std::string why;
    // The break for a bad colour index leaves only the current row; testing why here is what stops
    // the later frames.
    for (int i = 0; i < g->ImageCount && why.empty(); ++i) {
        const SavedImage& si = g->SavedImages[i];
        const GifImageDesc& d = si.ImageDesc;
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : g->SColorMap;
        GraphicsControlBlock gcb{};
        gcb.DelayTime = 0;
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        DGifSavedExtensionToGCB(g, i, &gcb);
        // The bounds keep the canvas writes inside the screen: on one 100 wide, Left 90 with Width
        // 11 reaches 101 and is refused.
        if (!map || d.Left + d.Width > r.w || d.Top + d.Height > r.h || d.Interlace) {
            why = path + ": frame " + std::to_string(i) + " has no colours, lies outside, or is interlaced";
            break;
        }
        // The accepted disposal modes leave the canvas as drawn. The others would need it restored
        // between frames, and transparency would need pixels skipped, neither of which is done
        // here.
        if (gcb.DisposalMode > DISPOSE_DO_NOT || gcb.TransparentColor != NO_TRANSPARENT_COLOR) {
            why = path + ": frame " + std::to_string(i) + " is disposed or transparent";
            break;
        }
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                int k = si.RasterBits[y * d.Width + x];
                if (k >= map->ColorCount) {
                    why = path + ": colour index outside the table";
                    break;
                }
                GifColorType c = map->Colors[k];
                canvas.px[std::size_t(d.Top + y) * r.w + d.Left + x] =
                    std::uint32_t(c.Red) << 16 | c.Green << 8 | c.Blue;
            }
        // GIF delays count hundredths of a second: 4 becomes 40 ms.
        r.frames.push_back({std::uint32_t(gcb.DelayTime * 10), canvas});
        // Added after whatever the caller's vector already holds; it is not cleared as r.frames
        // is.
        if (placed)
            placed->push_back({d.Left, d.Top, d.Width, d.Height});
    }
    return why;
}

} // namespace

std::string readGif(const std::string& path, Recording& r)
{
    int err = 0;
    GifFileType* g = DGifOpenFileName(path.c_str(), &err);
    if (!g)
        return path + ": " + GifErrorString(err);
    // The reason is built before the file is closed, since g->Error goes with g.
    std::string why = DGifSlurp(g) == GIF_ERROR ? path + ": " + GifErrorString(g->Error) : composeGif(g, path, r, nullptr);
    DGifCloseFile(g, &err);
    return why;
}

std::string readGifData(const std::string& bytes, Recording& r, std::vector<Placed>* placed)
{
    // giflib keeps a pointer to src until DGifCloseFile, so both must stay within this function.
    GifSource src{&bytes, 0};
    int err = 0;
    GifFileType* g = DGifOpen(&src, gifInput, &err);
    if (!g)
        return GifErrorString(err);
    std::string why = DGifSlurp(g) == GIF_ERROR ? GifErrorString(g->Error) : composeGif(g, "GIF", r, placed);
    DGifCloseFile(g, &err);
    return why;
}

std::string freshDir(const std::string& name)
{
    // VEXA_SHOT_OUT_DIR: another place, for a test that runs these tests
    // again beside ctest's own run of them.
    const char* root = std::getenv("VEXA_SHOT_OUT_DIR");
    // A variable that is set but empty counts as unset.
    std::string dir = std::string(root && *root ? root : SHOT_OUT_DIR) + "/" + name;
    // Old files go first, so a leftover cannot pass for new output. Tests that share a name would
    // therefore delete each other's files.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Sizes are compared first because the loops index both pictures by seen's size. The search goes
// row by row from the top, so the topmost difference is reported.
std::string firstDifference(const Image& seen, const Image& expected)
{
    if (seen.w != expected.w || seen.h != expected.h)
        return "the picture is " + std::to_string(seen.w) + "x" + std::to_string(seen.h) + ", expected " +
               std::to_string(expected.w) + "x" + std::to_string(expected.h);
    for (int y = 0; y < seen.h; ++y)
        for (int x = 0; x < seen.w; ++x)
            if (seen.at(x, y) != expected.at(x, y))
                return std::string("(") + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                       hex(seen.at(x, y)) + ", expected " + hex(expected.at(x, y));
    return "";
}

} // namespace shot
