// devsim: the simulated device on a pseudo-terminal (devsim --help).
#include "devsim/cli.h"

int main(int argc, char** argv)
{
    return tellan::devsim::runProgram(argc, argv);
}
