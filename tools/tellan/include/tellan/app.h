// The tellan program: one parser for every subcommand, diagnostics on standard error, data on
// standard output.
#pragma once

namespace tellan::cli {

// Exit codes, the same for every subcommand (listed in --help and tellan(1)).
enum Exit : int
{
    kExitOk = 0,        // done
    kExitDevice = 1,    // the device failed or refused, or the output could not be written
    kExitUsage = 2,     // bad usage or input; nothing was sent
    kExitPort = 3,      // the port could not be opened
};

// Runs tellan with its command line; returns the exit code.
int run(int argc, char** argv);

} // namespace tellan::cli
