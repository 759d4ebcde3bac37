// Test: the device manager program.
#include "testapp.h"

int main(int argc, char** argv)
{
    return RunTestProgram(argc, argv);
}
