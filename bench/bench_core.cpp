// The control panel's work for every live sample: open CalibPFT.ini, look the sample's signal
// up by its code, convert and format the value.  Runs on a copy of the shipped Default.bld.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "brevan/calibsignal.h"
#include "brevan/tellandevice.h"
#include "library.h"
#include "platform/ini.h"

namespace fs = std::filesystem;

namespace {

// The codes of the panel's rows, in the order the shipped file lists them.
constexpr unsigned kRowCodes[] = {0, 1, 2, 3, 4, 7, 8, 10, 12, 13, 14, 15, 16, 18, 19, 20, 23, 24, 26, 30, 31};

class ProgramDir
{
public:
    ProgramDir()
    {
        std::string tmpl = (fs::temp_directory_path() / "bench-core-XXXXXX").string();
        m_dir = ::mkdtemp(tmpl.data());
        const fs::path src = TELLAN_SOURCE_RESOURCES;
        fs::copy_file(src / "Default.bld", m_dir / "CalibPFT.ini");
        fs::copy_file(src / "Signals.ini", m_dir / "Signals.ini");
        // Files saved a while ago, as they are while the panel runs (a file written a moment
        // ago is re-read on purpose by the profile layer).
        const std::time_t past = std::time(nullptr) - 3600;
        const struct timespec times[2] = {{past, 0}, {past, 0}};
        for (const char* name : {"CalibPFT.ini", "Signals.ini"})
            ::utimensat(AT_FDCWD, (m_dir / name).c_str(), times, 0);
        ::setenv("TELLAN_PROGRAM_DIR", m_dir.c_str(), 1);
    }
    ~ProgramDir() { fs::remove_all(m_dir); }

private:
    fs::path m_dir;
};

double sampleWork(unsigned code, short sample, CString& text)
{
    // The library's own path of CalibPFT.ini in the program directory, as its users make it.
    CIni ini(brevan::LibFilePath(IDS_PRIVATE_CAL));
    CCalibSignal signal;
    signal.LoadByCode(code, ini);
    signal.SetRawValue(sample);
    text = signal.FormatValue(false);
    return signal.GetValue(false);
}

void BM_SampleAllRows(benchmark::State& state)
{
    ProgramDir dir;
    CString text;
    size_t i = 0;
    short sample = -1000;
    for (auto _ : state) {
        const double v = sampleWork(kRowCodes[i], sample, text);
        benchmark::DoNotOptimize(v);
        benchmark::DoNotOptimize(text.data());
        i = (i + 1) % std::size(kRowCodes);
        sample = short(sample + 7);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["samples_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SampleAllRows);

// The last listed row: the look-up walks the whole list before it finds the signal.
void BM_SampleLastRow(benchmark::State& state)
{
    ProgramDir dir;
    CString text;
    for (auto _ : state) {
        const double v = sampleWork(31, 1234, text);
        benchmark::DoNotOptimize(v);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["samples_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SampleLastRow);

} // namespace

BENCHMARK_MAIN();
