// Programs run as processes by the end-to-end tests: a shell command line, its exit code and
// what it printed.
#pragma once

#include <string>

namespace tellan::test {

struct ProcessResult
{
    int status = -1;   // the exit code; -1 when it could not be started or did not exit
    std::string out;   // standard output (and whatever the command line sends there)
};

ProcessResult runCommand(const std::string& commandLine);

} // namespace tellan::test
