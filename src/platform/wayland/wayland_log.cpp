#include "wayland_log.h"

#include "wayland_api.h"

#include <cstdarg>
#include <cstdio>
#include <string_view>
#include <utility>

namespace {

std::string kept;

void Keep(const char* format, va_list arguments) {
    char text[512];
    if (std::vsnprintf(text, sizeof text, format, arguments) < 0) return;
    std::string_view line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '.')) line.remove_suffix(1);
    if (line.starts_with("error: ")) line.remove_prefix(7);
    kept = line;
}

}  // namespace

void KeepWaylandLog() { wl_log_set_handler_client(Keep); }

std::string TakeWaylandLog() { return std::exchange(kept, {}); }
