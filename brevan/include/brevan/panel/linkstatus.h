// The control panel's status line: the link's integrity counters and whether the device still
// answers, as plain data that the panel shows once a second.
#pragma once

#include <cstdint>

#include "brevan/brevan_api.h"
#include "platform/wintypes.h"

struct DravoStats;
class CDevice;

struct BREVAN_API PanelLinkStatus
{
    std::uint64_t frames = 0;           // frames received: answers and messages
    std::uint64_t badFrames = 0;        // CRC or framing errors
    std::uint64_t droppedByLink = 0;    // samples the link's queue dropped
    std::uint64_t droppedByPanel = 0;   // samples the panel's window refused
    std::uint64_t retransmissions = 0;  // requests sent again for want of an answer
    bool responding = true;

    // "Device not responding", or the counters in one line.
    CString Text() const;
};

// Turns the counters seen once a second into a status.  The device is taken as not responding
// when the link is closed or lost, when requests failed in an interval in which nothing at all
// arrived, or when samples were expected (a test runs with signals enabled) and none arrived
// for kSilentIntervals intervals in a row.
class BREVAN_API CLinkMonitor
{
public:
    static constexpr int kSilentIntervals = 2;

    PanelLinkStatus Update(const DravoStats& stats, std::uint64_t droppedByPanel, bool linkOpen, bool samplesExpected);

private:
    bool m_bFirst = true;
    std::uint64_t m_frames = 0;
    std::uint64_t m_messages = 0;
    std::uint64_t m_failures = 0;
    int m_nSilent = 0;
};

// Whether the port's link is open and not lost.
BREVAN_API bool IsLinkOpen(const CDevice* port);
