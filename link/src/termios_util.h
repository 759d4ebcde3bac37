// termios settings of the port layer (private).
#pragma once

namespace tellan::link::detail {

// The termios constant of a line speed, 0 when termios knows no such speed.
unsigned lineSpeed(long bps);
// Raw mode, 8N1, no flow control, receiver on, modem lines ignored, at `bps`.
bool makeRaw(int fd, long bps);
// Changes only the speed; false for a speed termios does not know.
bool applySpeed(int fd, long bps);

} // namespace tellan::link::detail
