/*
 * Loads the golden frames once from the export tool and tells which of them a picture shows, at
 * its own size or magnified. Each frame becomes a string of '0' and '1' that index_ maps to its
 * number, so a lookup is one hash search. FrameBlownUp samples a picture back down, looks that up,
 * then magnifies the frame again to compare each pixel. The other functions cut, save and describe
 * pictures for failure messages.
 */
#include "frames.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "harness.h"

namespace ui {
namespace {

// Black and white only; anything else can't be a frame.
bool Key(const pnm::Image& picture, std::string& key) {
    // One character a pixel, in the picture's order. On false the key is only partly filled and
    // must not be used.
    key.resize(picture.rgb.size());
    for (std::size_t i = 0; i < picture.rgb.size(); ++i) {
        if (picture.rgb[i] == 0) key[i] = '1';
        else if (picture.rgb[i] == 0xFFFFFF) key[i] = '0';
        else return false;
    }
    return true;
}

}  // namespace

const Frames& Frames::Exported() {
    // Built on the first call; if it throws, nothing is kept and the next call runs the tool
    // again. The scratch directory goes when the lambda returns, after all pictures are in memory.
    static const Frames frames = [] {
        Frames f;
        TempDir dir;
        Process tool({.argv = {MORVELIN_FRAMES_TOOL, dir.Path()}, .env = {}, .outPath = dir / "out", .errPath = dir / "err"});
        const auto status = tool.WaitExit(std::chrono::seconds(30));
        if (!status || *status != 0)
            throw std::runtime_error(std::string(MORVELIN_FRAMES_TOOL) + " failed (" + DescribeStatus(status) + "): " + ReadFile(dir / "err"));
        for (int i = 0; i < kFrameCount; ++i) {
            const std::string name = pnm::FrameFileName(i);
            std::ifstream in(dir / name);
            pnm::Image frame = pnm::Read(in);
            std::string key;
            if (frame.width != kAreaSize || frame.height != kAreaSize || !Key(frame, key))
                throw std::runtime_error(dir / name + " is not a 256 x 256 black-and-white picture");
            // Two equal frames would leave Find without a single answer.
            if (!f.index_.emplace(key, i).second) throw std::runtime_error(dir / name + " repeats an earlier frame");
            f.frames_.push_back(std::move(frame));
        }
        return f;
    }();
    return frames;
}

int Frames::Find(const pnm::Image& picture) const {
    std::string key;
    // The size is checked first because the key doesn't hold it: a 128 x 512 picture has as many
    // pixels as a 256 x 256 one.
    if (picture.width != kAreaSize || picture.height != kAreaSize || !Key(picture, key)) return -1;
    const auto found = index_.find(key);
    return found == index_.end() ? -1 : found->second;
}

// True for an empty picture too, which is why Settled tests for emptiness first.
bool IsPlain(const pnm::Image& picture, std::uint32_t colour) {
    return std::all_of(picture.rgb.begin(), picture.rgb.end(), [&](std::uint32_t p) { return p == colour; });
}

int Scaled(int coordinate, double f) { return static_cast<int>(std::floor(coordinate * f + 0.5)); }

pnm::Image BlownUp(const pnm::Image& picture, double f) {
    pnm::Image big{Scaled(picture.width, f), Scaled(picture.height, f), {}};
    // The source pixel of each output column and row.
    const auto sources = [&](int count, int size) {
        // Neighbouring pixels share an edge, so their ranges join without gap or overlap. For 3
        // pixels at f = 1.5 the edges are 0, 2, 3 and 5, which gives 0, 0, 1, 2, 2.
        std::vector<int> of;
        for (int i = 0; i < count; ++i)
            for (int p = Scaled(i, f); p < Scaled(i + 1, f); ++p) of.push_back(i);
        of.resize(static_cast<std::size_t>(size), count - 1);
        return of;
    };
    const std::vector<int> columns = sources(picture.width, big.width), rows = sources(picture.height, big.height);
    big.rgb.reserve(static_cast<std::size_t>(big.width) * big.height);
    for (int y = 0; y < big.height; ++y)
        for (int x = 0; x < big.width; ++x) big.rgb.push_back(picture.At(columns[x], rows[y]));
    return big;
}

// Nothing is clipped: the rectangle must lie inside the picture.
pnm::Image Crop(const pnm::Image& picture, int left, int top, int width, int height) {
    pnm::Image part{width, height, {}};
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x) part.rgb.push_back(picture.At(x, y));
    return part;
}

