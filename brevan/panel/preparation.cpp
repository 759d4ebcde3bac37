/*
 * Runs the device's preparation steps on a worker thread while the caller polls for progress. Step
 * number, cancel request and result pass between them through members read with load and written
 * with store. An object serves for one run: Start refuses a second.
 */
#include "brevan/panel/preparation.h"

#include "brevan/orvikpft.h"
#include "platform/kernel.h"

CPanelPreparation::CPanelPreparation(COrvikPFT& device) : m_device(device) {}

CPanelPreparation::~CPanelPreparation()
{
    if (m_thread && !m_bDone.load()) Cancel();
    m_thread.reset(); // joins
}

bool CPanelPreparation::Start()
{
    if (m_thread) return false;
    m_thread = std::make_unique<tellan::Thread>([this] { run(); });
    return true;
}

void CPanelPreparation::run()
{
    const int last = COrvikPFT::PrepareStepCount() - 1;
    bool result = false;
    for (int step = 0; step <= last && !m_bCancel.load(); ++step) {
        m_nStep.store(step);
        const bool ok = m_device.PrepareStep(step);
        // Only the last step decides the result. An earlier step that fails does not stop the run,
        // and a cancel before the last step leaves it false.
        if (step == last) result = ok;
    }
    m_bResult.store(result);
    // Stored after the result, so whoever sees the work done also sees how it ended.
    m_bDone.store(true);
}

bool CPanelPreparation::Wait(unsigned ms)
{
    return !m_thread || m_thread->Wait(ms);
}

bool CPanelPreparation::Finished() const
{
    return m_bDone.load();
}

void CPanelPreparation::Cancel()
{
    if (m_bDone.load()) return;
    // Set before the link is interrupted, so the loop finds it when the broken step returns.
    m_bCancel.store(true);
    m_device.InterruptLink();
}

int CPanelPreparation::StepCount()
{
    return COrvikPFT::PrepareStepCount();
}

const wchar_t* CPanelPreparation::StepName() const
{
    return COrvikPFT::PrepareStepName(m_nStep.load());
}

bool CPanelPreparation::Succeeded() const
{
    // A cancel that came as the last step ended has closed the link all the same.
    return m_bDone.load() && m_bResult.load() && !m_bCancel.load();
}
