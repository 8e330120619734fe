// The accessibility status watcher against a real session bus (dbus-daemon, with at-spi2-core's
// launcher activated on demand, its IsEnabled set through gdbus) and against a fake bus of the
// test's own that sends hand-made bytes: split, joined, big-endian, oversized and broken.
#include "accessibility_status.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Polls the watcher (and, if given, one more descriptor handed to `other`) until done() or the
// deadline; returns done(). Counts the changes Handle reports.
struct Driver {
    // Held by reference: the watcher must outlive the driver's use, and a new watcher needs a new
    // driver.
    AccessibilityStatus& status;
    int changes = 0;

    bool Until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms, int otherFd = -1,
               const std::function<void()>& other = {}) {
        auto deadline = Clock::now() + limit;
        while (!done()) {
            // Rounded up, so a remainder of 0.4 ms counts as 1 ms and the loop gives up only once
            // the deadline has really passed.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left <= 0ms) return false;
            pollfd fds[2] = {{status.Fd(), status.Events(), 0}, {otherFd, POLLIN, 0}};
            int count = otherFd >= 0 ? 2 : 1;
            // After the watcher has dropped its bus the descriptor is negative. poll() skips such
            // an entry and just sleeps, so Until still keeps time.
            if (fds[0].fd < 0) fds[0].events = 0;
            // Sleeps 50 ms at most, because done() may depend on something no descriptor
            // announces, such as a process having started.
            if (poll(fds, count, int(std::min<long>(left.count(), 50))) < 0) return false;
            if (fds[0].fd >= 0 && fds[0].revents && status.Handle(fds[0].revents)) ++changes;
            if (count == 2 && fds[1].revents) other();
        }
        return true;
    }
    // Keeps the watcher going for a while, for checks that nothing happens.
    void For(std::chrono::milliseconds time) { Until([] { return false; }, time); }
};

// Sets DBUS_SESSION_BUS_ADDRESS for its lifetime, or removes it when given null, and puts the
// former state back at the end. Two of these must end in the reverse order of their creation, or
// the older one's restore is overwritten by the younger one's.
class ScopedAddress {
public:
    explicit ScopedAddress(const char* value) {
        // The text is copied before setenv, which may invalidate the pointer getenv returned. had_
        // tells a variable that was empty from one that was not set.
        if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) old_ = old, had_ = true;
        value ? setenv("DBUS_SESSION_BUS_ADDRESS", value, 1) : unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    ~ScopedAddress() {
        had_ ? setenv("DBUS_SESSION_BUS_ADDRESS", old_.c_str(), 1) : unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

private:
    std::string old_;
    bool had_ = false;
};

TEST(AccessibilityStatusNoBus, NeverConnectsNorHangs) {
    std::string abstract = "unix:abstract=morvelin-nobody-" + std::to_string(getpid());
    // Null stands for an unset variable. The others are malformed, of a kind without a usable
    // socket path, or well formed with nobody listening; the last is a list whose two alternatives
    // both lead nowhere.
    const char* cases[] = {
        nullptr,
        "",
        "garbage",
        "tcp:host=127.0.0.1,port=1",
        "unix:runtime=yes",
        "unix:path=/nonexistent/morvelin/bus",
        "unix:path=",
        abstract.c_str(),
        "unix:path=/nonexistent/morvelin/bus;unix:abstract=also-nobody-here",
    };
    for (const char* address : cases) {
        SCOPED_TRACE(address ? address : "(unset)");
        ScopedAddress scoped(address);
        AccessibilityStatus status;
        Driver driver{status};
        // The watcher may give up at once or only after some events, so the test waits for the
        // descriptor to go, then checks that a finished watcher asks for no events and reports no
        // change even if handed one.
        EXPECT_TRUE(driver.Until([&] { return status.Fd() < 0; }, 2000ms));
        EXPECT_FALSE(status.Enabled());
        EXPECT_EQ(status.Events(), 0);
        EXPECT_FALSE(status.Handle(POLLIN));
        EXPECT_EQ(driver.changes, 0);
    }
}

// --- A real session bus -------------------------------------------------------------------

pid_t Spawn(const std::vector<std::string>& args, char** env, int outFd = -1, int errFd = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 lose the close-on-exec flag, so the child gets these descriptors as
    // its stdout or stderr while the O_CLOEXEC originals close in it.
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    if (errFd >= 0) posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    std::vector<char*> argv;
    // The pointers lead into args, which outlives the spawn call.
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs a command to its end and returns its exit code, or -1 if it could not be started or was
// ended by a signal.
int RunQuietly(const std::vector<std::string>& args) {
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // environ is read at the time of the call, so a ScopedAddress in force decides which bus the
    // command talks to.
    pid_t pid = Spawn(args, environ, null, null);
    close(null);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Finds the direct children of this process, zombies included, by reading the PPid line of each
// process in /proc. A process that exits during the scan has no readable status and is passed
// over.
std::vector<pid_t> Children() {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (dirent* entry = readdir(proc)) {
        // Entries that are not processes, such as "meminfo", give 0 here and are skipped.
        pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        std::ifstream status("/proc/" + std::string(entry->d_name) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("PPid:", 0) == 0 && std::atoi(line.c_str() + 5) == getpid()) found.push_back(pid);
    }
    closedir(proc);
    return found;
}

class AccessibilityStatusBus : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The launcher leaves its bus daemon's process tree; orphans come to us, to be reaped
        // and counted, as this machine's init reaps none.
        if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) subreaperError_ = errno;
    }

