// What a program's own protocol log (WAYLAND_DEBUG=1 on the client, libwayland's lines on its
// stderr) says of xdg_activation_v1: each activate request, with the token and surface it names,
// against the program's first toplevel and the moment its first buffer was committed. Shared by
// the activation tests of every compositor.
#pragma once

#include <string>
#include <vector>

namespace ui {

struct ActivateRequest {
    std::string token;
    std::string surface;    // "wl_surface@N"
    bool afterFirstBuffer;  // after the toplevel's first configure was acked and a buffer committed
};

struct ActivationLog {
    std::string toplevel;  // the surface of the first xdg_surface made, "wl_surface@N"; empty until then
    // An event came in after the toplevel's first buffer was committed: a request made with
    // that commit (the program sends activate straight after it) is in the log by then.
    bool settled = false;
    std::vector<ActivateRequest> activations;
};

ActivationLog ReadActivationLog(const std::string& log);

}  // namespace ui
