#include "startup_id.h"

#include <cstdlib>

namespace {

std::string Take(const char* name) {
    const char* value = std::getenv(name);
    std::string taken = value ? value : "";
    unsetenv(name);
    return taken;
}

}  // namespace

const StartupTokens& TakeStartupTokens() {
    static const StartupTokens tokens{Take("DESKTOP_STARTUP_ID"), Take("XDG_ACTIVATION_TOKEN")};
    return tokens;
}