    void SetUp() override {
        // qemu-user (7.2) refuses it with EINVAL: what outlives the bus would go unseen.
        if (subreaperError_)
            GTEST_SKIP() << "we can't be the subreaper of the bus's processes (prctl: " << std::strerror(subreaperError_)
                         << "), so what outlives the bus can't be counted";
        char dir[] = "/tmp/morvelin-a11y-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        runtime_ = dir;
        // The daemon, and what it activates, in an environment of their own: no display, no
        // settings written anywhere.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string_view var(*e);
            if (var.rfind("DISPLAY=", 0) == 0 || var.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
                var.rfind("XDG_RUNTIME_DIR=", 0) == 0 || var.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0 ||
                var.rfind("GSETTINGS_BACKEND=", 0) == 0)
                continue;
            env.emplace_back(var);
        }
        env.push_back("XDG_RUNTIME_DIR=" + runtime_);
        env.push_back("GSETTINGS_BACKEND=memory");
        std::vector<char*> envp;
        for (std::string& var : env) envp.push_back(var.data());
        envp.push_back(nullptr);

        int pipeFds[2];
        ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
        // Quiet: as root it warns of an fd limit it can't raise, and logs each activation.
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        daemon_ = Spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, envp.data(), pipeFds[1], null);
        close(null);
        close(pipeFds[1]);
        ASSERT_GT(daemon_, 0) << "dbus-daemon (Debian package dbus) is needed";
        std::string address;
        pollfd fd{pipeFds[0], POLLIN, 0};
        while (address.find('\n') == std::string::npos && poll(&fd, 1, 5000) > 0) {
            char buffer[256];
            ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            address.append(buffer, n);
        }
        close(pipeFds[0]);
        ASSERT_NE(address.find('\n'), std::string::npos) << "dbus-daemon printed no address";
        address.resize(address.find('\n'));
        address_ = std::make_unique<ScopedAddress>(address.c_str());
    }

    void TearDown() override {
        if (subreaperError_) return;
        KillDaemon();
        address_.reset();
        // The launcher exits when its bus goes; nothing of ours may stay.
        auto deadline = Clock::now() + 5s;
        std::vector<pid_t> left;
        do {
            while (waitpid(-1, nullptr, WNOHANG) > 0) {
            }
            left = Children();
            if (left.empty()) break;
            usleep(20000);
        } while (Clock::now() < deadline);
        for (pid_t pid : left) kill(pid, SIGKILL);
        while (!left.empty() && waitpid(-1, nullptr, 0) > 0) {
        }
        EXPECT_TRUE(left.empty()) << left.size() << " processes outlived their bus";
        rmdir((runtime_ + "/at-spi").c_str());
        rmdir(runtime_.c_str());
    }

    // Waits until the daemon has really ended. Setting daemon_ to -1 lets a test call this itself
    // and TearDown call it again without signalling a pid that is no longer ours.
    void KillDaemon() {
        if (daemon_ <= 0) return;
        kill(daemon_, SIGTERM);
        waitpid(daemon_, nullptr, 0);
        daemon_ = -1;
    }

    // Sets the property through the launcher, which the bus starts if it is not running; 0 means
    // success. The angle brackets make the value a variant in gdbus's notation, as Properties.Set
    // requires.
    static int SetEnabled(bool value) {
        return RunQuietly({"gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                    "--method", "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled",
                    value ? "<true>" : "<false>"});
    }
    // Asks the bus itself who owns the name. That does not start the launcher, so a true result
    // means something else did.
    static bool LauncherRunning() {
        return RunQuietly({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                    "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetNameOwner", "org.a11y.Bus"}) == 0;
    }

    static inline int subreaperError_ = 0;
    std::string runtime_;
    pid_t daemon_ = -1;
    std::unique_ptr<ScopedAddress> address_;
};

