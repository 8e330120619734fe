/*
 * Turns the built-in icon picture into packed pixels. The text header is split off and its fields
 * are checked against the one accepted format before any pixel is read, so the decoding loop can
 * index the data without further tests.
 */
#include "app_icon.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string>

#include "resources.h"

namespace {

// The value of one header line "KEY value" of a PAM picture, or an empty view.
std::string_view HeaderValue(std::string_view header, std::string_view key) {
    for (std::size_t at = 0; at < header.size();) {
        // A last line without a newline ends at the header's end; at then passes size() and the
        // loop stops.
        const std::size_t eol = std::min(header.find('\n', at), header.size());
        const std::string_view line = header.substr(at, eol - at);
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ' ')
            return line.substr(key.size() + 1);
        at = eol + 1;
    }
    return {};
}

// Gives -1 for a missing key, an overflow or trailing characters, so "32x" fails the size check
// instead of passing as 32.
int HeaderNumber(std::string_view header, std::string_view key) {
    const std::string_view text = HeaderValue(header, key);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() ? value : -1;
}

// A PAM picture (P7, RGB_ALPHA, 8 bits) of AppIconSize x AppIconSize.
std::vector<std::uint32_t> Decode(std::string_view pam) {
    const std::size_t end = pam.find("ENDHDR\n");
    if (pam.substr(0, 3) != "P7\n" || end == std::string_view::npos) throw std::runtime_error("MAINICON is not a PAM picture");
    // The P7 test puts end at 3 or more, so end - 3 cannot wrap.
    const std::string_view header = pam.substr(3, end - 3);
    const int width = HeaderNumber(header, "WIDTH"), height = HeaderNumber(header, "HEIGHT");
    const int depth = HeaderNumber(header, "DEPTH"), maxval = HeaderNumber(header, "MAXVAL");
    const std::string_view tupltype = HeaderValue(header, "TUPLTYPE");
    const std::string_view data = pam.substr(end + 7);
    const std::size_t count = static_cast<std::size_t>(AppIconSize) * AppIconSize;
    if (width != AppIconSize || height != AppIconSize || depth != 4 || maxval != 255 || tupltype != "RGB_ALPHA" || data.size() != count * 4)
        throw std::runtime_error("MAINICON is not a 32 x 32 RGBA picture");
    std::vector<std::uint32_t> pixels(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Going through unsigned char stops a byte such as 0xFF from being sign-extended into the
        // other channels.
        const auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(data[i * 4 + k])); };
        // The file's order is R, G, B, A: bytes 10 20 30 FF in hex become 0xFF102030.
        pixels[i] = byte(3) << 24 | byte(0) << 16 | byte(1) << 8 | byte(2);
    }
    return pixels;
}

}  // namespace

const std::vector<std::uint32_t>& AppIconPixels() {
    // Decoded on the first call and kept; if Decode throws, the next call tries again.
    static const std::vector<std::uint32_t> pixels = Decode(FindResourceText("MAINICON"));
    return pixels;
}
