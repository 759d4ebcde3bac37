// libFuzzer entry point of the profile parser.
#include <cstdio>
#include <cstdlib>

#include "profile_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string failure = tellan::fuzz::runProfileHarness(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "profile parser: %s\n", failure.c_str());
        // The harness returns a broken property as text; only abort makes it a crash that
        // libFuzzer records with its input.
        std::abort();
    }
    return 0;
}
