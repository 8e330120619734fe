/*
 * Follows the session's accessibility switch by speaking the D-Bus wire protocol directly over a
 * non-blocking Unix socket. The constructor connects and queues the authentication line; from then
 * on everything happens in Handle, called with what poll reported for Fd and Events. Received
 * bytes gather in in_, pass through the authentication reply once and then through TakeMessages,
 * which cuts out whole messages and gives them to Dispatch. Dispatch updates enabled_ or asks for
 * the value again, while outgoing calls are appended to out_ and sent as the socket accepts them.
 * A failure or malformed input closes the connection, which also clears enabled_.
 */
#include "accessibility_status.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The match rules in TakeAuthReply spell the path, service and bus names out again, so a change
// here must be made there too.
constexpr const char* kStatusPath = "/org/a11y/bus";
constexpr const char* kStatusInterface = "org.a11y.Status";
constexpr const char* kStatusService = "org.a11y.Bus";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kBus = "org.freedesktop.DBus";

// Nothing we listen for comes near this; bigger messages (someone else's, sent to us) are
// passed over unread rather than kept.
constexpr std::size_t kMaxKept = 64 * 1024;
// The protocol's own limit: a header claiming more is garbage.
constexpr std::size_t kMaxMessage = std::size_t{1} << 27;
// Limits what in_ may hold while the end of the reply line has not arrived.
constexpr std::size_t kMaxAuthLine = 512;
// Reads per Handle, so a flooding peer can't hold the UI thread; poll reports the rest.
constexpr int kReadsPerHandle = 16;

// The values stand in the second byte of a message. TakeMessages checks them as a range from the
// first to the last, so they must stay contiguous.
enum : uint8_t { kMethodCall = 1, kMethodReturn = 2, kError = 3, kSignal = 4 };
// Codes that introduce each header field; Call writes them and TakeMessages compares against them.
enum : uint8_t { kPathField = 1, kInterfaceField = 2, kMemberField = 3, kErrorNameField = 4,
                 kReplySerialField = 5, kDestinationField = 6, kSenderField = 7, kSignatureField = 8 };

// Rounds up to a multiple of to: Align(5, 8) is 12 / 8 * 8 = 8, and Align(8, 8) stays 8.
std::size_t Align(std::size_t at, std::size_t to) { return (at + to - 1) / to * to; }

// Reads one message's bytes; positions count from the message's first byte, as its padding does.
// Any read past the end or malformed value sets failed and returns zeroes.
class Reader {
public:
    // The bytes are not copied, so data must outlive the reader and the views it returns.
    Reader(const uint8_t* data, std::size_t size, bool bigEndian) : data_(data), size_(size), big_(bigEndian) {}

    bool Failed() const { return failed_; }
    std::size_t Position() const { return pos_; }
    void Seek(std::size_t pos) { pos <= size_ ? void(pos_ = pos) : Fail(); }

