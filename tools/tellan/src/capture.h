// An in-process stand-in device on a pseudo-terminal that accepts every request and keeps the
// parameter writes: what lets the library's own upload run without sending anything.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tellan/upload.h"

namespace tellan::cli {

class AcceptingDevice
{
public:
    AcceptingDevice() = default;
    ~AcceptingDevice();
    AcceptingDevice(const AcceptingDevice&) = delete;
    AcceptingDevice& operator=(const AcceptingDevice&) = delete;

    // Opens the terminal pair and starts answering; false, and *error set, on failure.
    bool start(std::string* error);
    void stop();
    const std::string& path() const { return m_path; }
    std::vector<ParamWrite> writes() const;

private:
    void serve();

    int m_master = -1;
    int m_slave = -1;
    int m_wake = -1;
    std::string m_path;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<ParamWrite> m_writes;
};

} // namespace tellan::cli
