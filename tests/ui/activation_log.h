// A program started by a launcher with an xdg_activation_v1 token, as every compositor's
// activation test does it: the cases (the token in XDG_ACTIVATION_TOKEN or DESKTOP_STARTUP_ID,
// none, --minimized), and what the program's own protocol log (WAYLAND_DEBUG=1 on the client,
// libwayland's lines on its stderr) says of activation: each activate request, with the token
// and surface it names, against the program's first toplevel and its first buffer.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "harness.h"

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

// "{token}" in a variable's value stands for the launcher's token.
struct ActivationCase {
    const char* name;
    std::vector<std::string> env;
    std::vector<std::string> arguments;
    bool activates;
};
inline void PrintTo(const ActivationCase& c, std::ostream* out) { *out << c.name; }
extern const std::vector<ActivationCase> kActivationCases;

// Starts the program on the compositor (its client environment `env`) as the case says, with
// `token`, and checks its protocol log: one activate with the token and its toplevel's surface
// once the first buffer is out, or none. Its log is in `dir`; it is left running in `program`,
// for what the compositor did with it.
void StartWithToken(const ActivationCase& c, const std::string& token, std::vector<std::string> env, TempDir& dir,
                    std::optional<Process>& program);

}  // namespace ui
