// Reaching the device: which port the user means, opening it through the port layer, and the
// message layer on it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "link/device.h"

class CDravo;

namespace tellan::cli {

// A port as the user names it: a port number (1 to 4 for COMn, 70 for USB), a port name
// ("COM3", "USB") or a device path ("/dev/ttyUSB0", a by-id link, a pseudo-terminal).
struct PortSpec
{
    int number = 0;         // 70 USB, n COMn; 0 for a path
    std::string path;       // set for a path
    std::string text;       // as the user or the settings gave it, for messages

    bool isPath() const { return number == 0; }
    // "COM3", "USB" or the path.
    std::string name() const;
    // The system path it reaches now (the port map for names); empty when it maps to none.
    std::string systemPath() const;
};

// Parses the --port value.  Empty, and *error set, when it is none of the three forms.
std::optional<PortSpec> parsePortSpec(std::string_view text, std::string* error = nullptr);
// The device manager's stored port: "ComPort" of section "Settings" of its default profile file
// (70, USB, when missing).  Empty, and *error set, when the stored value names no port.
std::optional<PortSpec> storedPort(std::string* error = nullptr);

// For a path that does not exist, says so on standard error (with the hint to list the serial
// nodes: a path does not go through the port map) and returns true.
bool reportMissingPath(const PortSpec& target);

// A port object that opens a given path: the port layer's own raw-mode open and lock, for a
// path that no port name maps to.
class CDevPath : public CHWDevice
{
public:
    explicit CDevPath(std::string path) : m_path(std::move(path)) {}
    bool OpenDevice() { return openPath(m_path, m_path); }

private:
    std::string m_path;
};

// One open link: the port object and the message layer on it, in the order every caller
// creates and destroys them.
class Session
{
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Opens the port (the port layer says why on standard error when it cannot).
    bool open(const PortSpec& target, unsigned long timeoutMs = 2000);
    // Starts communication with the device; true when it answered.
    bool begin();
    void close();
    bool isOpen() const;

    CDevice* port() const { return m_port.get(); }
    CHWDevice* hw() const { return m_port.get(); }
    CDravo* link() const { return m_link.get(); }
    // Hands both objects over (to a device object, which then owns and destroys them).
    void release(CHWDevice*& port, CDravo*& link);

private:
    std::unique_ptr<CHWDevice> m_port;
    std::unique_ptr<CDravo> m_link;
};

} // namespace tellan::cli
