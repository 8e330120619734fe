// A private headless weston for one test: its own runtime directory, configuration and socket,
// and pictures of its output through weston-screenshooter. It has no seat, so no input; it
// offers no xdg-decoration, so a window draws its own title bar there.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "harness.h"

namespace ui {

class Weston {
public:
    struct Options {
        int width = 1024, height = 768;  // the output's size
        std::string logPath = "/dev/null";
    };

    // Throws std::runtime_error, saying why, if weston is missing or does not come up.
    explicit Weston(const Options& options);
    Weston(const Weston&) = delete;
    Weston& operator=(const Weston&) = delete;
    ~Weston();

    // A Wayland client's environment here: WAYLAND_DISPLAY and XDG_RUNTIME_DIR set, DISPLAY removed.
    std::vector<std::string> ClientEnv() const;

    // The whole output as 0x00RRGGBB; nothing if weston-screenshooter fails. It shows a pixel
    // whose alpha byte is 0 as black, even one of an XRGB buffer.
    std::optional<pnm::Image> Screenshot();

private:
    std::string runtimeDir_;
    std::optional<Process> process_;
    int wasSubreaper_ = 0;
};

}  // namespace ui
