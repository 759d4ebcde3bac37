// The work before the control panel opens, off the user-interface thread: on a device that does
// not answer every upload waits its time-out, so a progress dialog shows the step under way and
// offers a Cancel that skips the remaining ones.
//
//     CPanelPreparation prep(device);
//     prep.Start();
//     while (!prep.Wait(100)) { show prep.StepName(); on Cancel: prep.Cancel(); }
//     if (prep.Succeeded()) ... run the panel ...; else the caller closes the port
#pragma once

#include <atomic>
#include <memory>

#include "brevan/brevan_api.h"

class COrvikPFT;

namespace tellan {
class Thread;
}

class BREVAN_API CPanelPreparation
{
public:
    // `device` has its port open and outlives this object.
    explicit CPanelPreparation(COrvikPFT& device);
    // Cancels what is still running and waits for it.
    ~CPanelPreparation();
    CPanelPreparation(const CPanelPreparation&) = delete;
    CPanelPreparation& operator=(const CPanelPreparation&) = delete;

    // Runs COrvikPFT's steps in order on a thread of its own.  False when already started.
    bool Start();
    // True when the steps have ended within `ms` milliseconds.
    bool Wait(unsigned ms);
    bool Finished() const;
    // Skips the remaining steps and ends the one under way at once by closing the link; the
    // port is unusable afterwards.  Without effect once finished.
    void Cancel();
    bool Cancelled() const { return m_bCancel.load(); }

    // The step under way (0 to StepCount() - 1), and its name.
    int Step() const { return m_nStep.load(); }
    static int StepCount();
    const wchar_t* StepName() const;
    // Finished, not cancelled, and test 0 started.
    bool Succeeded() const;

private:
    void run();

    COrvikPFT& m_device;
    std::atomic<int> m_nStep{0};
    std::atomic<bool> m_bCancel{false};
    std::atomic<bool> m_bDone{false};
    std::atomic<bool> m_bResult{false};
    std::unique_ptr<tellan::Thread> m_thread;
};
