// Port objects: open by mapped path in raw mode, say once why an open failed.
#include "link/device.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/stringpath.h"
#include "termios_util.h"

using tellan::link::ByteChannel;
using tellan::link::PortChannel;

namespace {

// Empty when the node cannot be examined or its group has no name; the caller then falls back to
// naming dialout.
std::string groupOf(const std::string& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return {};
    if (const group* g = ::getgrgid(st.st_gid)) return g->gr_name;
    return {};
}

// A legacy serial node (/dev/ttySn) exists for every possible UART; the kernel reports type 0
// for those without hardware.
bool uartPresent(const std::string& path)
{
    std::error_code ec;
    // canonical() follows symbolic links, so a link to ttyS4 is judged as ttyS4.
    const std::string base = std::filesystem::path(std::filesystem::canonical(path, ec)).filename().string();
    if (ec || base.rfind("ttyS", 0) != 0) return true;
    std::ifstream type("/sys/class/tty/" + base + "/type");
    int t = -1;
    // An unreadable type counts as present: only a definite 0 rules a port out.
    if (!(type >> t)) return true;
    return t != 0;
}

} // namespace

std::string tellan::link::describeOpenFailure(const std::string& name, const std::string& path, int err)
{
    const std::string what = "link: cannot open " + name + " (" + path + "): ";
    std::string why;
    switch (err) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
        why = "no such device; is it connected? (the port map is Ports.ini or TELLAN_PORT_" + name + ")";
        break;
    case EACCES:
    case EPERM: {
        const std::string grp = groupOf(path);
        // The node is there: whether the device is connected or switched on is not the question.
        why = "permission denied: the port exists, but this user may not open it";
        if (!grp.empty() && grp != "root")
            why += "; add your user to the " + grp + " group (sudo usermod -aG " + grp +
                   " $USER) and log in again";
        else
            why += "; the serial ports normally belong to the dialout group (sudo usermod -aG dialout $USER)";
        break;
    }
    case EBUSY:
    case EWOULDBLOCK:
        why = "busy: another program is using it";
        break;
    case ENOTTY:
        why = "not a serial port";
        break;
    default:
        why = std::strerror(err);
        break;
    }
    return what + why;
}

CDevice::~CDevice() = default;
CHalyxPort::~CHalyxPort() = default;

CHWDevice::CHWDevice() = default;

// Dropping the pointer would not be enough: a receiver may share the channel, so it has to be
// closed explicitly.
CHWDevice::~CHWDevice()
{
    CloseDevice();
}

bool CHWDevice::DeviceExist(const wchar_t* portName) const
{
    return portName && DeviceExist(ToUtf8(portName).c_str());
}

// Does not open the port, so one that is busy or not permitted still exists. Links are followed,
// and the target must be a character device.
bool CHWDevice::DeviceExist(const char* portName) const
{
    if (!portName) return false;
    const std::string path = tellan::link::resolvePortPath(portName);
    struct stat st{};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    return uartPresent(path);
}

bool CHWDevice::IsDeviceOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_channel && m_channel->isOpen();
}

bool CHWDevice::CloseDevice()
{
    std::shared_ptr<ByteChannel> ch;
    {
        std::lock_guard lock(m_mutex);
        ch.swap(m_channel);
    }
    if (!ch) return false;
    const bool wasOpen = ch->isOpen();
    ch->close();   // wakes the message layer's receiver, which still holds the channel
    return wasOpen;
}

std::shared_ptr<ByteChannel> CHWDevice::Channel() const
{
    std::lock_guard lock(m_mutex);
    return m_channel;
}

bool CHWDevice::SetSpeed(long bps)
{
    std::shared_ptr<ByteChannel> ch;
    {
        std::lock_guard lock(m_mutex);
        m_speed = bps;
        ch = m_channel;
    }
    return !ch || ch->setSpeed(bps);
}

// Path of the last successful open; closing the port does not clear it.
std::string CHWDevice::OpenedPath() const
{
    std::lock_guard lock(m_mutex);
    return m_openedPath;
}

// Holds the lock throughout, so two threads cannot both open the port. If a channel is already
// open it returns true without looking at path.
bool CHWDevice::openPath(const std::string& path, const std::string& name)
{
    std::lock_guard lock(m_mutex);
    if (m_channel && m_channel->isOpen()) return true;
    if (m_channel) {
        m_channel->close();   // a lost link: reopen
        m_channel.reset();
    }
    if (path.empty()) {
        std::fprintf(stderr, "link: %s is not a port name\n", name.c_str());
        return false;
    }
    // O_NONBLOCK keeps open() from waiting for a carrier, and PortChannel relies on it to get
    // EAGAIN instead of blocking. O_NOCTTY keeps the port from becoming the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "%s\n", tellan::link::describeOpenFailure(name, path, errno).c_str());
        return false;
    }
    // The checks stop at the first failure. The lock comes before makeRaw(), so the settings of a
    // port locked by another program stay untouched. The error is saved in err because closing fd
    // may change errno.
    int err = 0;
    if (!::isatty(fd))
        err = ENOTTY;
    else if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        err = errno;
    else if (!tellan::link::detail::makeRaw(fd, m_speed))
        err = errno ? errno : EIO;
    if (err) {
        ::close(fd);
        std::fprintf(stderr, "%s\n", tellan::link::describeOpenFailure(name, path, err).c_str());
        return false;
    }
    ::tcflush(fd, TCIOFLUSH);   // whatever waited in the line belongs to an earlier session
    // From here the channel owns fd.
    m_channel = std::make_shared<PortChannel>(fd, path);
    m_openedPath = path;
    return true;
}

bool CHWDevice::AttachChannel(std::shared_ptr<ByteChannel> channel)
{
    std::lock_guard lock(m_mutex);
    if (m_channel && m_channel->isOpen()) return true;
    if (m_channel) {
        m_channel->close();
        m_channel.reset();
    }
    if (!channel || !channel->isOpen()) return false;
    channel->setSpeed(m_speed);
    m_channel = std::move(channel);
    m_openedPath.clear();
    return true;
}

CDevRS232::CDevRS232() = default;
CDevRS232::~CDevRS232() = default;

// Port 3 becomes the name COM3, which the port map turns into a path; the other arguments are
// ignored.
bool CDevRS232::OpenDevice(int port, int, int, int)
{
    const std::string name = "COM" + std::to_string(port);
    return openPath(tellan::link::resolvePortPath(name), name);
}

CDevUSB::CDevUSB() = default;
CDevUSB::~CDevUSB() = default;

// All arguments are ignored: the port map has the single name USB for this kind of port.
bool CDevUSB::OpenDevice(int, int, int)
{
    return openPath(tellan::link::resolvePortPath("USB"), "USB");
}
