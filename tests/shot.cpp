/*
 * Runs a program with its three standard streams tied to files, and turns the pictures it leaves
 * behind (raw recording, PNG or GIF) into plain 0xRRGGBB images that can be compared pixel by
 * pixel. The readers and the comparison return an empty string on success and otherwise a message
 * saying what is wrong, so a test can expect "" and print the rest. The PNG and GIF readers take a
 * narrow subset of their formats and refuse the remainder by name instead of approximating it.
 */
#include "shot.h"

#include <gif_lib.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

extern char** environ;

namespace shot {

namespace {

// A file that cannot be opened gives an empty string, so the readers below report it through their
// size or signature checks.
std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::uint32_t le32(const unsigned char* p)
{
    // The top byte is widened before the shift because a value of 0x80 or more, shifted by 24,
    // would not fit a signed int.
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}

std::uint32_t be32(const unsigned char* p)
{
    return std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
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
    Run r;
    std::string dir = std::filesystem::temp_directory_path() / ("vexa-shot-run-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string in = dir + "/in", out = dir + "/out", err = dir + "/err";
    // The temporary stream closes at the end of this statement, so the input is complete on disk
    // before the child opens it.
    std::ofstream(in, std::ios::binary) << input;

    std::vector<std::string> all = {exe};
    all.insert(all.end(), args.begin(), args.end());
    // These pointers lead into the strings of `all`, which must not change or go away before the
    // spawn.
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Files, not pipes: the child can write any amount without blocking, and nothing has to be
    // read until it has ended.
    posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // posix_spawn returns the error number itself, hence strerror(rc) and not errno.
    int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        r.err = "could not start " + exe + ": " + std::strerror(rc);
        return r;
    }
    // Bounded: a program that hangs is killed and reported as not exiting.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    int status = 0;
    for (;;) {
        // With WNOHANG this gives 0 while the child runs, so the loop looks again about every 5 ms
        // until the deadline.
        pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait ends soon and reaps the child. Its
            // status is then normally that of a signal, and r.status keeps its initial value.
            waitpid(pid, &status, 0);
            r.err = "killed after two minutes; ";
            break;
        }
        timespec ts{0, 5'000'000};
        nanosleep(&ts, nullptr);
    }
    if (WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    r.out = slurp(out);
    // Appended, so that the note about a killed program stays in front of what it printed.
    r.err += slurp(err);
    std::filesystem::remove_all(dir);
    return r;
}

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
    // A frame is a 4-byte time and 4 bytes a pixel: at 160x100 that is 64004 bytes, so five frames
    // after the 20-byte header make a file of 320040.
    std::size_t n = std::size_t(r.w) * std::size_t(r.h), frameBytes = 4 + 4 * n;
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

std::string readPng(const std::string& path, Image& image)
{
    std::string s = slurp(path);
    auto p = reinterpret_cast<const unsigned char*>(s.data());
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (s.size() < 8 || std::memcmp(p, sig, 8) != 0)
        return path + ": not a PNG";
    std::string z;
    bool end = false;
    for (std::size_t at = 8; !end;) {
        // A chunk has 12 bytes besides its data: length, type and CRC, 4 each.
        if (at + 12 > s.size())
            return path + ": truncated";
        std::uint32_t len = be32(p + at);
        std::string type = s.substr(at + 4, 4);
        if (at + 12 + len > s.size())
            return path + ": chunk " + type + " runs past the end";
        // The CRC covers the type and the data but not the length, so it starts 4 bytes in and
        // runs over len + 4.
        if (crc32(0, p + at + 4, len + 4) != be32(p + at + 8 + len))
            return path + ": bad CRC in " + type;
        const unsigned char* d = p + at + 8;
        if (type == "IHDR") {
            // The length is tested first, so the header fields are read only when all 13 bytes
            // belong to this chunk.
            if (len != 13 || d[8] != 8 || d[9] != 2 || d[12] != 0)
                return path + ": only 8-bit RGB without interlace is read here";
            image.w = int(be32(d));
            image.h = int(be32(d + 4));
        } else if (type == "IDAT") {
            // One zlib stream may be split over several IDAT chunks, so the pieces are joined
            // before inflating.
            z.append(s, at + 8, len);
        } else if (type == "IEND") {
            end = true;
        }
        at += 12 + len;
    }
    // Each row starts with a filter byte: 160 pixels take 481 bytes.
    std::size_t row = 1 + 3 * std::size_t(image.w);
    std::vector<unsigned char> raw(row * std::size_t(image.h));
    uLongf n = uLongf(raw.size());
    // n goes in as the room available and comes out as the bytes produced, so data that is too
    // short is refused as well as data that is too long.
    if (uncompress(raw.data(), &n, reinterpret_cast<const Bytef*>(z.data()), uLong(z.size())) != Z_OK ||
        n != raw.size())
        return path + ": image data does not inflate to " + std::to_string(raw.size()) + " bytes";
    image.px.assign(std::size_t(image.w) * std::size_t(image.h), 0);
    for (int y = 0; y < image.h; ++y) {
        const unsigned char* r = &raw[std::size_t(y) * row];
        if (r[0] != 0)
            return path + ": filter " + std::to_string(r[0]) + " on row " + std::to_string(y) +
                   " (only 0 is read here)";
        for (int x = 0; x < image.w; ++x)
            image.px[std::size_t(y) * image.w + x] = std::uint32_t(r[1 + 3 * x]) << 16 | r[2 + 3 * x] << 8 | r[3 + 3 * x];
    }
    return "";
}

std::string readGif(const std::string& path, Recording& r)
{
    int err = 0;
    GifFileType* g = DGifOpenFileName(path.c_str(), &err);
    if (!g)
        return path + ": " + GifErrorString(err);
    if (DGifSlurp(g) == GIF_ERROR) {
        // The message is built before the close, which frees g.
        std::string why = path + ": " + GifErrorString(g->Error);
        DGifCloseFile(g, &err);
        return why;
    }
    r.w = g->SWidth;
    r.h = g->SHeight;
    r.frames.clear();
    // Kept from frame to frame, since a GIF image may cover just the part that changed; what no
    // frame has drawn stays black.
    Image canvas{r.w, r.h, std::vector<std::uint32_t>(std::size_t(r.w) * r.h, 0)};
    std::string why;
    for (int i = 0; i < g->ImageCount && why.empty(); ++i) {
        const SavedImage& si = g->SavedImages[i];
        const GifImageDesc& d = si.ImageDesc;
        // A frame's own colour table takes precedence over the file's shared one.
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : g->SColorMap;
        GraphicsControlBlock gcb{};
        gcb.DelayTime = 0;
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        DGifSavedExtensionToGCB(g, i, &gcb);
        if (!map || d.Left + d.Width > r.w || d.Top + d.Height > r.h || d.Interlace) {
            why = path + ": frame " + std::to_string(i) + " has no colours, lies outside, or is interlaced";
            break;
        }
        // Unspecified disposal and "do not dispose" both leave the canvas as it is, the one
        // behaviour this drawing loop models.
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
        // GIF delays count hundredths of a second, so 3 becomes 30 ms. Here the frame's time is
        // how long it is shown, whereas readRaw stores the moment it appeared. The canvas is
        // copied, as the next frame draws on it.
        r.frames.push_back({std::uint32_t(gcb.DelayTime * 10), canvas});
    }
    DGifCloseFile(g, &err);
    return why;
}

std::string freshDir(const std::string& name)
{
    std::string dir = std::string(SHOT_OUT_DIR) + "/" + name;
    // Whatever an earlier run left is deleted, so an old output cannot pass for a new one.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

std::string firstDifference(const Image& seen, const Image& expected)
{
    // Sizes are compared first, so that the loops use coordinates both pictures have. The scan
    // goes row by row from the top, and the first mismatch ends it.
    if (seen.w != expected.w || seen.h != expected.h)
        return "the picture is " + std::to_string(seen.w) + "x" + std::to_string(seen.h) + ", expected " +
               std::to_string(expected.w) + "x" + std::to_string(expected.h);
    for (int y = 0; y < seen.h; ++y)
        for (int x = 0; x < seen.w; ++x)
            if (seen.at(x, y) != expected.at(x, y))
                return "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " + hex(seen.at(x, y)) +
                       ", expected " + hex(expected.at(x, y));
    return "";
}

} // namespace shot
