// libFuzzer entry point of the frame decoder alone (fuzz_frame_decoder runs the property harness).
#include <cstdio>
#include <cstdlib>

#include "decode_only.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string failure = tellan::fuzz::decodeOnly(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "frame decoder: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
