#include "activation_log.h"

#include <optional>
#include <regex>
#include <sstream>

namespace ui {

ActivationLog ReadActivationLog(const std::string& log) {
    static const std::regex surfaceMade(R"( -> xdg_wm_base@\d+\.get_xdg_surface\(new id (xdg_surface@\d+), (wl_surface@\d+)\))");
    static const std::regex activate(R"re( -> xdg_activation_v1@\d+\.activate\("([^"]*)", (wl_surface@\d+|nil)\))re");
    static const std::regex event(R"(^\[ *[0-9.]+\] (\{[^}]*\} )?[a-z_0-9]+@\d+\.)");
    std::optional<std::regex> ack, attach, commit;
    bool acked = false, attached = false, committed = false;
    ActivationLog result;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (result.toplevel.empty() && std::regex_search(line, m, surfaceMade)) {
            result.toplevel = m[2].str();
            ack.emplace(" -> " + m[1].str() + R"(\.ack_configure\()");
            attach.emplace(" -> " + result.toplevel + R"(\.attach\(wl_buffer@)");
            commit.emplace(" -> " + result.toplevel + R"(\.commit\(\))");
        } else if (std::regex_search(line, m, activate)) {
            result.activations.push_back({m[1].str(), m[2].str(), committed});
        } else if (ack && !committed) {
            if (std::regex_search(line, *ack)) acked = true;
            else if (acked && std::regex_search(line, *attach)) attached = true;
            else if (attached && std::regex_search(line, *commit)) committed = true;
        } else if (committed && std::regex_search(line, event)) {
            result.settled = true;
        }
    }
    return result;
}

}  // namespace ui