    void Pad(std::size_t to) {
        std::size_t next = Align(pos_, to);
        next <= size_ ? void(pos_ = next) : Fail();
    }
    uint8_t Byte() {
        // The comma expression records the failure and still yields a zero, so callers can read
        // several values and test Failed once at the end.
        if (failed_ || pos_ >= size_) return Fail(), 0;
        return data_[pos_++];
    }
    uint32_t U32() {
        Pad(4);
        // pos_ never exceeds size_, so the subtraction can't wrap, whereas pos_ + 4 > size_ might
        // for a huge position.
        if (failed_ || size_ - pos_ < 4) return Fail(), 0;
        const uint8_t* p = data_ + pos_;
        pos_ += 4;
        return big_ ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                    : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    // s and o: length, bytes, NUL.
    std::string_view String() { return Text(U32()); }
    // g: one byte of length.
    std::string_view Signature() { return Text(Byte()); }

    // Skips one value of the complete type starting at sig[at], moving at past the type.
    void Skip(std::string_view sig, std::size_t& at, int depth = 0) {
        // The depth limit bounds the recursion, as variants in a message can nest without the
        // outer signature showing it.
        if (failed_ || at >= sig.size() || depth > 64) return Fail();
        switch (char code = sig[at++]) {
        case 'y': Byte(); return;
        case 'n': case 'q': Pad(2); Bytes(2); return;
        case 'b': case 'i': case 'u': case 'h': U32(); return;
        case 'x': case 't': case 'd': Pad(8); Bytes(8); return;
        case 's': case 'o': String(); return;
        case 'g': Signature(); return;
        // A variant carries its own signature, which must hold exactly one complete type; anything
        // left after skipping one is an error.
        case 'v': {
            std::string_view inner = Signature();
            std::size_t i = 0;
            Skip(inner, i, depth + 1);
            if (i != inner.size()) Fail();
            return;
        }
        case 'a': {
            // The length counts bytes after the padding to the element's alignment, so the
            // elements need no reading.
            uint32_t length = U32();
            if (at >= sig.size()) return Fail();
            // The padding is present even when the array is empty, so it is skipped whatever the
            // length says.
            Pad(Alignment(sig[at]));
            Bytes(length);
            // The values are already behind, but at still points at the element type: for "as" it
            // must move past the 's' before the caller goes on.
            SkipType(sig, at, depth + 1);
            return;
        }
        case '(': case '{': {
            // Structs and dictionary entries start on a multiple of 8, whatever their first member
            // needs.
            Pad(8);
            char close = code == '(' ? ')' : '}';
            while (!failed_ && at < sig.size() && sig[at] != close) Skip(sig, at, depth + 1);
            // The signature ended before its closing bracket.
            if (at >= sig.size()) return Fail();
            ++at;
            return;
        }
        default: return Fail();
        }
    }

    void Fail() { failed_ = true; }

private:
    void Bytes(std::size_t n) {
        if (failed_ || size_ - pos_ < n) return Fail();
        pos_ += n;
    }
    // The result points into the message's own bytes, without the NUL.
    std::string_view Text(std::size_t length) {
        // The test is <= because the NUL needs a byte too: a text of length 3 takes 4 bytes.
        // Checking the room first keeps the look at the NUL inside the data.
        if (failed_ || size_ - pos_ <= length || data_[pos_ + length] != 0) return Fail(), std::string_view();
        std::string_view text(reinterpret_cast<const char*>(data_ + pos_), length);
        pos_ += length + 1;
        return text;
    }
    // Alignment of a value by the first character of its type. Strings and arrays need 4 for the
    // length in front of them; bytes, signatures and variants start anywhere.
    static std::size_t Alignment(char code) {
        switch (code) {
        case 'n': case 'q': return 2;
        case 'b': case 'i': case 'u': case 'h': case 's': case 'o': case 'a': return 4;
        case 'x': case 't': case 'd': case '(': case '{': return 8;
        default: return 1;
        }
    }
    // Moves at past one complete type in sig without reading any value.
    void SkipType(std::string_view sig, std::size_t& at, int depth) {
        if (at >= sig.size() || depth > 64) return Fail();
        char code = sig[at++];
        // An array is the 'a' plus one element type, so "aas" is passed by three nested calls.
        if (code == 'a') return SkipType(sig, at, depth + 1);
        if (code != '(' && code != '{') return;
        char close = code == '(' ? ')' : '}';
        while (!failed_ && at < sig.size() && sig[at] != close) SkipType(sig, at, depth + 1);
        if (at >= sig.size()) return Fail();
        ++at;
    }

    const uint8_t* data_;
    std::size_t size_;
    bool big_;
    // Stays at or below size_: each step checks the room before it moves.
    std::size_t pos_ = 0;
    // Once set it is not cleared, so one check after a run of reads covers them all.
    bool failed_ = false;
};

// Marshals one little-endian message.
class Writer {
public:
    // Offsets count from the start of bytes_, so each message needs a fresh Writer for its padding
    // to come out right.
    void Pad(std::size_t to) { bytes_.resize(Align(bytes_.size(), to), 0); }
    void Byte(uint8_t value) { bytes_.push_back(value); }
    void U32(uint32_t value) {
        Pad(4);
        // Lowest byte first: 0x01020304 is written as 04 03 02 01, in keeping with the 'l' that
        // Call puts at the start.
        for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(uint8_t(value >> shift));
    }
    // Overwrites four bytes already written, for lengths known only once what they measure is
    // complete. It adds no padding, so at must be the exact offset.
    void PatchU32(std::size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes_[at + i] = uint8_t(value >> (8 * i));
    }
    void String(std::string_view text) {
        U32(uint32_t(text.size()));
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        bytes_.push_back(0);
    }
    void Signature(std::string_view sig) {
        // The length has a single byte, so a signature may have at most 255 characters.
        Byte(uint8_t(sig.size()));
        bytes_.insert(bytes_.end(), sig.begin(), sig.end());
        bytes_.push_back(0);
    }
    // A header field is a struct of the code and a variant, hence the padding to 8 and the
    // one-character signature before the value.
    void Field(uint8_t code, char type, std::string_view value) {
        Pad(8);
        Byte(code);
        Signature(std::string_view(&type, 1));
        type == 'g' ? Signature(value) : String(value);
    }
    std::size_t Size() const { return bytes_.size(); }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// Returns -1 for anything but a hexadecimal digit, which makes Unescape keep a '%' without two
// digits as it is.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Address values escape bytes as %XX.
std::string Unescape(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 2 < value.size() && HexDigit(value[i + 1]) >= 0 && HexDigit(value[i + 2]) >= 0) {
            // "%2f" gives 2 * 16 + 15 = 47, the slash.
            out.push_back(char(HexDigit(value[i + 1]) * 16 + HexDigit(value[i + 2])));
            i += 2;
        } else {
            out.push_back(value[i]);
        }
    }
    return out;
}

