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

// "xvfb-run" with a 1024x768 screen, to put before a program: its search for a free display
// starts at a number of this process's own, since two xvfb-run -a started together pick the same
// display and one of them fails ("Xvfb failed to start").
std::string xvfbRun();

} // namespace tellan::test
