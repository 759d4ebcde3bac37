// The kernel services that the system uses: threads, waits, sleeping, file copies, program name.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform_core_export.h"

namespace tellan {

// A thread that can be waited for with a time-out.  The destructor joins it: a thread never
// outlives its owner.
class PLATFORM_CORE_EXPORT Thread
{
public:
    explicit Thread(std::function<void()> body);
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // True when the thread has ended within timeoutMs (it is then joined).
    bool Wait(unsigned timeoutMs);
    bool Finished() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

PLATFORM_CORE_EXPORT void Sleep(unsigned ms);
// Copies src over dst (atomically: a temporary beside dst is renamed over it); false on failure.
PLATFORM_CORE_EXPORT bool CopyFile(const std::wstring& src, const std::wstring& dst, bool failIfExists = false);
// Full path of the running program.
PLATFORM_CORE_EXPORT std::wstring ModuleFileName();

} // namespace tellan