TEST_F(AccessibilityStatusBus, AsksTheLauncherAndFollowsItsSets) {
    AccessibilityStatus status;
    ASSERT_GE(status.Fd(), 0);
    Driver driver{status};
    // Our Get starts the launcher, which says false.
    ASSERT_TRUE(driver.Until([&] { return LauncherRunning(); }));
    // Leaves time for the reply to the Get. It says false, which the watcher already assumed, so
    // no change may be counted.
    driver.For(300ms);
    EXPECT_FALSE(status.Enabled());
    EXPECT_GE(status.Fd(), 0);
    EXPECT_EQ(driver.changes, 0);

    for (bool value : {true, false, true}) {
        SCOPED_TRACE(value);
        // Each value differs from the one before, so each Set must count exactly once, even if the
        // watcher were to hear of it in more than one way.
        int before = driver.changes;
        ASSERT_EQ(SetEnabled(value), 0);
        EXPECT_TRUE(driver.Until([&] { return status.Enabled() == value; }));
        EXPECT_EQ(driver.changes, before + 1);
    }
}

// The change signal went out before the watcher existed, so only the reply to its own Get can tell
// it the value.
TEST_F(AccessibilityStatusBus, HearsAValueSetBeforeItStarted) {
    ASSERT_EQ(SetEnabled(true), 0);
    AccessibilityStatus status;
    Driver driver{status};
    EXPECT_TRUE(driver.Until([&] { return status.Enabled(); }));
    EXPECT_EQ(driver.changes, 1);
}

TEST_F(AccessibilityStatusBus, LosesEverythingWithItsBus) {
    ASSERT_EQ(SetEnabled(true), 0);
    AccessibilityStatus status;
    Driver driver{status};
    ASSERT_TRUE(driver.Until([&] { return status.Enabled(); }));
    KillDaemon();
    EXPECT_TRUE(driver.Until([&] { return status.Fd() < 0; }));
    EXPECT_FALSE(status.Enabled());
    // One change for hearing true and one for falling back to false when the bus went.
    EXPECT_EQ(driver.changes, 2);
    EXPECT_EQ(status.Events(), 0);
}

TEST_F(AccessibilityStatusBus, FalseWhenTheLauncherGoesAndTrueWhenItComesBackSet) {
    ASSERT_EQ(SetEnabled(true), 0);
    AccessibilityStatus status;
    Driver driver{status};
    ASSERT_TRUE(driver.Until([&] { return status.Enabled(); }));
    std::vector<pid_t> launchers;
    // The orphaned launcher has been handed to this process, which is why it is found among our
    // children and not the daemon's.
    for (pid_t pid : Children()) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        // The kernel cuts a process name in comm to 15 characters, and this prefix is exactly that
        // long.
        if (name.rfind("at-spi-bus-laun", 0) == 0) launchers.push_back(pid);
    }
    ASSERT_EQ(launchers.size(), 1u);
    kill(launchers[0], SIGTERM);
    EXPECT_TRUE(driver.Until([&] { return !status.Enabled(); }));
    // Only the launcher went. The bus connection must survive, or the watcher could not hear the
    // launcher come back.
    EXPECT_GE(status.Fd(), 0);
    // Started again by someone else's call, with the value set afresh.
    ASSERT_EQ(SetEnabled(true), 0);
    EXPECT_TRUE(driver.Until([&] { return status.Enabled(); }));
    // True, false when the launcher left, and true again.
    EXPECT_EQ(driver.changes, 3);
}