// Needs f of at least 1, so that each frame pixel has a pixel of its own to be sampled from. At
// 1.5 the picture must be 384 x 384, and frame column 1 is read at column 2.
int FrameBlownUp(const pnm::Image& picture, double f) {
    if (picture.width != Scaled(kAreaSize, f) || picture.height != Scaled(kAreaSize, f)) return -1;
    pnm::Image small{kAreaSize, kAreaSize, {}};
    for (int y = 0; y < small.height; ++y)
        for (int x = 0; x < small.width; ++x) small.rgb.push_back(picture.At(Scaled(x, f), Scaled(y, f)));
    const int frame = Frames::Exported().Find(small);
    // The samples see one pixel of each block; comparing the whole picture catches a wrong pixel
    // anywhere else.
    return frame >= 0 && BlownUp(Frames::Exported()[frame], f).rgb == picture.rgb ? frame : -1;
}

std::string DescribeAgainstFrames(const pnm::Image& picture) {
    std::ostringstream text;
    std::map<std::uint32_t, int> colours;
    for (std::uint32_t p : picture.rgb) ++colours[p];
    text << colours.size() << " colour(s):";
    int shown = 0;
    for (const auto& [rgb, count] : colours) {
        if (++shown > 4) {
            text << " ...";
            break;
        }
        text << ' ' << Hex(rgb) << " x" << count;
    }
    const Frames& frames = Frames::Exported();
    int best = -1;
    // More than any possible count, so frame 0 is taken even if every pixel differs. On a tie the
    // lower number stays. The picture must have the frames' size, as pixels are compared by index.
    std::size_t bestDiff = picture.rgb.size() + 1;
    for (int i = 0; i < kFrameCount; ++i) {
        std::size_t diff = 0;
        for (std::size_t p = 0; p < picture.rgb.size(); ++p) diff += picture.rgb[p] != frames[i].rgb[p];
        if (diff < bestDiff) bestDiff = diff, best = i;
    }
    text << "; nearest frame " << best << " differs in " << bestDiff << " pixel(s)";
    for (int y = 0; y < picture.height && bestDiff > 0; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (picture.At(x, y) != frames[best].At(x, y)) {
                text << ", the first at (" << x << ", " << y << "): " << Hex(picture.At(x, y)) << " instead of " << Hex(frames[best].At(x, y));
                // Ends the outer loop as well, since only the first difference is reported.
                y = picture.height;
                break;
            }
    return text.str();
}

std::string Hex(std::uint32_t rgb) {
    char text[16];
    std::snprintf(text, sizeof text, "#%06X", rgb);
    return text;
}

std::string Difference(const pnm::Image& got, const pnm::Image& want) {
    if (got.width != want.width || got.height != want.height)
        return std::to_string(got.width) + " x " + std::to_string(got.height) + " against " + std::to_string(want.width) + " x " +
               std::to_string(want.height);
    int count = 0, firstX = -1, firstY = -1;
    // The sizes are equal from here on, so one pair of coordinates fits both pictures. The count
    // rises only at a difference, and the first one in row order is remembered.
    for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x)
            if (got.At(x, y) != want.At(x, y) && count++ == 0) firstX = x, firstY = y;
    if (count == 0) return "";
    return std::to_string(count) + " pixel(s) differ, the first at (" + std::to_string(firstX) + ", " + std::to_string(firstY) + "): " +
           Hex(got.At(firstX, firstY)) + " against " + Hex(want.At(firstX, firstY));
}

std::string SavePicture(TempDir& dir, const pnm::Image& picture, const std::string& name) {
    const std::string path = dir / (name + ".ppm");
    std::ofstream out(path, std::ios::binary);
    pnm::WritePpm(out, picture);
    dir.Keep();
    return path;
}

}  // namespace ui
