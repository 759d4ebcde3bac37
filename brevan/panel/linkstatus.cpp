/*
 * Turns the link's running counters into the panel's status line. CLinkMonitor compares each set
 * of counters with the one before, so the same object must get every update; it measures silence
 * in calls, not in time.
 */
#include "brevan/panel/linkstatus.h"

#include "link/device.h"
#include "link/dravo.h"

namespace {

std::uint64_t framesOf(const DravoStats& s)
{
    // The subtraction is unsigned and would wrap if failures exceeded commands, so that case
    // counts as 0. 10 commands with 3 failures give 7.
    const std::uint64_t accepted = s.commands > s.failures ? s.commands - s.failures : 0;
    return s.messages + s.oversized + s.malformed + s.staleAnswers + accepted;
}

} // namespace

CString PanelLinkStatus::Text() const
{
    if (!responding) return L"Device not responding";
    CString s;
    s.Format(L"Frames %llu   Errors %llu   Dropped %llu by the link, %llu by the panel   Retransmitted %llu",
             static_cast<unsigned long long>(frames), static_cast<unsigned long long>(badFrames),
             static_cast<unsigned long long>(droppedByLink), static_cast<unsigned long long>(droppedByPanel),
             static_cast<unsigned long long>(retransmissions));
    return s;
}

PanelLinkStatus CLinkMonitor::Update(const DravoStats& stats, std::uint64_t droppedByPanel, bool linkOpen,
                                     bool samplesExpected)
{
    PanelLinkStatus st;
    st.frames = framesOf(stats);
    st.badFrames = stats.badFrames;
    st.droppedByLink = stats.droppedMessages;
    st.droppedByPanel = droppedByPanel;
    st.retransmissions = stats.retransmissions;

    const bool first = m_bFirst;
    const bool anyFrame = first || st.frames != m_frames;
    const bool anyMessage = first || stats.messages != m_messages;
    const bool failed = !first && stats.failures != m_failures;
    m_bFirst = false;
    m_frames = st.frames;
    m_messages = stats.messages;
    m_failures = stats.failures;

    m_nSilent = samplesExpected && !anyMessage ? m_nSilent + 1 : 0;
    // A failed command alone is not silence. If commands go from 10 to 11 and failures from 3 to
    // 4, the accepted count stays 7, and the device counts as silent only if no other frame came
    // either.
    st.responding = linkOpen && !(failed && !anyFrame) && m_nSilent < kSilentIntervals;
    return st;
}

bool IsLinkOpen(const CDevice* port)
{
    if (!port) return false;
    const auto channel = port->Channel();
    return channel && channel->isOpen();
}