// --- A fake bus sending hand-made bytes ---------------------------------------------------

// Marshals messages as a bus would send them, in either byte order.
class Bytes {
public:
    explicit Bytes(bool big) : big_(big) {}
    // Rounds the size up to a multiple of to, filling with zeros: 5 bytes padded to 4 become 8,
    // while 8 stay 8. Alignment counts from the start of this buffer, so a part built separately
    // must later be placed at an equally aligned offset.
    void Pad(std::size_t to) { data.resize((data.size() + to - 1) / to * to, 0); }
    void Byte(uint8_t v) { data.push_back(v); }
    void U32(uint32_t v) {
        Pad(4);
        // The shift picks the byte for each place: 1000 (0x3E8) becomes E8 03 00 00 in
        // little-endian order and 00 00 03 E8 in big-endian order.
        for (int i = 0; i < 4; ++i) data.push_back(uint8_t(v >> (big_ ? 24 - 8 * i : 8 * i)));
    }
    // The length leaves out the closing NUL: "deep" gives the length 4 followed by 5 bytes.
    void Str(const std::string& s) {
        U32(uint32_t(s.size()));
        data.insert(data.end(), s.begin(), s.end());
        data.push_back(0);
    }
    // Unlike a string, a signature has a one-byte length and needs no alignment.
    void Sig(const std::string& s) {
        Byte(uint8_t(s.size()));
        data.insert(data.end(), s.begin(), s.end());
        data.push_back(0);
    }
    bool Big() const { return big_; }
    std::vector<uint8_t> data;

private:
    bool big_;
};

// What varies between test messages. The type is 4 for a signal, 2 for a method reply and 3 for an
// error. A text left empty, or a reply serial of 0, keeps that field out of the message.
struct Header {
    uint8_t type = 4;
    std::string path, interface, member, sender = ":1.7", signature;
    uint32_t replySerial = 0;
    std::string errorName;
};

// Builds a whole message: 16 fixed bytes, the header fields, padding to 8, then the body. The body
// is marshalled first in its own buffer because its length stands in the header; its inner
// alignment stays right since it begins at a multiple of 8.
std::vector<uint8_t> Message(bool big, const Header& h, const std::function<void(Bytes&)>& body) {
    Bytes b(big);
    body(b);
    Bytes m(big);
    m.Byte(big ? 'B' : 'l');
    m.Byte(h.type);
    m.Byte(0);
    m.Byte(1);
    m.U32(uint32_t(b.data.size()));
    m.U32(1000);
    // Room for the length of the header fields, at offset 12, filled in once they are written.
    m.U32(0);
    // Each field is a struct of a code and a variant, so it starts at a multiple of 8 and carries
    // its type's signature before the value.
    auto field = [&](uint8_t code, const char* type, const std::function<void()>& value) {
        m.Pad(8);
        m.Byte(code);
        m.Sig(type);
        value();
    };
    if (!h.path.empty()) field(1, "o", [&] { m.Str(h.path); });
    if (!h.interface.empty()) field(2, "s", [&] { m.Str(h.interface); });
    if (!h.member.empty()) field(3, "s", [&] { m.Str(h.member); });
    if (!h.errorName.empty()) field(4, "s", [&] { m.Str(h.errorName); });
    if (h.replySerial) field(5, "u", [&] { m.U32(h.replySerial); });
    field(6, "s", [&] { m.Str(":1.3"); });
    field(7, "s", [&] { m.Str(h.sender); });
    if (!h.signature.empty()) field(8, "g", [&] { m.Sig(h.signature); });
    // Taken before the padding below, which the protocol does not count as part of the fields.
    uint32_t fields = uint32_t(m.data.size() - 16);
    Bytes patch(big);
    patch.U32(fields);
    std::copy(patch.data.begin(), patch.data.end(), m.data.begin() + 12);
    m.Pad(8);
    m.data.insert(m.data.end(), b.data.begin(), b.data.end());
    return m.data;
}