// EXTERNAL authentication takes the user id as decimal text with each character in hexadecimal:
// 1000 becomes "31303030".
std::string HexUid() {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (char c : std::to_string(getuid())) {
        hex.push_back(digits[uint8_t(c) >> 4]);
        hex.push_back(digits[uint8_t(c) & 15]);
    }
    return hex;
}

}  // namespace

// One message as parsed by TakeMessages. Its views and data point into in_, so they are valid only
// until the message is erased from there; Dispatch must copy whatever should last longer.
struct AccessibilityStatus::Message {
    uint8_t type = 0;
    bool bigEndian = false;
    // 0 means the message had no such field; real serials are never 0.
    uint32_t replySerial = 0;
    std::string_view path, interface, member, sender, signature;
    const uint8_t* data = nullptr;  // the whole message: body positions count from its start
    std::size_t size = 0;
    std::size_t bodyAt = 0;
};

AccessibilityStatus::AccessibilityStatus() {
    const char* addresses = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!addresses) return;
    std::string_view rest(addresses);
    // The variable may list several addresses separated by ';'. The first unix: address that
    // Connect accepts is used, and other transports are passed over.
    while (!rest.empty() && fd_ < 0) {
        std::size_t end = rest.find(';');
        std::string_view address = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (address.substr(0, 5) == "unix:" && Connect(std::string(address.substr(5)))) break;
    }
}

AccessibilityStatus::~AccessibilityStatus() {
    if (fd_ >= 0) close(fd_);
}

int AccessibilityStatus::Fd() const { return fd_; }

short AccessibilityStatus::Events() const {
    if (fd_ < 0) return 0;
    // A socket becomes writable when its connect has finished, so nothing else is of interest
    // until then.
    if (connecting_) return POLLOUT;
    // POLLOUT is requested only with output pending; an idle socket is nearly always writable and
    // would wake the loop without end.
    return out_.empty() ? POLLIN : POLLIN | POLLOUT;
}

bool AccessibilityStatus::Enabled() const { return enabled_; }

// address: the keys of one unix: address, e.g. "path=/tmp/dbus-x,guid=...".
bool AccessibilityStatus::Connect(const std::string& address) {
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    socklen_t length = 0;
    std::string_view keys(address);
    // The first usable path or abstract key sets length and ends the search; other keys, such as
    // guid, are ignored.
    while (!keys.empty() && length == 0) {
        std::size_t end = keys.find(',');
        std::string_view pair = keys.substr(0, end);
        keys = end == std::string_view::npos ? std::string_view() : keys.substr(end + 1);
        std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = pair.substr(0, eq);
        std::string value = Unescape(pair.substr(eq + 1));
        bool abstract = key == "abstract";
        if ((key != "path" && !abstract) || value.empty()) continue;
        // A path needs its NUL; an abstract name starts with one.
        if (value.size() + 1 > sizeof sa.sun_path) return false;
        // sa was zeroed, which supplies the NUL after a path or before an abstract name.
        std::memcpy(sa.sun_path + (abstract ? 1 : 0), value.data(), value.size());
        // The extra 1 is that NUL. For an abstract name the length must be exact, because every
        // byte counts as part of the name.
        length = socklen_t(offsetof(sockaddr_un, sun_path) + value.size() + 1);
    }
    if (length == 0) return false;

    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&sa), length) != 0 && errno != EINPROGRESS) {
        close(fd);
        return false;
    }
    fd_ = fd;
    // Set even if connect succeeded at once; the first POLLOUT then clears it through the same
    // route in Handle.
    connecting_ = true;
    // The protocol begins with one zero byte before the first command. It is built separately
    // because a literal starting with NUL would give an empty string.
    std::string auth = std::string(1, '\0') + "AUTH EXTERNAL " + HexUid() + "\r\n";
    out_.assign(auth.begin(), auth.end());
    return true;
}

