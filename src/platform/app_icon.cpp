#include "app_icon.h"

#include <sstream>
#include <stdexcept>
#include <string>

#include "resources.h"

namespace {

// A PAM picture (P7, RGB_ALPHA, 8 bits) of AppIconSize x AppIconSize.
std::vector<std::uint32_t> Decode(std::string_view pam) {
    const std::size_t end = pam.find("ENDHDR\n");
    if (pam.substr(0, 3) != "P7\n" || end == std::string_view::npos) throw std::runtime_error("MAINICON is not a PAM picture");
    std::istringstream header{std::string(pam.substr(3, end - 3))};
    int width = 0, height = 0, depth = 0, maxval = 0;
    std::string key, tupltype;
    while (header >> key) {
        if (key == "WIDTH") header >> width;
        else if (key == "HEIGHT") header >> height;
        else if (key == "DEPTH") header >> depth;
        else if (key == "MAXVAL") header >> maxval;
        else if (key == "TUPLTYPE") header >> tupltype;
    }
    const std::string_view data = pam.substr(end + 7);
    const std::size_t count = static_cast<std::size_t>(AppIconSize) * AppIconSize;
    if (width != AppIconSize || height != AppIconSize || depth != 4 || maxval != 255 || tupltype != "RGB_ALPHA" || data.size() != count * 4)
        throw std::runtime_error("MAINICON is not a 32 x 32 RGBA picture");
    std::vector<std::uint32_t> pixels(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(data[i * 4 + k])); };
        pixels[i] = byte(3) << 24 | byte(0) << 16 | byte(1) << 8 | byte(2);
    }
    return pixels;
}

}  // namespace

const std::vector<std::uint32_t>& AppIconPixels() {
    static const std::vector<std::uint32_t> pixels = Decode(FindResourceText("MAINICON"));
    return pixels;
}
