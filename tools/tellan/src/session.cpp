#include "tellan/session.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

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

constexpr int kMaxComPort = 256;

std::optional<int> portNumber(std::string_view s)
{
    int v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<PortSpec> fromNumber(int n, std::string text, std::string* error)
{
    if (n != PORT_USB && (n < 1 || n > kMaxComPort)) {
        if (error) *error = "'" + text + "' is not a port number (1 to 4 for COM1 to COM4, 70 for USB)";
        return std::nullopt;
    }
    PortSpec p;
    p.number = n;
    p.text = std::move(text);
    return p;
}

} // namespace

std::string PortSpec::name() const
{
    if (isPath()) return path;
    return number == PORT_USB ? "USB" : "COM" + std::to_string(number);
}

std::string PortSpec::systemPath() const
{
    return isPath() ? path : tellan::link::resolvePortPath(name());
}

std::optional<PortSpec> parsePortSpec(std::string_view text, std::string* error)
{
    const std::string t(text);
    if (t.find('/') != std::string::npos) {
        PortSpec p;
        // Absolute now: the device core makes the program directory the current one.
        std::error_code ec;
        p.path = std::filesystem::absolute(t, ec).lexically_normal().string();
        if (ec) p.path = t;
        p.text = t;
        return p;
    }
    if (const auto n = portNumber(t)) return fromNumber(*n, t, error);
    std::string upper = t;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    if (upper == "USB") return fromNumber(PORT_USB, t, error);
    if (upper.rfind("COM", 0) == 0)
        if (const auto n = portNumber(std::string_view(upper).substr(3)); n && *n != PORT_USB) return fromNumber(*n, t, error);
    if (error)
        *error = "'" + t + "' is not a port: give a number (1 to 4, 70 for USB), a name (COM3, USB) or a device path (/dev/ttyUSB0)";
    return std::nullopt;
}

std::optional<PortSpec> storedPort(std::string* error)
{
    CMultiResHelper program(RES_MODULE, testResModule());
    CIni ini;
    const int n = ini.GetProfileIntW(IDS_TEST_SETTINGS, IDS_TEST_COMPORT, PORT_USB);
    auto p = fromNumber(n, std::to_string(n), nullptr);
    if (!p && error)
        *error = "the device manager's stored port (ComPort=" + std::to_string(n) + " in " + ToUtf8(ini.GetPath()) +
                 ") names no port; choose one with --port";
    return p;
}

bool reportMissingPath(const PortSpec& target)
{
    // The port layer's own line for a missing node points at the port map, which a path does
    // not go through.
    struct stat st{};
    if (!target.isPath() || ::stat(target.path.c_str(), &st) == 0) return false;
    std::fprintf(stderr, "tellan: %s: %s; is the device connected? ('tellan ports' lists the serial nodes)\n",
                 target.text.c_str(), std::strerror(errno));
    return true;
}

Session::Session() = default;

Session::~Session()
{
    close();
}

bool Session::open(const PortSpec& target, unsigned long timeoutMs)
{
    close();
    m_link = std::make_unique<CDravo>();
    bool ok = false;
    if (target.isPath()) {
        if (reportMissingPath(target)) {
            close();
            return false;
        }
        auto* p = new CDevPath(target.path);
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

bool Session::begin()
{
    if (!isOpen()) return false;
    if (m_link->BeginCommunication(m_port.get(), L"MICROPRO.PFN", nullptr, -1)) return true;
    m_link->HardReset(m_port.get());
    return false;
}

void Session::close()
{
    if (m_port) m_port->CloseDevice();
    m_link.reset();
    m_port.reset();
}

bool Session::isOpen() const
{
    return m_port && m_link && m_port->IsDeviceOpen();
}

void Session::release(CHWDevice*& port, CDravo*& link)
{
    port = m_port.release();
    link = m_link.release();
}

} // namespace tellan::cli
