// tellan: the service tools on the command line (see tellan.1).
#include "tellan/app.h"

int main(int argc, char** argv)
{
    return tellan::cli::run(argc, argv);
}
