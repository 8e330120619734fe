/*
 * Runs a private, headless sway compositor in a temporary directory and drives it over its IPC
 * socket. The constructor writes a config, starts the process and polls until the IPC answers, an
 * output has the wanted scale and a Wayland socket exists. Queries and commands then share one
 * connection: each request is framed, sent, and its reply awaited before the next, and the JSON
 * reply is parsed into a tree that the window records are read from. Window events come over a
 * separate connection for each subscription, so they can't get between a request and its reply.
 * The destructor ends the process before it removes the directory.
 */
#include "sway.h"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace ui {
namespace {

using namespace std::chrono_literals;

std::runtime_error Error(const std::string& what) { return std::runtime_error(what); }

// ---- sway's replies are JSON: just enough of it to read them -----------------------------------

struct Json {
    // Says which of the fields below counts; the others keep their defaults.
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    // In the order of the text; with a repeated key the lookup finds the first.
    std::vector<std::pair<std::string, Json>> members;

    // A missing member reads as null, so a path through absent members is simply null.
    const Json& operator[](std::string_view key) const {
        // One shared null for all lookups that miss, so the reference returned outlives the call.
        // A reference to a real member lives only as long as the value it came from.
        static const Json none;
        for (const auto& [name, value] : members)
            if (name == key) return value;
        return none;
    }
    // Anything but a number, null included, gives 0, and a fraction is cut off. Numbers are held
    // as double, so whole ones are exact up to 2^53.
    long Int() const { return kind == Number ? static_cast<long>(number) : 0; }
    bool True() const { return kind == Bool && boolean; }
    const std::string& Text() const { return text; }
};

// Recursive descent over a view of the text, with at_ as the only cursor. The text must outlive
// the reader, and must be followed by a NUL as a std::string's is, because strtod is given no
// length.
class JsonReader {
public:
    explicit JsonReader(std::string_view text) : s_(text) {}

