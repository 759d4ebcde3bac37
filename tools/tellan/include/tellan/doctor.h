// tellan doctor: why a port does not reach the device, check by check, each with its fix.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tellan/session.h"

namespace tellan::cli {

enum class Verdict
{
    Ok,
    Warn,       // works, but something may get in the way
    Fail,
    Skipped,    // could not be checked (an earlier check failed)
};

struct Check
{
    std::string name;     // "node exists", ...
    Verdict verdict = Verdict::Ok;
    std::string detail;   // what was found
    std::string fix;      // what to do, for Warn and Fail
};

// A process that has the node open.
struct Holder
{
    int pid = 0;
    std::string command;
    bool locks = false;        // it holds the port's exclusive lock (as the port layer takes it)
    bool servesPty = false;    // it also has the pseudo-terminal master open: the node's other side
};
// Processes other than this one that have `path` open (those this user may look into), and
// those that hold a lock on it.
std::vector<Holder> processesHolding(const std::string& path);

// Runs every check on the port; the exit code is kExitOk when the device answered, kExitPort
// when the port cannot be opened, kExitDevice when it opened but the device did not answer.
std::vector<Check> runDoctor(const PortSpec& port, int& exitCode);
void printChecks(const std::vector<Check>& checks, std::FILE* out);

} // namespace tellan::cli
