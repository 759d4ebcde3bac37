// libFuzzer entry point of the frame decoder.
#include <cstdio>
#include <cstdlib>

#include "frame_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string failure = tellan::fuzz::runFrameHarness(data, size);
    // An empty string means success; anything else aborts, since libFuzzer records a finding from
    // a crash and not from a return value.
    if (!failure.empty()) {
        std::fprintf(stderr, "frame decoder: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
