// Netpbm pictures, the exchange format of our frame and reference tools: plain PBM (P1) for the
// black-and-white frames, binary PPM (P6) for everything else. As Netpbm defines it, 1 in a PBM
// is black, so any viewer shows the frames as they are: white pixels are the 0s.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace pnm {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;  // 0x00RRGGBB, rows top-down
    std::uint32_t At(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

// The name of frame i's file, as the frame tool writes them: frame-00.pbm ... frame-63.pbm.
inline std::string FrameFileName(int i) {
    const std::string digits = std::to_string(i);
    return "frame-" + std::string(digits.size() < 2 ? 1 : 0, '0') + digits + ".pbm";
}

inline void WritePbm(std::ostream& out, const Image& image) {
    out << "P1\n" << image.width << ' ' << image.height << '\n';
    for (int y = 0; y < image.height; ++y) {
        std::string row;
        for (int x = 0; x < image.width; ++x) row += image.At(x, y) == 0xFFFFFF ? '0' : '1';
        out << row << '\n';
    }
}

inline void WritePpm(std::ostream& out, const Image& image) {
    out << "P6\n" << image.width << ' ' << image.height << "\n255\n";
    for (std::uint32_t p : image.rgb)
        out.put(static_cast<char>(p >> 16 & 0xFF)).put(static_cast<char>(p >> 8 & 0xFF)).put(static_cast<char>(p & 0xFF));
}

// Reads P1 or P6 (maximum 255); throws std::runtime_error on anything else.
inline Image Read(std::istream& in) {
    std::string magic;
    Image image;
    int maxValue = 1;
    in >> magic >> image.width >> image.height;
    if (magic == "P6") in >> maxValue;
    if (!in || (magic != "P1" && magic != "P6") || image.width <= 0 || image.height <= 0 || maxValue != (magic == "P6" ? 255 : 1))
        throw std::runtime_error("not a P1 or P6 picture");
    image.rgb.resize(static_cast<std::size_t>(image.width) * image.height);
    if (magic == "P1") {
        for (auto& p : image.rgb) {
            char c;
            if (!(in >> c) || (c != '0' && c != '1')) throw std::runtime_error("truncated P1 picture");
            p = c == '0' ? 0xFFFFFFu : 0u;
        }
    } else {
        in.get();
        for (auto& p : image.rgb) {
            unsigned char c[3];
            if (!in.read(reinterpret_cast<char*>(c), 3)) throw std::runtime_error("truncated P6 picture");
            p = std::uint32_t{c[0]} << 16 | std::uint32_t{c[1]} << 8 | c[2];
        }
    }
    return image;
}

}  // namespace pnm