// One property of a changed dictionary. The function writes the value after the type's signature
// and must do any padding to 8 itself.
struct Entry {
    std::string name, type;
    std::function<void(Bytes&)> value;
};

std::vector<uint8_t> PropertiesChanged(bool big, const std::string& interface, const std::vector<Entry>& changed,
                                       const std::vector<std::string>& invalidated,
                                       const std::string& path = "/org/a11y/bus") {
    Header h;
    h.path = path;
    h.interface = "org.freedesktop.DBus.Properties";
    h.member = "PropertiesChanged";
    h.signature = "sa{sv}as";
    return Message(big, h, [&](Bytes& b) {
        b.Str(interface);
        // Collected apart because the array's length in bytes comes before its entries.
        Bytes dict(b.Big());
        for (const Entry& e : changed) {
            dict.Pad(8);
            dict.Str(e.name);
            dict.Sig(e.type);
            e.value(dict);
        }
        // The padding between this length and the first entry is not counted, and an empty
        // dictionary has it all the same.
        b.U32(uint32_t(dict.data.size()));
        b.Pad(8);
        // The dict's entries were padded from an 8-aligned start, as they are here.
        b.data.insert(b.data.end(), dict.data.begin(), dict.data.end());
        // Strings need alignment to 4 only, and the length written before them ends at a multiple
        // of 4, so names built from offset 0 fit in unchanged.
        Bytes names(b.Big());
        for (const std::string& name : invalidated) names.Str(name);
        b.U32(uint32_t(names.data.size()));
        b.data.insert(b.data.end(), names.data.begin(), names.data.end());
    });
}

Entry Bool(const std::string& name, bool value) {
    // A D-Bus boolean takes four bytes, 0 or 1.
    return {name, "b", [value](Bytes& b) { b.U32(value); }};
}

std::vector<uint8_t> Enabled(bool value, bool big = false) {
    return PropertiesChanged(big, "org.a11y.Status", {Bool("IsEnabled", value)}, {});
}

std::vector<uint8_t> GetReply(uint32_t serial, bool value) {
    Header h;
    h.type = 2;
    h.replySerial = serial;
    h.signature = "v";
    return Message(false, h, [&](Bytes& b) {
        b.Sig("b");
        b.U32(value);
    });
}

