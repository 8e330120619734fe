// A client of the suite's own that watches the root window the way a desktop does: it reads the
// startup notification messages a launchee broadcasts, receives the answers to the pings it
// sends as a window manager would, and, if asked, takes the window manager's place for map
// requests, looking at each window before it maps it. Its own connection, so that nothing it
// selects lands in the fixture's queue.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"

namespace ui {

class RootListener {
public:
    // What a window carried when its map was asked for.
    struct RequestedMap {
        XID window = 0;
        std::optional<std::string> startupId;  // _NET_STARTUP_ID
        XID userTimeWindow = 0;                // _NET_WM_USER_TIME_WINDOW, 0 if absent
        std::optional<long> userTime;          // _NET_WM_USER_TIME on that window
    };
    struct Pong {
        XID window = 0;  // the message's window: the root, as EWMH asks
        long timestamp = 0, client = 0;
    };

    // Throws std::runtime_error if the display can't be opened, or, with redirectMaps, if a
    // window manager has the root already.
    RootListener(const std::string& display, bool redirectMaps);
    RootListener(const RootListener&) = delete;
    RootListener& operator=(const RootListener&) = delete;
    ~RootListener();

    // Handles what comes until done() holds (checked after each event) or timeout passes;
    // returns done().
    bool Pump(Clock::duration timeout, const std::function<bool()>& done);
    // The X server's time now; everything the root received before it has been handled. Throws
    // if the server does not answer within 5 s.
    unsigned long Barrier();

    // Each startup notification message, reassembled, in the order it was completed.
    const std::vector<std::string>& StartupMessages() const { return messages_; }
    const std::vector<RequestedMap>& MapRequests() const { return maps_; }
    const std::vector<Pong>& Pongs() const { return pongs_; }

    // As a window manager pings (EWMH _NET_WM_PING): WM_PROTOCOLS to the window itself.
    void Ping(XID window, long timestamp);
    std::optional<long> Cardinal(XID window, const char* property);
    XID WindowProperty(XID window, const char* property);
    std::optional<std::string> Utf8(XID window, const char* property);

private:
    void Handle(const void* event);

    _XDisplay* display_ = nullptr;
    XID barrierWindow_ = 0;
    std::vector<std::string> messages_;
    std::vector<std::pair<XID, std::string>> partial_;  // by the window naming each message
    std::vector<RequestedMap> maps_;
    std::vector<Pong> pongs_;
    std::optional<unsigned long> barrierTime_;
};

}  // namespace ui
