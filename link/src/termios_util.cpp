/*
 * Puts a serial line into raw mode and sets its speed through termios. The functions share one
 * table from bits per second to termios constants, where B0 stands for a speed not listed:
 * makeRaw() then falls back to 9600, while applySpeed() fails before touching the line.
 */
#include "termios_util.h"

#include <termios.h>

namespace tellan::link::detail {

namespace {

speed_t toSpeed(long bps)
{
    switch (bps) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B0;
    }
}

} // namespace

unsigned lineSpeed(long bps)
{
    return unsigned(toSpeed(bps));
}

bool makeRaw(int fd, long bps)
{
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return false;
    ::cfmakeraw(&t);
    t.c_cflag &= ~tcflag_t(CSTOPB | PARENB | CRTSCTS | CSIZE);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    // With both at 0, read() returns at once with whatever has arrived, even nothing.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    speed_t s = toSpeed(bps);
    if (s == B0) s = B9600;
    ::cfsetispeed(&t, s);
    ::cfsetospeed(&t, s);
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

bool applySpeed(int fd, long bps)
{
    const speed_t s = toSpeed(bps);
    termios t{};
    if (s == B0 || ::tcgetattr(fd, &t) != 0) return false;
    ::cfsetispeed(&t, s);
    ::cfsetospeed(&t, s);
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

} // namespace tellan::link::detail
