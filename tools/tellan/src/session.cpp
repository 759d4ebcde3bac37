/*
 * Turns a port given by the user or by the stored settings into a PortSpec, checks device paths,
 * and opens the port object and the link that talk to the device. A PortSpec from parsePortSpec or
 * storedPort goes to Session::open, which first sends a path through reportUnusablePath and so
 * through examineNode. Session owns the port and the link as a pair: begin needs a successful
 * open, and close or the destructor ends both unless release has handed them on. Parsing reports
 * failure through an optional error string, while path checks print to stderr.
 */
#include "tellan/session.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <strings.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include "brevan/tellandevice.h"
#include "link/dravo.h"
#include "platform/ini.h"
#include "platform/multires.h"
#include "platform/stringpath.h"
#include "test_strings.h"

namespace tellan::cli {

namespace {

// String ids of the device manager's settings.
enum : UINT
{
    IDS_TEST_SETTINGS = 102,   // "Settings"
    IDS_TEST_COMPORT = 103,    // "ComPort"
};

// The ports the device manager offers, by number and by name; COMn beyond 4 has no entry there
// (its path is given instead).
constexpr struct
{
    const char* number;
    const char* name;
    int port;
} kPorts[] = {{"1", "COM1", 1}, {"2", "COM2", 2}, {"3", "COM3", 3}, {"4", "COM4", 4}, {"70", "USB", PORT_USB}};

constexpr const char* kAcceptedForms = "1 to 4 or COM1 to COM4 (the serial ports), 70 or USB (the USB link), or a device "
                                       "path such as /dev/ttyUSB0 (/dev/ttyS4 for a fifth serial port)";

bool offered(int n)
{
    return std::any_of(std::begin(kPorts), std::end(kPorts), [n](const auto& p) { return p.port == n; });
}

// Keeps the text as it was given beside the number, so that later messages can repeat the user's
// own spelling.
PortSpec fromNumber(int n, std::string text)
{
    PortSpec p;
    p.number = n;
    p.text = std::move(text);
    return p;
}

} // namespace

// Makes text fit for one line of a message: a newline becomes \n, a tab \t, and the byte 0x1B
// becomes \x1b. Bytes from 0x80 up pass unchanged, so UTF-8 names stay readable.
std::string printable(std::string_view s)
{
    std::string out;
    for (const unsigned char c : s) {
        if (c >= 0x20 && c != 0x7F) {
            out += char(c);
        } else {
            // The longest form is four characters and the terminator. The value c is passed for
            // the \n and \t formats too, where it is simply not used.
            char buf[8];
            std::snprintf(buf, sizeof buf, c == '\n' ? "\\n" : c == '\t' ? "\\t" : "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

std::string PortSpec::name() const
{
    if (isPath()) return printable(text);
    return number == PORT_USB ? "USB" : "COM" + std::to_string(number);
}

std::string PortSpec::systemPath() const
{
    // A number goes through name() first, so the resolver is given "COM2" or "USB", not the
    // digits.
    return isPath() ? path : tellan::link::resolvePortPath(name());
}

// Returns nothing when the text names no port, and writes the reason only if error is not null.
std::optional<PortSpec> parsePortSpec(std::string_view text, std::string* error)
{
    const std::string t(text);
    if (t.empty()) {
        if (error) *error = std::string("the port is empty: give ") + kAcceptedForms;
        return std::nullopt;
    }
    // Any slash makes the text a path, before the table is consulted; whether such a node exists
    // is not checked here but when the session opens it.
    if (t.find('/') != std::string::npos) {
        PortSpec p;
        // Absolute now (the device core makes the program directory the current one), and
        // otherwise as given: a link stays a link.
        std::error_code ec;
        p.path = std::filesystem::absolute(t, ec).string();
        if (ec) p.path = t;
        p.text = t;
        return p;
    }
    // Names match in any letter case, numbers only exactly: "com3" and "3" both give port 3, while
    // "03" and "5" match nothing and are refused as not a port number.
    for (const auto& port : kPorts)
        if (t == port.number || strcasecmp(t.c_str(), port.name) == 0) return fromNumber(port.port, t);
    if (error) {
        const bool digits = std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c); });
        *error = "'" + printable(t) + "' is not a port" + (digits ? " number" : "") + ": give " + kAcceptedForms;
    }
    return std::nullopt;
}

std::optional<PortSpec> storedPort(std::string* error)
{
    CMultiResHelper program(RES_MODULE, testResModule());
    CIni ini;
    // PORT_USB is the default handed to the lookup for a setting that is absent. A stored number
    // outside the table is an error, not a reason to fall back to USB.
    const int n = ini.GetProfileIntW(IDS_TEST_SETTINGS, IDS_TEST_COMPORT, PORT_USB);
    if (offered(n)) return fromNumber(n, std::to_string(n));
    if (error)
        *error = "the device manager's stored port (ComPort=" + std::to_string(n) + " in " + ToUtf8(ini.GetPath()) +
                 ") is none of the ports it offers (1 to 4, 70 for USB); choose one with --port";
    return std::nullopt;
}

// Works from the cheapest test to the most intrusive: stat, the file type, the kernel's device
// class, and only with askTerminal an open. A node that no test rejects keeps the state a
// NodeCheck starts with, which callers read as usable.
NodeCheck examineNode(const std::string& path, bool askTerminal)
{
    NodeCheck n;
    std::error_code ec;
    struct stat st{};
    // stat follows links, so a link to a good node is judged by the node. The error is saved at
    // once because later calls may change errno.
    if (::stat(path.c_str(), &st) != 0) {
        n.err = errno;
        struct stat lst{};
        // ENOENT is also what a dangling link gives. lstat looks at the link itself and so tells
        // it from a name that does not exist.
        if (n.err == ENOENT && ::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
            n.state = NodeState::Missing;
            std::filesystem::path to = std::filesystem::read_symlink(path, ec);
            // A relative target counts from the link's own directory: /dev/modem pointing to ttyS9
            // is reported as /dev/ttyS9.
            if (to.is_relative()) to = (std::filesystem::path(path).parent_path() / to).lexically_normal();
            n.what = "a link to " + printable(to.string()) + ", which does not exist";
        } else if (n.err == ENOENT) {
            // The description stays empty here and err carries the reason; reportUnusablePath
            // makes the text from it.
            n.state = NodeState::Missing;
            return n;
        } else if (n.err == ELOOP) {
            n.state = NodeState::Unreachable;
            n.what = "a loop of symbolic links";
        } else {
            n.state = NodeState::Unreachable;
        }
        if (n.what.empty()) n.what = std::strerror(n.err);
        return n;
    }
    const char* kind = S_ISREG(st.st_mode)    ? "a regular file"
                       : S_ISDIR(st.st_mode)  ? "a directory"
                       : S_ISFIFO(st.st_mode) ? "a FIFO (named pipe)"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                       : S_ISBLK(st.st_mode)  ? "a block device"
                       : S_ISCHR(st.st_mode)  ? nullptr
                                              : "not a device node";
    // Only a character device leaves kind null and goes on to the device checks.
    if (kind) {
        n.state = NodeState::NotSerial;
        n.what = kind;
        return n;
    }
    // The kernel's class of the device before any open: opening an arbitrary device can act on
    // it (a watchdog starts counting), and one this user may not open is still named.
    const std::string cls = std::filesystem::read_symlink("/sys/dev/char/" + std::to_string(major(st.st_rdev)) + ":" +
                                                              std::to_string(minor(st.st_rdev)) + "/subsystem",
                                                          ec)
                                .filename()
                                .string();
    // An empty class means that the sysfs link could not be read. That proves nothing against the
    // node, so it passes.
    if (!cls.empty() && cls != "tty") {
        n.state = NodeState::NotSerial;
        n.what = "a character device that is not a terminal (class " + cls + ")";
        return n;
    }
    if (!askTerminal) return n;
    // Non-blocking, so that a terminal waiting for its carrier answers at once; never the
    // controlling terminal.  A node this user may not open, or one that is busy, is left to the
    // checks that follow.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // Reading the terminal settings needs no write access, so a user who may only read the node
    // still gets an answer.
    if (fd < 0 && (errno == EACCES || errno == EPERM)) fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return n;
    termios t{};
    // Only ENOTTY rejects the node. After another error the state is unchanged and terminal is not
    // set.
    if (::tcgetattr(fd, &t) == 0) {
        n.terminal = true;
    } else if (errno == ENOTTY) {
        n.state = NodeState::NotSerial;
        n.what = "a character device that is not a terminal";
    }
    ::close(fd);
    return n;
}

// Returns true when the path was rejected and a message has been printed, so the caller should
// stop without printing another. A numbered port is not examined and gives false.
bool reportUnusablePath(const PortSpec& target)
{
    if (!target.isPath()) return false;
    // The terminal test is left out, so this check does not open the node.
    const NodeCheck n = examineNode(target.path, false);
    const std::string shown = printable(target.text);
    switch (n.state) {
    case NodeState::Usable:
        return false;
    case NodeState::Missing:
        // The port layer's own line for a missing node points at the port map, which a path
        // does not go through.
        std::fprintf(stderr, "tellan: %s: %s; is the device connected? ('tellan ports' lists the serial nodes)\n",
                     shown.c_str(), n.what.empty() ? std::strerror(n.err) : n.what.c_str());
        break;
    case NodeState::NotSerial:
        std::fprintf(stderr, "tellan: %s is %s, not a serial port; give a serial device node ('tellan ports' lists them)\n",
                     shown.c_str(), n.what.c_str());
        break;
    case NodeState::Unreachable:
        std::fprintf(stderr, "tellan: %s cannot be opened: %s\n", shown.c_str(), n.what.c_str());
        break;
    }
    return true;
}

Session::Session() = default;

Session::~Session()
{
    close();
}

// Replaces whatever was open. On failure both objects are gone again and isOpen() is false; on
// success the link has been bound to the port with DeviceProgram before the device was opened.
bool Session::open(const PortSpec& target, unsigned long timeoutMs)
{
    close();
    m_link = std::make_unique<CDravo>();
    bool ok = false;
    if (target.isPath()) {
        if (reportUnusablePath(target)) {
            close();
            return false;
        }
        auto* p = new CDevPath(target.path);
        // m_port takes ownership at once; p stays as a plain pointer for calls that need the
        // concrete type.
        m_port.reset(p);
        m_link->DeviceProgram(p, 9600);
        ok = p->OpenDevice();
    } else if (target.number == PORT_USB) {
        auto* p = new CDevUSB;
        m_port.reset(p);
        m_link->DeviceProgram(p, 9600);
        ok = static_cast<CUSBType*>(p)->OpenDevice(1, 8192, 8192);
    } else {
        auto* p = new CDevRS232;
        m_port.reset(p);
        m_link->DeviceProgram(p, 9600);
        ok = static_cast<CRS232Type*>(p)->OpenDevice(target.number, 3, 8192, 8192);
    }
    if (!ok) {
        close();
        return false;
    }
    m_link->SetTimeout(timeoutMs);
    return true;
}

// Starts communication on an open session. If that fails the link resets the port, but the port
// stays open until close() or the next open().
bool Session::begin()
{
    if (!isOpen()) return false;
    if (m_link->BeginCommunication(m_port.get(), L"MICROPRO.PFN", nullptr, -1)) return true;
    m_link->HardReset(m_port.get());
    return false;
}

void Session::close()
{
    // The device is closed while both objects still exist, and the link goes before the port whose
    // pointer it was given. The null test lets this run on a session that is empty or half built.
    if (m_port) m_port->CloseDevice();
    m_link.reset();
    m_port.reset();
}

bool Session::isOpen() const
{
    return m_port && m_link && m_port->IsDeviceOpen();
}

// Hands both objects to the caller, who must delete them. The device is not closed, and the
// session is left empty, so its destructor has nothing to do.
void Session::release(CHWDevice*& port, CDravo*& link)
{
    port = m_port.release();
    link = m_link.release();
}

} // namespace tellan::cli
