// Port layer: one physical link to the device (a serial COM port or the USB serial interface).
//
//   CDevice <- CHWDevice <- CDevRS232 (also a CRS232Type)
//                        <- CDevUSB   (also a CUSBType)      CRS232Type, CUSBType <- CHalyxPort
//
// Usage, as every caller does it:
//     CDevRS232* port = new CDevRS232;            // or new CDevUSB
//     CDravo* link = new CDravo;
//     link->DeviceProgram(port, 9600);
//     if (!static_cast<CRS232Type*>(port)->OpenDevice(3, 3, 8192, 8192)) ... // USB: OpenDevice(1, 8192, 8192)
//     ... message-layer calls with `port` ...
//     delete link; delete port;                   // deleting the port also closes it
//
// Port names map to system paths through the port map (see docs/protocol.md, "Ports"):
// "Ports.ini" in the program directory or $TELLAN_PORTMAP, overridden by $TELLAN_PORT_COM1..4 and
// $TELLAN_PORT_USB.  A port object may instead carry an in-process channel (AttachChannel), as
// tests and the in-process simulated device do.  The message layer reaches the bytes only through
// the port's ByteChannel (link/channel.h).
#pragma once

#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "link/channel.h"
#include "link_export.h"

namespace tellan::link {

// The open tty of one port.  Shared by the port object and the message layer's receiver, so that
// destroying the port never pulls memory from under it.
class LINK_EXPORT PortChannel final : public ByteChannel
{
public:
    // Takes ownership of an open, non-blocking descriptor.
    PortChannel(int fd, std::string path);
    ~PortChannel() override;

    IoStatus read(std::uint8_t* buf, std::size_t cap, std::size_t& got, int timeoutMs) override;
    IoStatus write(const std::uint8_t* data, std::size_t n, int timeoutMs) override;
    void discardInput() override;
    bool setSpeed(long bitsPerSecond) override;
    void close() override;
    bool isOpen() const override;
    bool isLost() const override;
    void wakeReader() override;
    const std::string& path() const { return m_path; }

private:
    bool enter();
    void leave();
    void markLost();

    mutable std::mutex m_mutex;
    std::condition_variable m_idle;  // signalled when the last user leaves
    int m_fd;
    int m_closeFd;                   // eventfd written by close()
    int m_readerWakeFd;              // eventfd written by wakeReader()
    int m_users = 0;
    bool m_closed = false;
    bool m_lost = false;
    std::string m_path;
};

// The line a failed open prints on stderr: port name, path and why (errno `err`).
LINK_EXPORT std::string describeOpenFailure(const std::string& name, const std::string& path, int err);

// The node name that the shipped udev rule gives the device's USB serial interface.
inline constexpr const char* kUsbLink = "/dev/tellan-usb";

// Port map: the system path of "COM1".."COM4" (any "COMn"), or "USB".  Empty when the name is
// not a port name.  USB: TELLAN_PORT_USB, else the udev rule's link (kUsbLink, or "USB Link"
// of the map) when it exists and is no USB port of other ids, else the first USB serial port
// with the map's "USB VID"/"USB PID" (default 0403:6001), else the map's "USB", /dev/ttyACM0.
LINK_EXPORT std::string resolvePortPath(const std::string& portName);

} // namespace tellan::link

// Any end of the link.  The message layer asks it for its open channel.
class LINK_EXPORT CDevice
{
public:
    CDevice() = default;
    virtual ~CDevice();
    CDevice(const CDevice&) = delete;
    CDevice& operator=(const CDevice&) = delete;

    // The open link's channel, null while closed.
    virtual std::shared_ptr<tellan::link::ByteChannel> Channel() const = 0;
    // Line speed used by the next open (and applied at once while open).
    virtual bool SetSpeed(long bitsPerSecond) = 0;
};

// A hardware port opened by path with termios.
class LINK_EXPORT CHWDevice : public CDevice
{
public:
    CHWDevice();
    ~CHWDevice() override;    // closes the port

    // True when the port name ("COM1".."COM4", "USB") maps to a port present on this machine.
    bool DeviceExist(const wchar_t* portName) const;
    bool DeviceExist(const char* portName) const;
    bool IsDeviceOpen() const;       // false after CloseDevice and after the link was lost
    bool CloseDevice();              // true when it was open

    std::shared_ptr<tellan::link::ByteChannel> Channel() const override;
    bool SetSpeed(long bitsPerSecond) override;
    // The path opened last (empty before the first open and for an attached channel).
    std::string OpenedPath() const;
    // Opens the port on a channel that is open already (an end of an in-process pair) instead of
    // a path; the speed set before applies.  True when it is open; an open port stays as it is.
    bool AttachChannel(std::shared_ptr<tellan::link::ByteChannel> channel);

protected:
    // Opens `path` in raw mode; `name` ("COM3", "USB") is for the one line on stderr on failure.
    bool openPath(const std::string& path, const std::string& name);

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<tellan::link::ByteChannel> m_channel;
    long m_speed = 9600;
    std::string m_openedPath;
};

// Base of the port types through which OpenDevice is reached.
class LINK_EXPORT CHalyxPort
{
public:
    virtual ~CHalyxPort();
};

class LINK_EXPORT CRS232Type : public CHalyxPort
{
public:
    // port: COM port number; the other three numbers are accepted and not needed here.
    virtual bool OpenDevice(int port, int mode, int rxBuffer, int txBuffer) = 0;
};

class LINK_EXPORT CUSBType : public CHalyxPort
{
public:
    virtual bool OpenDevice(int index, int rxBuffer, int txBuffer) = 0;
};

class LINK_EXPORT CDevRS232 : public CHWDevice, public CRS232Type
{
public:
    CDevRS232();
    ~CDevRS232() override;
    // Opens "COM<port>" of the port map.
    bool OpenDevice(int port, int mode, int rxBuffer, int txBuffer) override;
};

class LINK_EXPORT CDevUSB : public CHWDevice, public CUSBType
{
public:
    CDevUSB();
    ~CDevUSB() override;
    // Opens "USB" of the port map (found by VID:PID, else the mapped path).
    bool OpenDevice(int index, int rxBuffer, int txBuffer) override;
};