// Joins messages so that one Send can deliver several back to back.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Plays the bus over a listening socket: SetUp connects a fresh watcher to it, Authenticate brings
// the watcher to its first Get, and the tests then send bytes and see what it makes of them. Some
// tests call TearDown and SetUp in a loop for a new connection, and clear heard_ themselves since
// neither does.
class AccessibilityStatusFakeBus : public ::testing::Test {
protected:
    void SetUp() override {
        static int count = 0;
        // The counter gives a repeated SetUp within one process a new name.
        std::string name = "morvelin-fake-bus-" + std::to_string(getpid()) + "-" + std::to_string(++count);
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        std::memcpy(sa.sun_path + 1, name.data(), name.size());
        // The zero byte left at the front makes the name abstract. Such a name is measured by the
        // address length, not by a NUL, so the length must end exactly at its last character.
        ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&sa), socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size())), 0);
        ASSERT_EQ(listen(listener_, 1), 0);
        // On a repeated SetUp the former address must be restored first. Otherwise the new object
        // would be made, and the old one's destructor would then undo its setting.
        address_.reset();
        address_ = std::make_unique<ScopedAddress>(("unix:abstract=" + name + ",guid=0123").c_str());
        status_ = std::make_unique<AccessibilityStatus>();
        driver_ = std::make_unique<Driver>(Driver{*status_});
        // The watcher has begun to connect in its constructor; the listen queue holds the
        // connection until it is accepted below.
        ASSERT_GE(status_->Fd(), 0);
        pollfd pending{listener_, POLLIN, 0};
        ASSERT_EQ(poll(&pending, 1, 2000), 1);
        peer_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(peer_, 0);
    }
    void TearDown() override {
        if (peer_ >= 0) close(peer_);
        close(listener_);
    }

    // Reads what the watcher sends, while driving it, until done(heard so far).
    bool Hear(const std::function<bool(const std::string&)>& done) {
        // Reading happens inside the watcher's own loop, since both ends live in this one thread
        // and the watcher sends only while it is driven.
        return driver_->Until([&] { return done(heard_); }, 3000ms, peer_, [&] {
            char buffer[4096];
            ssize_t n = read(peer_, buffer, sizeof buffer);
            if (n > 0) heard_.append(buffer, n);
        });
    }
    // The serials of the Get calls heard so far (little-endian, as the watcher sends them).
    std::vector<uint32_t> Gets() {
        std::vector<uint32_t> serials;
        // Messages begin right after the text part of the login, which ends with this line of 7
        // bytes.
        std::size_t at = heard_.find("BEGIN\r\n");
        if (at == std::string::npos) return serials;
        at += 7;
        auto u32 = [&](std::size_t i) {
            uint32_t v = 0;
            // Goes from the highest byte down: E8 03 00 00 gives 0x3E8, that is 1000.
            for (int k = 3; k >= 0; --k) v = v << 8 | uint8_t(heard_[i + k]);
            return v;
        };
        while (heard_.size() - at >= 16) {
            // Header and fields rounded up to 8, plus the body: with 109 bytes of fields and a
            // body of 40, 125 becomes 128 and the total is 168. An incomplete last message is left
            // for a later call.
            std::size_t total = (16 + u32(at + 12) + 7) / 8 * 8 + u32(at + 4);
            if (heard_.size() - at < total) break;
            std::string message = heard_.substr(at, total);
            // Matching the closing NUL too keeps out longer names that begin with Get. The
            // explicit length 4 is what puts that NUL into the search text.
            if (message.find(std::string("Get\0", 4)) != std::string::npos) serials.push_back(u32(at + 8));
            at += total;
        }
        return serials;
    }
    void Authenticate() {
        ASSERT_TRUE(Hear([](const std::string& s) { return s.find("\r\n") != std::string::npos; }));
        // The login starts with a single zero byte, which is why both sides are compared by
        // length, 15 bytes.
        EXPECT_EQ(heard_.substr(0, 15), std::string("\0AUTH EXTERNAL ", 15));
        Send("OK 0123456789abcdef0123456789abcdef\r\n");
        // Other calls may come before the Get; Gets() passes over them.
        ASSERT_TRUE(Hear([&](const std::string&) { return Gets().size() == 1; }));
    }
    void Send(const std::string& bytes) { Send(std::vector<uint8_t>(bytes.begin(), bytes.end())); }
    // Writes it all, driving the watcher while the socket is full.
    void Send(const std::vector<uint8_t>& bytes) {
        std::size_t sent = 0;
        auto deadline = Clock::now() + 3s;
        while (sent < bytes.size() && Clock::now() < deadline) {
            // Never blocks, because the reader is in this same thread and a full socket would then
            // never empty. MSG_NOSIGNAL turns a closed watcher into an error instead of a fatal
            // SIGPIPE.
            ssize_t n = send(peer_, bytes.data() + sent, bytes.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) sent += n;
            else if (errno == EAGAIN) driver_->For(1ms);
            else break;
        }
        ASSERT_EQ(sent, bytes.size());
    }
    bool Settle(const std::function<bool()>& done) { return driver_->Until(done, 3000ms); }

    int listener_ = -1, peer_ = -1;
    std::string heard_;
    std::unique_ptr<ScopedAddress> address_;
    std::unique_ptr<AccessibilityStatus> status_;
    std::unique_ptr<Driver> driver_;
};

TEST_F(AccessibilityStatusFakeBus, ReplyArrivingByteByByte) {
    Authenticate();
    std::vector<uint8_t> reply = GetReply(Gets()[0], true);
    for (std::size_t i = 0; i < reply.size(); ++i) {
        Send(std::vector<uint8_t>(1, reply[i]));
        driver_->For(2ms);
        // The value may turn true with the last byte and not one earlier: acting on an incomplete
        // message would show here.
        ASSERT_EQ(status_->Enabled(), i + 1 == reply.size()) << "after byte " << i;
    }
    EXPECT_EQ(driver_->changes, 1);
    EXPECT_GE(status_->Fd(), 0);
}

