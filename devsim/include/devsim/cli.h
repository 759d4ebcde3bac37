// The devsim program: its command line and its service loop, so that `main` is one call and the
// options are tested without starting a process.
#pragma once

#include <iosfwd>
#include <string>

#include "devsim/simulator.h"

namespace tellan::devsim {

struct ProgramOptions
{
    Options device;
    std::string linkPath;   // --link: a symbolic link to the terminal, made and removed by the program
    std::string replayFile; // --replay: the recording read into device.replay
};

// Parses the command line into `out`.  Returns -1 to go on, or the exit code: 0 after --help or
// a bare --version (printed on `output`), 2 for a bad option or value (named on `errors`).
int parseCommandLine(int argc, const char* const* argv, ProgramOptions& out, std::ostream& output, std::ostream& errors);

// Makes `linkPath` a symbolic link to `target`.  Replaces only a symbolic link; anything else at
// that path is refused and kept.  False with the reason in *error.
bool makeTerminalLink(const std::string& linkPath, const std::string& target, std::string* error);
// Removes the link if it still points at `target`.
void removeTerminalLink(const std::string& linkPath, const std::string& target);

// The program: prints the terminal's path (first line of standard output) and serves until
// SIGINT or SIGTERM.  Returns the exit code.
int runProgram(int argc, char** argv);

} // namespace tellan::devsim