    // The text must be exactly one value, with nothing but white space after it.
    Json Document() {
        Json value = Value();
        Space();
        if (at_ != s_.size()) Fail("text after the value");
        return value;
    }

private:
    [[noreturn]] void Fail(const char* what) const { throw Error(std::string("sway's reply is not JSON: ") + what + " at byte " + std::to_string(at_)); }
    void Space() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\n' || s_[at_] == '\r' || s_[at_] == '\t')) ++at_;
    }
    // Skips white space even when the character isn't there, and moves past the character only
    // when it is.
    bool Take(char c) {
        Space();
        if (at_ < s_.size() && s_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    void Expect(char c) {
        if (!Take(c)) Fail("unexpected character");
    }
    // Compares at the cursor without skipping white space, and leaves the cursor alone on a
    // mismatch, so the callers can try one word after another.
    bool Word(std::string_view word) {
        if (s_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    Json Value() {
        Space();
        if (at_ >= s_.size()) Fail("end of text");
        Json v;
        const char c = s_[at_];
        if (c == '{') {
            ++at_;
            v.kind = Json::Object;
            // The empty object is settled here because the loop demands a key on each round; that
            // also makes a comma before the closing brace an error.
            if (Take('}')) return v;
            do {
                Space();
                std::string key = StringBody();
                Expect(':');
                // std::move is only a cast here: the key is moved from when the pair is built,
                // after the nested Value() has returned.
                v.members.emplace_back(std::move(key), Value());
            } while (Take(','));
            Expect('}');
        } else if (c == '[') {
            ++at_;
            v.kind = Json::Array;
            if (Take(']')) return v;
            do v.items.push_back(Value());
            while (Take(','));
            Expect(']');
        } else if (c == '"') {
            v.kind = Json::String;
            v.text = StringBody();
        } else if (Word("true")) {
            v.kind = Json::Bool;
            v.boolean = true;
        } else if (Word("false")) {
            // boolean is false already, as kind is already Null for the word below.
            v.kind = Json::Bool;
        } else if (Word("null")) {
        } else {
            // What is left has to be a number. For "12," strtod stops at the comma and the cursor
            // moves by 2; if it takes nothing, the character starts no JSON value.
            const char* begin = s_.data() + at_;
            char* end = nullptr;
            v.kind = Json::Number;
            v.number = std::strtod(begin, &end);
            if (end == begin) Fail("unexpected character");
            at_ += static_cast<std::size_t>(end - begin);
        }
        return v;
    }

    // Four hex digits, the highest first: "00e9" gives 0, 0, 14, then 14 * 16 + 9 = 233. The tests
    // go from 'a' down to 'A' because lower case comes after upper case, and that after the
    // digits, in ASCII.
    unsigned Hex4() {
        if (at_ + 4 > s_.size()) Fail("short \\u escape");
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = s_[at_++];
            value = value * 16 + static_cast<unsigned>(h >= 'a' ? h - 'a' + 10 : h >= 'A' ? h - 'A' + 10 : h - '0');
        }
        return value;
    }

    // Starts on the opening quote and leaves the cursor behind the closing one. Bytes other than
    // escapes are copied as they are, so UTF-8 in the text passes through.
    std::string StringBody() {
        if (at_ >= s_.size() || s_[at_] != '"') Fail("expected a string");
        ++at_;
        std::string out;
        for (;;) {
            if (at_ >= s_.size()) Fail("unterminated string");
            const char c = s_[at_++];
            if (c == '"') return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= s_.size()) Fail("unterminated escape");
            switch (const char e = s_[at_++]) {
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned cp = Hex4();
                if (cp >= 0xD800 && cp < 0xDC00 && Word("\\u")) cp = 0x10000 + ((cp - 0xD800) << 10) + (Hex4() - 0xDC00);
                // UTF-8 of the code point.
                if (cp < 0x80) out += static_cast<char>(cp);
                else if (cp < 0x800) out += {static_cast<char>(0xC0 | cp >> 6), static_cast<char>(0x80 | (cp & 0x3F))};
                else if (cp < 0x10000)
                    out += {static_cast<char>(0xE0 | cp >> 12), static_cast<char>(0x80 | (cp >> 6 & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
                else
                    out += {static_cast<char>(0xF0 | cp >> 18), static_cast<char>(0x80 | (cp >> 12 & 0x3F)), static_cast<char>(0x80 | (cp >> 6 & 0x3F)),
                            static_cast<char>(0x80 | (cp & 0x3F))};
                break;
            }
            default: out += e; break;  // \" \\ \/
            }
        }
    }

    std::string_view s_;
    std::size_t at_ = 0;
};

// ---- the IPC framing: "i3-ipc", payload length, message type, payload --------------------------

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
// kMagic is a list of characters without a closing NUL, so this is 6 + 8 = 14 bytes: the magic,
// then two 32-bit numbers.
constexpr std::size_t kHeaderSize = sizeof kMagic + 8;
// Request types; a reply carries the type of its request, which Request() and SubscribeWindows()
// check.
constexpr unsigned kRunCommand = 0, kSubscribe = 2, kGetOutputs = 3, kGetTree = 4;
// Events have the top bit set, which keeps them apart from replies.
constexpr unsigned kWindowEvent = 0x80000003u;

// Returns -1 if nothing accepts at the path, so that the constructor can try again while sway is
// starting; the other failures throw, as trying again would not help. The caller owns the
// descriptor.
int Connect(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw Error(std::string("socket: ") + std::strerror(errno));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Equal is too long as well: the terminating NUL needs the last byte.
    if (path.size() >= sizeof address.sun_path) throw Error("the socket path " + path + " is too long");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void Send(int fd, unsigned type, const std::string& payload) {
    std::string message(kMagic, sizeof kMagic);
    // Both numbers go out in the machine's own byte order, as the IPC expects. A request without
    // payload is the 14 header bytes alone.
    const std::uint32_t header[2] = {static_cast<std::uint32_t>(payload.size()), type};
    message.append(reinterpret_cast<const char*>(header), sizeof header);
    message += payload;
    for (std::size_t sent = 0; sent < message.size();) {
        // MSG_NOSIGNAL turns a closed connection into an error instead of a SIGPIPE that would end
        // the test program. MSG_DONTWAIT makes a full socket return EAGAIN, so that the wait is
        // the poll below, with its limit.
        const ssize_t n = send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            // Sway reads its clients between frames; one that takes no more for 5 s is stuck.
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 5000) <= 0) throw Error("sway's IPC takes no more requests");
            continue;
        }
        if (n <= 0) throw Error(std::string("sway's IPC socket: ") + std::strerror(errno));
        // The socket may take only part of the message; the loop goes on with the rest.
        sent += static_cast<std::size_t>(n);
    }
}

// One whole message out of `buffer`, reading more from fd as needed; nothing at the deadline or
// when sway closed the connection.
std::optional<std::pair<unsigned, std::string>> Receive(int fd, std::string& buffer, Clock::time_point deadline) {
    for (;;) {
        // The buffer is looked at before the socket, so a message that is already complete is
        // returned even after the deadline.
        if (buffer.size() >= kHeaderSize) {
            if (buffer.compare(0, sizeof kMagic, kMagic, sizeof kMagic) != 0) throw Error("sway's IPC sent a message without its magic");
            std::uint32_t header[2];
            std::memcpy(header, buffer.data() + sizeof kMagic, sizeof header);
            if (buffer.size() >= kHeaderSize + header[0]) {
                std::pair<unsigned, std::string> message{header[1], buffer.substr(kHeaderSize, header[0])};
                // Only this message is removed. What was read beyond it is the start of the next,
                // so a caller expecting more must pass the same buffer again.
                buffer.erase(0, kHeaderSize + header[0]);
                return message;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        // A negative timeout would make poll wait forever, hence the 0, which still takes what has
        // already arrived once the deadline is past.
        const int ready = poll(&p, 1, static_cast<int>(std::max<long long>(left, 0)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char chunk[65536];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // 0 means that sway closed the connection; the part of a message read so far stays in the
        // buffer.
        if (n <= 0) return std::nullopt;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

Rect ReadRect(const Json& r) {
    return {static_cast<int>(r["x"].Int()), static_cast<int>(r["y"].Int()), static_cast<int>(r["width"].Int()), static_cast<int>(r["height"].Int())};
}

SwayWindow ReadWindow(const Json& node) {
    SwayWindow w;
    w.id = node["id"].Int();
    w.appId = node["app_id"].Text();
    w.name = node["name"].Text();
    w.shell = node["shell"].Text();
    w.border = node["border"].Text();
    w.pid = node["pid"].Int();
    // rect is the container with sway's border; window_rect the client's part of it.
    const Rect outer = ReadRect(node["rect"]), inner = ReadRect(node["window_rect"]);
    // window_rect counts from the container's corner, so the origins add up: a rect at 100,50 with
    // a window_rect of 300 x 200 at 2,20 gives content of 300 x 200 at 102,70.
    w.content = {outer.x + inner.x, outer.y + inner.y, inner.width, inner.height};
    w.focused = node["focused"].True();
    w.floating = node["type"].Text() == "floating_con";
    w.visible = node["visible"].True();
    w.fullscreenMode = static_cast<int>(node["fullscreen_mode"].Int());
    return w;
}

// Application windows are the containers with a client: a native one has an app id (possibly
// null), an Xwayland one a window id; both carry a shell.
void CollectWindows(const Json& node, std::vector<SwayWindow>& out) {
    const std::string& type = node["type"].Text();
    if ((type == "con" || type == "floating_con") && node["shell"].kind == Json::String) out.push_back(ReadWindow(node));
    // Outputs, workspaces and split containers are descended into as well, tiled children before
    // floating ones; that order decides which window FindWindow() finds first.
    for (const Json& child : node["nodes"].items) CollectWindows(child, out);
    for (const Json& child : node["floating_nodes"].items) CollectWindows(child, out);
}

// An empty key matches any window; otherwise the app id or the title must be equal to it, not just
// contain it.
bool Matches(const SwayWindow& w, const std::string& key) { return key.empty() || w.appId == key || w.name == key; }

// The user sway runs as: it refuses to run as root, so root hands it to nobody.
constexpr uid_t kUnprivileged = 65534;

}  // namespace

Sway::Sway(const Options& options) : options_(options) {
    // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "morvelin-sway-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw Error(std::string("mkdtemp: ") + std::strerror(errno));
    runtimeDir_ = pattern;
    ipcSocket_ = runtimeDir_ + "/ipc.sock";
    const bool root = geteuid() == 0;
    const std::string config = runtimeDir_ + "/config";
    {
        // The block closes the stream, so the config is written out before sway is started to read
        // it.
        std::ofstream out(config);
        const int n = options.scale;
        // The mode is in physical pixels and is multiplied by the scale, so the layout keeps the
        // size asked for: 800 x 600 at scale 2 is a mode of 1600x1200. Without borders a window's
        // content fills its container.
        out << "xwayland disable\n"
               "swaybg_command -\n"
               "swaynag_command -\n"
            << "output * mode " << options.width * n << "x" << options.height * n << "@" << options.refreshHz << "Hz position 0 0 scale " << n << "\n"
            << "focus_follows_mouse no\n"
               "mouse_warping none\n"
               "default_border none\n"
               "default_floating_border none\n";
        if (options.floatWindows) out << "for_window [shell=\"xdg_shell\"] floating enable\n";
        // After the lines above, so that a caller's line can override them.
        for (const std::string& line : options.config) out << line << "\n";
    }
    // The runtime directory is the compositor's own (0700, its owner), as a login would make it.
    if (root && (chown(runtimeDir_.c_str(), kUnprivileged, kUnprivileged) != 0 || chown(config.c_str(), kUnprivileged, kUnprivileged) != 0))
        throw Error("cannot hand " + runtimeDir_ + " to uid " + std::to_string(kUnprivileged) + ": " + std::strerror(errno));

    // The headless backend and the pixman renderer need neither a screen, input devices nor a GPU.
    // SWAYSOCK fixes the IPC socket's path in advance, so the constructor knows where to connect.
    Process::Options run{
        .argv = {"sway", "-c", config},
        .env = {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman", "WLR_HEADLESS_OUTPUTS=1",
                "XDG_RUNTIME_DIR=" + runtimeDir_, "HOME=" + runtimeDir_, "XDG_CONFIG_HOME=" + runtimeDir_, "SWAYSOCK=" + ipcSocket_,
                "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "DISPLAY"},
        .outPath = options.logPath,
        .errPath = options.logPath};
    if (root) run.runAs = Process::Options::Credentials{kUnprivileged, kUnprivileged};
    process_.emplace(run);

    // Up: the IPC answers and the output has the configured scale; the Wayland socket is made
    // before the IPC's.
    const auto deadline = Clock::now() + 10s;
    for (;; std::this_thread::sleep_for(5ms)) {
        // Looked at first in each round, so a sway that ended is reported at once with its log and
        // not as a timeout. 127 is the usual status for a command that was not found.
        if (const auto status = process_->WaitExit(Clock::duration::zero())) {
            if (WIFEXITED(*status) && WEXITSTATUS(*status) == 127)
                throw Error("sway is not installed: the Wayland UI tests need it (Debian package sway; scripts/setup ui installs it)");
            throw Error("sway ended (" + DescribeStatus(status) + "); its log ends:\n" + Tail(ReadFile(options.logPath), 10));
        }
        if (Clock::now() >= deadline) throw Error("sway did not come up within 10 s; its log ends:\n" + Tail(ReadFile(options.logPath), 10));
        // Tried again each round until sway listens; the connection is then kept for all later
        // requests.
        if (ipc_ < 0) ipc_ = Connect(ipcSocket_);
        if (ipc_ < 0) continue;
        const Json outputs = JsonReader(Request(kGetOutputs, "")).Document();
        bool ready = false;
        // The scale is a whole number, which a double holds exactly, so comparing with == is
        // sound.
        for (const Json& output : outputs.items) ready |= output["active"].True() && output["scale"].number == options.scale;
        if (!ready) continue;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(runtimeDir_, ignored)) {
            const std::string name = entry.path().filename().string();
            // Takes "wayland-1" but not the "wayland-1.lock" beside it.
            if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos) display_ = name;
        }
        if (!display_.empty()) break;
    }
}

// The directory goes last, since sway's sockets and config are in it. Errors in removing it are
// dropped, as a destructor must not throw.
Sway::~Sway() {
    if (ipc_ >= 0) close(ipc_);
    if (process_ && process_->Running()) {
        process_->Signal(SIGTERM);
        if (!process_->WaitExit(3s)) process_->Signal(SIGKILL);
    }
    process_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(runtimeDir_, ignored);
}

// Clients need both: a plain WAYLAND_DISPLAY name is looked up inside XDG_RUNTIME_DIR.
std::vector<std::string> Sway::ClientEnv() const {
    return {"WAYLAND_DISPLAY=" + display_, "XDG_RUNTIME_DIR=" + runtimeDir_, "DISPLAY", "WAYLAND_SOCKET"};
}

// Ends sway without letting it clean up, as a crash would, and waits up to 5 s for it to be gone.
// The directory and the IPC descriptor stay until the destructor.
void Sway::Kill() {
    process_->Signal(SIGKILL);
    process_->WaitExit(5s);
}

std::string Sway::Request(unsigned type, const std::string& payload) {
    if (ipc_ < 0) throw Error("sway's IPC is not connected");
    Send(ipc_, type, payload);
    // A local buffer is enough: this connection subscribes to nothing, so the one reply is all
    // that arrives on it.
    std::string buffer;
    const auto reply = Receive(ipc_, buffer, Clock::now() + 5s);
    if (!reply) throw Error("sway's IPC did not answer within 5 s (sway " + DescribeStatus(process_->WaitExit(0s)) + ")");
    if (reply->first != type) throw Error("sway's IPC answered message type " + std::to_string(type) + " with type " + std::to_string(reply->first));
    return reply->second;
}

void Sway::Command(const std::string& command) {
    // One string may hold several commands, so the reply is an array with a result for each. When
    // a refused one throws, those before it have already taken effect.
    const Json results = JsonReader(Request(kRunCommand, command)).Document();
    for (const Json& result : results.items)
        if (!result["success"].True()) throw Error("sway refused \"" + command + "\": " + result["error"].Text());
}

std::vector<SwayWindow> Sway::Windows() {
    std::vector<SwayWindow> windows;
    CollectWindows(JsonReader(Request(kGetTree, "")).Document(), windows);
    return windows;
}

// Looks at least once, even if the deadline has passed, and returns the first match in tree order.
// Each look is a full request, which throws if sway doesn't answer.
std::optional<SwayWindow> Sway::FindWindow(const std::string& key, Clock::time_point deadline) {
    for (;; std::this_thread::sleep_for(5ms)) {
        for (const SwayWindow& w : Windows())
            if (Matches(w, key)) return w;
        if (Clock::now() >= deadline) return std::nullopt;
    }
}

// One look without waiting; nothing if the window is gone. Unlike a title, the id stays the same
// while the window lives.
std::optional<SwayWindow> Sway::Window(long id) {
    for (const SwayWindow& w : Windows())
        if (w.id == id) return w;
    return std::nullopt;
}

std::unique_ptr<Sway::Subscription> Sway::SubscribeWindows() {
    const int fd = Connect(ipcSocket_);
    if (fd < 0) throw Error("cannot connect to sway's IPC at " + ipcSocket_ + ": " + std::strerror(errno));
    // Owns the descriptor from here on, so the throws below close it.
    std::unique_ptr<Subscription> subscription(new Subscription(fd));
    Send(fd, kSubscribe, "[\"window\"]");
    // Read into the subscription's own buffer because events may arrive together with the reply;
    // in a local one they would be lost.
    const auto reply = Receive(fd, subscription->buffer_, Clock::now() + 5s);
    // This reply is a single object, not an array as for a command.
    if (!reply || reply->first != kSubscribe || !JsonReader(reply->second).Document()["success"].True())
        throw Error("sway did not take the subscription to window events");
    return subscription;
}

Sway::Subscription::~Subscription() { close(fd_); }

std::optional<WindowEvent> Sway::Subscription::Next(Clock::time_point deadline) {
    for (;;) {
        const auto message = Receive(fd_, buffer_, deadline);
        if (!message) return std::nullopt;
        if (message->first != kWindowEvent) continue;
        // Taken before the parsing, so its cost doesn't count. It is the time the event was read
        // here: one that waited in the socket gets the later time.
        const auto received = Clock::now();
        const Json event = JsonReader(message->second).Document();
        return WindowEvent{event["change"].Text(), ReadWindow(event["container"]), received};
    }
}

// Events that don't match are consumed, and a later Next() won't see them. The deadline is for the
// whole search, not for each event.
std::optional<WindowEvent> Sway::Subscription::NextNew(const std::string& key, Clock::time_point deadline) {
    while (auto event = Next(deadline))
        if (event->change == "new" && Matches(event->window, key)) return event;
    return std::nullopt;
}

}  // namespace ui
