// Whether assistive technology asks for the accessibility bus: the session bus's org.a11y.Bus
// IsEnabled, learnt and followed by a small D-Bus client of our own over the bus's unix socket,
// so that a program nobody asks it of loads no D-Bus library. Never blocks: the caller polls
// Fd() for Events() in its own loop and hands what poll reported to Handle().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class AccessibilityStatus {
public:
    // Starts connecting to the session bus named by DBUS_SESSION_BUS_ADDRESS (unix:path=... and
    // unix:abstract=...; anything else, or none set: no bus, Fd() stays -1). Never blocks.
    AccessibilityStatus();
    ~AccessibilityStatus();
    AccessibilityStatus(const AccessibilityStatus&) = delete;
    AccessibilityStatus& operator=(const AccessibilityStatus&) = delete;

    int Fd() const;        // -1 when there is no bus (or it went away)
    short Events() const;  // what to poll Fd() for now (POLLIN, plus POLLOUT while output waits)
    // Call after poll with what it reported for Fd(); reads and writes what it can without
    // blocking. Returns true when Enabled() changed.
    bool Handle(short revents);
    bool Enabled() const;  // IsEnabled as last heard; false until heard, and with no bus

private:
    struct Message;

    bool Connect(const std::string& address);
    void Close();
    bool Receive();
    bool Send();
    bool TakeAuthReply();
    bool TakeMessages();
    bool Dispatch(const Message& message);
    void Call(const char* destination, const char* path, const char* interface, const char* member,
              const std::vector<std::string>& args);
    void RequestValue();

    int fd_ = -1;
    bool connecting_ = false;
    bool authenticated_ = false;
    bool enabled_ = false;
    uint32_t serial_ = 0;
    uint32_t getSerial_ = 0;   // the Get waiting for its reply, 0: none
    bool getAgain_ = false;    // the value was invalidated while a Get was under way
    std::size_t skip_ = 0;     // bytes left of a message too big to keep, none of ours
    std::vector<uint8_t> in_;
    std::vector<uint8_t> out_;
};
