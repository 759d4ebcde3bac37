// The control panel's acquisition thread: reads the device's messages on the panel's link and
// posts every real-time sample to the panel as WM_SIGNAL_SAMPLE.  It converts nothing and
// touches no window or file; where the samples go is a SampleSink (the panel's window posts
// window messages, tests and tools take them as they like).
//
//     CAcquisition acq(link, port);
//     acq.Start(sink);            // the panel start's last step
//     ...                         // sink.Post(WM_SIGNAL_SAMPLE, code, sample) on the thread
//     acq.Close();                // TestEnd, 1000 ms, stop, wait at most 3000 ms
//
// The thread never outlives the CAcquisition, which the panel destroys before the device object
// closes the link; once DetachSink (or the destructor) has returned, nothing more is posted.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "brevan/brevan_api.h"
#include "platform/wintypes.h"

class CDevice;
class CDravo;

namespace tellan {
class Thread;
}

// The first user message: word parameter the signal code (zero-extended), long parameter the
// sample (signed 16-bit, sign-extended).
constexpr UINT WM_SIGNAL_SAMPLE = 0x0401;

// Takes what the acquisition thread posts.  Called on the acquisition thread only.
class BREVAN_API SampleSink
{
public:
    virtual ~SampleSink();
    // Posts (as PostMessage does, never sends); false when the message was refused (a full
    // queue, a window that is gone).
    virtual bool Post(UINT message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
};

// What the thread shares with the panel.  The flags are written by one thread and read by the
// other; atomics make a write visible by the next pass of the loop.
struct BREVAN_API AcquisitionState
{
    CDravo* m_pLink = nullptr;   // not owned
    CDevice* m_pPort = nullptr;  // not owned
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bAcquire{true};

    // Counters for the panel's status line.
    std::atomic<std::uint64_t> received{0};   // messages read from the link
    std::atomic<std::uint64_t> posted{0};     // samples the sink took
    std::atomic<std::uint64_t> refused{0};    // samples the sink refused, dropped

    // Posts one sample to the sink, if one is attached; counts the outcome.
    void post(unsigned short code, short sample);
    void attach(SampleSink* sink);
    void detach();

private:
    std::mutex m_sinkMutex;
    SampleSink* m_sink = nullptr;
};

// The thread's loop: while m_bRunning, read a message; with m_bAcquire set, post a real-time
// sample (kind 0xFE) or end on a stop message (kind 0x71); drop everything else.  Returns 1.
BREVAN_API int AcquisitionThread(AcquisitionState& state);

// Owns the acquisition thread (the panel's m_hThread) and its shared state.
class BREVAN_API CAcquisition
{
public:
    static constexpr unsigned kSettleMs = 1000;  // between TestEnd and the stop request
    static constexpr unsigned kStopWaitMs = 3000;

    CAcquisition(CDravo* link, CDevice* port);
    // Stops the thread, detaches the sink and joins: the thread ends within one read of the
    // link (at most CDravo::kMessageWait ms) unless the sink blocks.
    ~CAcquisition();
    CAcquisition(const CAcquisition&) = delete;
    CAcquisition& operator=(const CAcquisition&) = delete;

    // Sets m_bRunning and starts the thread posting to `sink`, which must stay valid until
    // DetachSink or destruction.  False when a thread was already started.
    bool Start(SampleSink& sink);
    // The close sequence: TestEnd on the link, kSettleMs, clear m_bRunning, wait at most
    // kStopWaitMs.  True when the thread has ended (or never ran).
    bool Close();
    // Clears m_bRunning and waits at most `ms` for the thread; true when it has ended.
    bool Stop(unsigned ms);
    // Waits at most `ms` for the thread to end by itself (a stop message); true when it has.
    bool Wait(unsigned ms);
    // After this returns the sink is never called again.
    void DetachSink();

    // Samples are forwarded while set (cleared while the gain dialog is open).
    void SetAcquire(bool on) { m_state->m_bAcquire.store(on); }
    bool IsAcquiring() const { return m_state->m_bAcquire.load(); }
    // The loop runs (started and not yet told or made to stop).
    bool IsRunning() const { return m_state->m_bRunning.load(); }
    bool Started() const { return m_hThread != nullptr; }
    // The thread has returned.
    bool Finished() const;

    std::uint64_t Received() const { return m_state->received.load(); }
    std::uint64_t Posted() const { return m_state->posted.load(); }
    std::uint64_t Refused() const { return m_state->refused.load(); }

    AcquisitionState& State() { return *m_state; }

private:
    std::shared_ptr<AcquisitionState> m_state;
    std::unique_ptr<tellan::Thread> m_hThread;
};