TEST_F(AccessibilityStatusFakeBus, AuthReplySplitAndMessagesJoined) {
    ASSERT_TRUE(Hear([](const std::string& s) { return s.find("\r\n") != std::string::npos; }));
    // The line is cut inside its text and again between CR and LF, so the watcher has to keep what
    // it has and wait for the full ending.
    Send("OK 0123456789abcdef");
    driver_->For(20ms);
    Send("0123456789abcdef\r");
    driver_->For(20ms);
    Send("\n");
    ASSERT_TRUE(Hear([&](const std::string&) { return Gets().size() == 1; }));
    // An unrelated signal, then two changes in one read: the last one counts.
    Header other;
    other.path = "/org/freedesktop/DBus";
    other.interface = "org.freedesktop.DBus";
    other.member = "NameAcquired";
    other.sender = "org.freedesktop.DBus";
    other.signature = "s";
    Send(Message(false, other, [](Bytes& b) { b.Str(":1.3"); }) + Enabled(false) + Enabled(true));
    EXPECT_TRUE(Settle([&] { return status_->Enabled(); }));
    // The false repeats what the watcher already holds, so only the true counts.
    EXPECT_EQ(driver_->changes, 1);
}

TEST_F(AccessibilityStatusFakeBus, FindsIsEnabledAmongOtherProperties) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        Authenticate();
        const bool want = true;
        // To reach IsEnabled the watcher must step over values by their signatures: an empty array
        // that is just a length, a struct aligned to 8 but 9 bytes long, and a variant within a
        // variant. The entry and the invalidated name after it must parse as well.
        Send(PropertiesChanged(big, "org.a11y.Status",
                               {Bool("ScreenReaderEnabled", !want),
                                {"Names", "as", [](Bytes& b) { b.U32(0); }},
                                {"Point", "(xy)", [](Bytes& b) { b.Pad(8); for (int i = 0; i < 8; ++i) b.Byte(0xff); b.Byte(3); }},
                                {"Nested", "v", [](Bytes& b) { b.Sig("s"); b.Str("deep"); }},
                                Bool("IsEnabled", want),
                                {"Last", "t", [](Bytes& b) { b.Pad(8); for (int i = 0; i < 8; ++i) b.Byte(1); }}},
                               {"Other"}));
        EXPECT_TRUE(Settle([&] { return status_->Enabled() == want; }));
        EXPECT_GE(status_->Fd(), 0);
        // The next round needs a new login, and Gets() would otherwise start from the BEGIN of the
        // old one.
        heard_.clear();
        TearDown();
        SetUp();
    }
}

TEST_F(AccessibilityStatusFakeBus, IgnoresOtherInterfacesAndPaths) {
    Authenticate();
    // Three near misses: the right property of another interface, the right interface at another
    // path, and a reply to a serial other than the Get's.
    Send(PropertiesChanged(false, "org.a11y.Other", {Bool("IsEnabled", true)}, {}) +
         PropertiesChanged(false, "org.a11y.Status", {Bool("IsEnabled", true)}, {}, "/org/a11y/elsewhere") +
         GetReply(Gets()[0] + 100, true));
    driver_->For(100ms);
    EXPECT_FALSE(status_->Enabled());
    EXPECT_GE(status_->Fd(), 0);
}

TEST_F(AccessibilityStatusFakeBus, AsksAgainWhenInvalidatedAndAnErrorMeansFalse) {
    Authenticate();
    Send(GetReply(Gets()[0], true));
    ASSERT_TRUE(Settle([&] { return status_->Enabled(); }));
    // An invalidated property comes without its new value, so the watcher has to send a second Get
    // to learn it.
    Send(PropertiesChanged(false, "org.a11y.Status", {}, {"IsEnabled"}));
    ASSERT_TRUE(Hear([&](const std::string&) { return Gets().size() == 2; }));
    Header error;
    error.type = 3;
    error.replySerial = Gets()[1];
    error.errorName = "org.freedesktop.DBus.Error.ServiceUnknown";
    error.signature = "s";
    Send(Message(false, error, [](Bytes& b) { b.Str("gone"); }));
    EXPECT_TRUE(Settle([&] { return !status_->Enabled(); }));
    EXPECT_GE(status_->Fd(), 0);
}

