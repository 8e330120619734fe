#include "x11_startup.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// A value in a startup notification message: in double quotes, with '"' and '\' escaped by a
// backslash; everything else, a space included, stands as it is within the quotes.
std::string Quoted(const std::string& value) {
    std::string quoted = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

}  // namespace

std::optional<Time> StartupTime(const std::string& id) {
    const std::size_t mark = id.rfind("_TIME");
    if (mark == std::string::npos) return std::nullopt;
    const char* digits = id.c_str() + mark + 5;
    if (*digits < '0' || *digits > '9') return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const unsigned long long time = std::strtoull(digits, &end, 10);
    // X times are 32 bits.
    if (*end != '\0' || errno == ERANGE || time > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<Time>(time);
}

void SendStartupComplete(X11Display& x, const std::string& id) {
    // The text and its terminating nul, 20 bytes to a message: the first of type
    // _NET_STARTUP_INFO_BEGIN, the rest _NET_STARTUP_INFO.
    const std::string message = "remove: ID=" + Quoted(id);
    const std::size_t length = message.size() + 1;
    const Window root = RootWindow(x.display, x.screen);
    // Each X message is named by a window of its own, which may go at once.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const Window sender = XCreateWindow(x.display, root, -100, -100, 1, 1, 0, 0, InputOnly, nullptr, CWOverrideRedirect, &attributes);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = sender;
    event.xclient.format = 8;
    event.xclient.message_type = x.atoms.netStartupInfoBegin;
    constexpr std::size_t Chunk = sizeof event.xclient.data.b;
    for (std::size_t at = 0; at < length; at += Chunk) {
        std::memset(event.xclient.data.b, 0, Chunk);
        std::memcpy(event.xclient.data.b, message.c_str() + at, std::min(Chunk, length - at));
        XSendEvent(x.display, root, False, PropertyChangeMask, &event);
        event.xclient.message_type = x.atoms.netStartupInfo;
    }
    XDestroyWindow(x.display, sender);
    XFlush(x.display);
}