// Drops the connection and everything tied to it. With enabled_ cleared here, Handle reports a
// change if the value was true, and the caller stops the module.
void AccessibilityStatus::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    connecting_ = authenticated_ = enabled_ = getAgain_ = false;
    getSerial_ = 0;
    skip_ = 0;
    in_.clear();
    out_.clear();
}

bool AccessibilityStatus::Handle(short revents) {
    if (fd_ < 0) return false;
    bool was = enabled_;
    bool ok = true;
    if (connecting_ && (revents & (POLLOUT | POLLERR | POLLHUP))) {
        int error = 0;
        socklen_t size = sizeof error;
        // Writability alone doesn't tell success; SO_ERROR holds the outcome of the connect.
        ok = getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        connecting_ = false;
    }
    // A hang-up is read as well, so data sent before it is still taken; the end then shows as a
    // read of 0.
    if (ok && !connecting_ && (revents & (POLLIN | POLLHUP | POLLERR))) ok = Receive();
    // Comes after Receive so that calls queued by the messages just read go out in the same round.
    if (ok && !connecting_ && !out_.empty()) ok = Send();
    if (ok && (revents & POLLNVAL)) ok = false;
    if (!ok) Close();
    return enabled_ != was;
}

// False when the bus closed, failed or sent what we can't take.
bool AccessibilityStatus::Receive() {
    for (int i = 0; i < kReadsPerHandle; ++i) {
        uint8_t buffer[4096];
        ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        // Having nothing more to read, or being interrupted, is the normal end of a round and not
        // a failure.
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        if (n == 0) return false;
        std::size_t at = 0;
        if (skip_ > 0) {
            // Consumes the rest of an oversized message first. With skip_ at 5000 and 4096 bytes
            // read, all are dropped and 904 remain to skip.
            at = std::min<std::size_t>(skip_, std::size_t(n));
            skip_ -= at;
        }
        in_.insert(in_.end(), buffer + at, buffer + n);
        if (!authenticated_) {
            if (!TakeAuthReply()) return false;
            // The reply line is still incomplete, so the bytes can't be parsed as messages yet.
            if (!authenticated_) continue;
        }
        // Also runs in the round that completed authentication, as messages may follow the reply
        // in the same read.
        if (!TakeMessages()) return false;
    }
    return true;
}