TEST_F(AccessibilityStatusFakeBus, PassesOverAMessageTooBigToKeep) {
    Authenticate();
    Header big;
    big.path = "/anything";
    big.interface = "org.example.Noise";
    big.member = "Noise";
    big.signature = "s";
    // A body of a little over 300 KiB with a real change right behind it: the watcher must drop
    // the first yet count its bytes exactly to find where the second begins.
    Send(Message(false, big, [](Bytes& b) { b.Str(std::string(300 * 1024, 'x')); }) + Enabled(true));
    EXPECT_TRUE(Settle([&] { return status_->Enabled(); }));
    EXPECT_GE(status_->Fd(), 0);
}

TEST_F(AccessibilityStatusFakeBus, RejectedAuthenticationEndsIt) {
    ASSERT_TRUE(Hear([](const std::string& s) { return s.find("\r\n") != std::string::npos; }));
    Send("REJECTED EXTERNAL\r\n");
    EXPECT_TRUE(Settle([&] { return status_->Fd() < 0; }));
    EXPECT_FALSE(status_->Enabled());
}

TEST_F(AccessibilityStatusFakeBus, AnEndlessAuthLineEndsIt) {
    ASSERT_TRUE(Hear([](const std::string& s) { return s.find("\r\n") != std::string::npos; }));
    // 4096 bytes without a line end: the watcher must give up rather than keep collecting.
    Send(std::string(4096, 'O'));
    EXPECT_TRUE(Settle([&] { return status_->Fd() < 0; }));
}

// Each breaks the stream after IsEnabled was heard true: the watcher drops the bus and says so.
TEST_F(AccessibilityStatusFakeBus, GarbageOrAClosedBusEndsIt) {
    // The message says false, so a value turned false could also come from the broken message
    // being believed; the dropped descriptor is what tells the two apart.
    auto corrupt = [](std::size_t at, uint8_t value) {
        std::vector<uint8_t> m = Enabled(false);
        m[at] = value;
        return m;
    };
    Header changed;
    changed.path = "/org/a11y/bus";
    changed.interface = "org.freedesktop.DBus.Properties";
    changed.member = "PropertiesChanged";
    changed.signature = "sa{sv}as";
    std::vector<uint8_t> longString = Message(false, changed, [](Bytes& b) {
        b.Str("org.a11y.Status");
        // The true length is 15 in a body of 20 bytes; 0x70 claims 112.
        b.data[0] = 0x70;  // its length now runs past the body
    });
    std::vector<uint8_t> unterminated = Message(false, changed, [](Bytes& b) {
        b.Str("org.a11y.Status");
        b.data.back() = 'x';
    });
    const std::vector<uint8_t> changedFalse = Enabled(false);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool close;
    } cases[] = {
        {"unknown byte order", corrupt(0, 'x'), false},
        {"unknown version", corrupt(3, 2), false},
        {"unknown type", corrupt(1, 9), false},
        {"body length beyond any message", corrupt(7, 0x7f), false},
        {"a string running past the body", longString, false},
        {"a string without its NUL", unterminated, false},
        {"closed mid-message", std::vector<uint8_t>(changedFalse.begin(), changedFalse.begin() + 20), true},
        {"closed between messages", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Authenticate();
        Send(GetReply(Gets()[0], true));
        ASSERT_TRUE(Settle([&] { return status_->Enabled(); }));
        // Leaves out the change to true, so the loss of the bus must count as exactly one.
        driver_->changes = 0;
        Send(c.bytes);
        // shutdown ends the stream for the watcher but keeps peer_ open for TearDown to close.
        if (c.close) shutdown(peer_, SHUT_RDWR);
        EXPECT_TRUE(Settle([&] { return status_->Fd() < 0; }));
        EXPECT_FALSE(status_->Enabled());
        EXPECT_EQ(driver_->changes, 1);
        EXPECT_EQ(status_->Events(), 0);
        heard_.clear();
        TearDown();
        SetUp();
    }
}

}  // namespace
