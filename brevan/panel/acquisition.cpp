/*
 * Reads device messages on a worker thread and passes the real-time samples to the panel through a
 * sink. The CAcquisition object and the thread's function share one AcquisitionState by shared
 * pointer: the running flag ends the loop, the acquire flag decides whether messages are used, and
 * a mutex guards the sink pointer. Start attaches the sink before the thread exists, so the first
 * sample already finds it.
 */
#include "brevan/panel/acquisition.h"

#include "link/dravo.h"
#include "platform/kernel.h"

namespace {

constexpr unsigned char KIND_REAL_TIME = 0xFE;
constexpr unsigned char KIND_STOP = 0x71;

} // namespace

SampleSink::~SampleSink() = default;

void AcquisitionState::post(unsigned short code, short sample)
{
    // The lock keeps a detaching panel from returning while a post is under way.
    std::lock_guard lock(m_sinkMutex);
    if (!m_sink) {
        refused.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // The code is widened without a sign and the sample with it, so a sample of -5 arrives as
    // LPARAM -5 and not as 65531.
    const auto wParam = static_cast<std::uintptr_t>(code);
    const auto lParam = static_cast<std::intptr_t>(static_cast<std::int32_t>(sample));
    if (m_sink->Post(WM_SIGNAL_SAMPLE, wParam, lParam))
        posted.fetch_add(1, std::memory_order_relaxed);
    else
        refused.fetch_add(1, std::memory_order_relaxed);
}

void AcquisitionState::attach(SampleSink* sink)
{
    std::lock_guard lock(m_sinkMutex);
    m_sink = sink;
}

void AcquisitionState::detach()
{
    attach(nullptr);
}

int AcquisitionThread(AcquisitionState& state)
{
    if (!state.m_pLink) state.m_bRunning.store(false); // nothing to read
    while (state.m_bRunning.load()) {
        DravoMessage msg;
        if (!state.m_pLink->GetMessageW(state.m_pPort, &msg)) continue;
        state.received.fetch_add(1, std::memory_order_relaxed);
        // While acquisition is off, messages are still read and counted but then dropped, a
        // KIND_STOP message included.
        if (!state.m_bAcquire.load()) continue;
        if (msg[5] == KIND_REAL_TIME) {
            unsigned short code = 0;
            const short sample = CDravo::GetRT(&msg, &code);
            state.post(code, sample);
        } else if (msg[5] == KIND_STOP) {
            state.m_bRunning.store(false);
        }
    }
    return 1;
}

CAcquisition::CAcquisition(CDravo* link, CDevice* port) : m_state(std::make_shared<AcquisitionState>())
{
    m_state->m_pLink = link;
    m_state->m_pPort = port;
}

CAcquisition::~CAcquisition()
{
    m_state->m_bRunning.store(false);
    DetachSink();
    m_hThread.reset(); // joins
}

bool CAcquisition::Start(SampleSink& sink)
{
    // The thread object stays after its function has returned, so a second Start is refused even
    // then.
    if (m_hThread) return false;
    m_state->attach(&sink);
    m_state->m_bRunning.store(true);
    m_hThread = std::make_unique<tellan::Thread>([state = m_state] { AcquisitionThread(*state); });
    return true;
}

bool CAcquisition::Close()
{
    // The thread keeps reading through the settle time and is told to stop only afterwards.
    if (m_state->m_pLink) m_state->m_pLink->TestEnd(m_state->m_pPort);
    tellan::Sleep(kSettleMs);
    return Stop(kStopWaitMs);
}

bool CAcquisition::Stop(unsigned ms)
{
    m_state->m_bRunning.store(false);
    return Wait(ms);
}

bool CAcquisition::Wait(unsigned ms)
{
    return !m_hThread || m_hThread->Wait(ms);
}

void CAcquisition::DetachSink()
{
    m_state->detach();
}

bool CAcquisition::Finished() const
{
    return !m_hThread || m_hThread->Finished();
}