bool AccessibilityStatus::Send() {
    while (!out_.empty()) {
        ssize_t n = send(fd_, out_.data(), out_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        // send may take only part; the rest stays in order for the next POLLOUT.
        out_.erase(out_.begin(), out_.begin() + n);
    }
    return true;
}

// The server's one line after our AUTH: OK and its guid, or anything else, which ends it.
bool AccessibilityStatus::TakeAuthReply() {
    static constexpr char kEnd[] = "\r\n";
    // kEnd + 2 leaves out the literal's NUL, which is not part of the line ending.
    auto end = std::search(in_.begin(), in_.end(), kEnd, kEnd + 2);
    if (end == in_.end()) return in_.size() <= kMaxAuthLine;
    std::string line(in_.begin(), end);
    if (line.compare(0, 3, "OK ") != 0) return false;
    in_.erase(in_.begin(), end + 2);
    authenticated_ = true;
    static constexpr char kBegin[] = "BEGIN\r\n";
    // BEGIN ends the text phase, and everything queued after it is binary messages. Hello has to
    // be the first of them, since the bus accepts no other call before it.
    out_.insert(out_.end(), kBegin, kBegin + 7);
    Call(kBus, "/org/freedesktop/DBus", kBus, "Hello", {});
    Call(kBus, "/org/freedesktop/DBus", kBus, "AddMatch",
         {"type='signal',sender='org.a11y.Bus',interface='org.freedesktop.DBus.Properties',"
          "member='PropertiesChanged',path='/org/a11y/bus'"});
    // The launcher can go (its value with it) and come back.
    Call(kBus, "/org/freedesktop/DBus", kBus, "AddMatch",
         {"type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
          "member='NameOwnerChanged',arg0='org.a11y.Bus'"});
    // Asked after the match rules are queued, so a change made between the answer and the
    // subscription can't be missed.
    RequestValue();
    return true;
}

// Takes every whole message from in_; false on garbage.
bool AccessibilityStatus::TakeMessages() {
    std::size_t at = 0;
    bool ok = true;
    // 16 bytes are the fixed header: byte order, type, flags and version, then body length, serial
    // and header fields length, 4 bytes each.
    while (ok && in_.size() - at >= 16) {
        const uint8_t* p = in_.data() + at;
        if ((p[0] != 'l' && p[0] != 'B') || p[3] != 1 || p[1] < kMethodCall || p[1] > kSignal) {
            ok = false;
            break;
        }
        Reader fixed(p, 16, p[0] == 'B');
        fixed.Seek(4);
        std::size_t bodyLength = fixed.U32();
        fixed.U32();
        std::size_t fieldsLength = fixed.U32();
        // Both lengths are checked before they are added, so the sums below can't overflow.
        if (bodyLength > kMaxMessage || fieldsLength > kMaxMessage) {
            ok = false;
            break;
        }
        // The fields are padded to 8 before the body, and their length leaves that padding out: 45
        // bytes end at 61 and the body starts at 64.
        std::size_t bodyAt = Align(16 + fieldsLength, 8);
        std::size_t total = bodyAt + bodyLength;
        if (total > kMaxMessage) {
            ok = false;
            break;
        }
        if (total > kMaxKept) {
            std::size_t have = in_.size() - at;
            // Notes what has yet to arrive. For a message of 100000 bytes with 4096 at hand, skip_
            // becomes 95904 and Receive discards that many.
            skip_ = total - std::min(total, have);
            at += std::min(total, have);
            continue;
        }
        // The message is incomplete; its beginning stays in in_ until more is read.
        if (in_.size() - at < total) break;

        Message message;
        message.type = p[1];
        message.bigEndian = p[0] == 'B';
        message.data = p;
        message.size = total;
        message.bodyAt = bodyAt;
        // Starts at the message's first byte because alignment counts from there, and ends at
        // bodyAt so that no field can reach into the body.
        Reader fields(p, bodyAt, message.bigEndian);
        fields.Seek(16);
        while (!fields.Failed() && fields.Position() < 16 + fieldsLength) {
            fields.Pad(8);
            uint8_t code = fields.Byte();
            std::string_view type = fields.Signature();
            if (type == "s" || type == "o") {
                std::string_view value = fields.String();
                if (code == kPathField) message.path = value;
                else if (code == kInterfaceField) message.interface = value;
                else if (code == kMemberField) message.member = value;
                else if (code == kSenderField) message.sender = value;
            } else if (type == "g") {
                std::string_view value = fields.Signature();
                if (code == kSignatureField) message.signature = value;
            } else if (type == "u" && code == kReplySerialField) {
                message.replySerial = fields.U32();
            } else {
                std::size_t i = 0;
                // Fields not needed here still have to be walked over, since only their type tells
                // where the next one starts.
                fields.Skip(type, i);
                if (i != type.size()) fields.Fail();
            }
        }
        // The fields must end exactly where their length says; otherwise the message is rejected
        // before Dispatch sees it.
        ok = !fields.Failed() && fields.Position() == 16 + fieldsLength && Dispatch(message);
        at += total;
    }
    // Erased once after the loop, as the views of each message point into in_ while it is handled.
    in_.erase(in_.begin(), in_.begin() + std::min(at, in_.size()));
    return ok && in_.size() <= kMaxKept;
}

// Acts on a message; false when its body is not what its signature says.
bool AccessibilityStatus::Dispatch(const Message& m) {
    Reader body(m.data, m.size, m.bigEndian);
    body.Seek(m.bodyAt);
    // getSerial_ is 0 when no question is open, so replies to Hello and AddMatch match nothing
    // here and fall through as ignored.
    if ((m.type == kMethodReturn || m.type == kError) && getSerial_ != 0 && m.replySerial == getSerial_) {
        // Cleared before RequestValue below, which would otherwise only set getAgain_ and send
        // nothing.
        getSerial_ = 0;
        // An error (no launcher to start, say) leaves nobody asking.
        bool value = false;
        if (m.type == kMethodReturn && m.signature == "v") {
            std::string_view type = body.Signature();
            if (type == "b") value = body.U32() != 0;
        }
        enabled_ = value;
        // Something changed while the question was under way, so this answer may already be out of
        // date and is followed by a new one.
        if (getAgain_) {
            getAgain_ = false;
            RequestValue();
        }
        return !body.Failed();
    }
    if (m.type != kSignal) return true;

    if (m.member == "PropertiesChanged" && m.interface == kProperties && m.path == kStatusPath &&
        m.signature == "sa{sv}as") {
        // The signal names the interface whose properties changed; others at the same path are of
        // no interest.
        if (body.String() != kStatusInterface) return !body.Failed();
        uint32_t length = body.U32();
        // The array length leaves out the padding before the first entry, so the end is counted
        // from after it.
        body.Pad(8);
        std::size_t end = body.Position() + length;
        if (end > m.size) return false;
        while (!body.Failed() && body.Position() < end) {
            body.Pad(8);
            std::string_view name = body.String();
            std::string_view type = body.Signature();
            if (name == "IsEnabled" && type == "b") {
                // The new value comes with the signal, so no question is needed.
                enabled_ = body.U32() != 0;
            } else {
                std::size_t i = 0;
                body.Skip(type, i);
                if (i != type.size()) body.Fail();
            }
        }
        // The entries must fill the announced length exactly; an overrun would make the list after
        // them be read from the wrong place.
        if (body.Position() != end) body.Fail();
        // The second array names properties that changed without giving their value, so IsEnabled
        // in it has to be asked for.
        length = body.U32();
        end = body.Position() + length;
        if (end > m.size) return false;
        while (!body.Failed() && body.Position() < end)
            if (body.String() == "IsEnabled") RequestValue();
        return !body.Failed();
    }
    if (m.member == "NameOwnerChanged" && m.interface == kBus && m.sender == kBus && m.signature == "sss") {
        std::string_view name = body.String();
        // The arguments are the name, its old owner and its new one. The old owner is read only to
        // get past it.
        body.String();
        std::string_view owner = body.String();
        if (body.Failed()) return false;
        if (name != kStatusService) return true;
        // An empty new owner means the service has left the bus, and its value went with it.
        if (owner.empty()) {
            enabled_ = false;
        } else {
            RequestValue();
        }
    }
    return true;
}

// Queues one method call in out_; Handle sends it later. All arguments are strings, and the serial
// used is left in serial_ for a caller that wants to recognise the reply.
void AccessibilityStatus::Call(const char* destination, const char* path, const char* interface,
                               const char* member, const std::vector<std::string>& args) {
    Writer w;
    w.Byte('l');
    w.Byte(kMethodCall);
    w.Byte(0);
    w.Byte(1);
    w.U32(0);  // body length, patched below
    w.U32(++serial_);
    w.U32(0);  // header fields length, patched below
    w.Field(kPathField, 'o', path);
    w.Field(kDestinationField, 's', destination);
    w.Field(kInterfaceField, 's', interface);
    w.Field(kMemberField, 's', member);
    // One 's' for each argument, so two give "ss". A call without arguments has no signature
    // field.
    if (!args.empty()) w.Field(kSignatureField, 'g', std::string(args.size(), 's'));
    // Taken before the padding, which the protocol leaves out of the fields length; 16 is the size
    // of the fixed header.
    w.PatchU32(12, uint32_t(w.Size() - 16));
    w.Pad(8);
    std::size_t bodyAt = w.Size();
    for (const std::string& arg : args) w.String(arg);
    w.PatchU32(4, uint32_t(w.Size() - bodyAt));
    out_.insert(out_.end(), w.Bytes().begin(), w.Bytes().end());
}

// Asks the launcher (starting it if need be) for IsEnabled; one question at a time.
void AccessibilityStatus::RequestValue() {
    if (getSerial_ != 0) {
        // Any number of requests during an open question come down to a single repeat.
        getAgain_ = true;
        return;
    }
    Call(kStatusService, kStatusPath, kProperties, "Get", {kStatusInterface, "IsEnabled"});
    // Call has just advanced serial_, so this is the serial the reply will refer to.
    getSerial_ = serial_;
}
