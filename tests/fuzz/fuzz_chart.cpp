// libFuzzer entry point of the chart engine (charts, graphs, axes, curves, objects).
#include <cstdio>
#include <cstdlib>

#include "graph_harness.h"

// Fontconfig keeps its caches for the process's lifetime; they are not leaks of ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string failure = tellan::fuzz::runChartHarness(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "chart engine: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
