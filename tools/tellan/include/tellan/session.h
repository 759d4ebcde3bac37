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
    // "COM3", "USB" or the path as given (printable).
    std::string name() const;
    // The system path it reaches now (the port map for names); empty when it maps to none.
    std::string systemPath() const;
};

// Text for a one-line message: control characters (a newline in a path) escaped as \n, \t, \xNN.
std::string printable(std::string_view s);

// Parses the --port value: 1 to 4, COM1 to COM4, 70 or USB (the ports the device manager offers;
// names in any case), or a path (any text with a '/'), used as it stands.  Empty, and *error set
// naming the accepted forms, for anything else, the empty text included.
std::optional<PortSpec> parsePortSpec(std::string_view text, std::string* error = nullptr);
// The device manager's stored port: "ComPort" of section "Settings" of its default profile file
// (70, USB, when missing).  Empty, and *error set, when the stored value is none of the ports
// the device manager offers (it stores -1 when nothing was selected).
std::optional<PortSpec> storedPort(std::string* error = nullptr);

// What a node is, as far as reaching a device through it goes.
enum class NodeState
{
    Usable,        // a character device: a terminal, or one that could not be asked
    Missing,       // nothing there (a link that leads nowhere included)
    NotSerial,     // a regular file, a directory, a FIFO, a socket, a block device, /dev/null...
    Unreachable,   // the path cannot be followed: a loop of links, a part that is no directory...
};
struct NodeCheck
{
    NodeState state = NodeState::Usable;
    std::string what;   // "a regular file", "a link to X, which does not exist"...; empty when
                        // simply missing or usable
    int err = 0;        // errno of a path that is missing or could not be followed
    bool terminal = false;   // opened and found to be a terminal
};
// Looks at `path` and, for a character device, at the kernel's class of it, without opening it;
// with `askTerminal`, a character device of no other class is also opened (without blocking,
// never as the controlling terminal) to ask whether it is a terminal.
NodeCheck examineNode(const std::string& path, bool askTerminal);

// For a path that is missing, cannot be followed or is plainly no serial port, says so on
// standard error (with the hint to list the serial nodes: a path does not go through the port
// map) and returns true.  Whether a character device is a terminal is left to the port layer's open.
bool reportUnusablePath(const PortSpec& target);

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
