/*
 * Runs a shell command through a pipe, reading its output to the end before pclose() waits for the
 * exit, so that a full pipe cannot block the child.
 */
#include "support/process.h"

#include <array>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace tellan::test {

ProcessResult runCommand(const std::string& commandLine)
{
    ProcessResult r;
    FILE* p = ::popen(commandLine.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf{};
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string xvfbRun()
{
    // Process 30042 starts its search at 100 + 42 = 142.
    return "xvfb-run -a -n " + std::to_string(100 + ::getpid() % 30000) + " -s '-screen 0 1024x768x24 -nolisten tcp'";
}

} // namespace tellan::test
