// Profile-file look-ups as the control panel makes them for every live sample: a fresh CIni
// on the calibration file, the key names of "Enabled signals", then "Code" of each signal
// section until the sample's code is found.  Served from the stamp-checked parsed copy, and
// with that copy switched off (the file parsed afresh for every look-up).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ini.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSignals = 30;

class CalibFile
{
public:
    CalibFile()
    {
        std::string tmpl = (fs::temp_directory_path() / "bench-platform-XXXXXX").string();
        m_dir = ::mkdtemp(tmpl.data());
        m_path = m_dir / "CalibPFT.ini";
        std::ofstream out(m_path, std::ios::binary);
        out << "[Enabled signals]\n";
        for (int i = 0; i < kSignals; ++i) out << key(i) << "=1\n";
        out << "\n[Control Panel Settings]\nTimer rate=250\n";
        for (int i = 0; i < kSignals; ++i) {
            out << "\n[" << key(i) << "]\nCode=" << code(i)
                << "\nGain Exp=1000\nGain Ins=1000\nBase Line=0\nAverage=4\nDelay=0\nIsDigital=0\n"
                   "UM=l/s\nRawUM=pt\nPrecision=2\nFactor=0.001\nRangeMin=-10\nRangeMax=10\n"
                   "RawRangeMin=-2000\nRawRangeMax=2000\n";
        }
        out.close();
        // A calibration file saved a while ago, as it is while the panel runs: a file written
        // within the last moment is re-read on purpose, because its stamp may not show a change.
        const struct timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        ::utimensat(AT_FDCWD, m_path.c_str(), times, 0);
    }
    ~CalibFile() { fs::remove_all(m_dir); }

    std::wstring path() const { return m_path.wstring(); }
    static unsigned code(int i) { return unsigned(i + 1); }

private:
    static std::string key(int i)
    {
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%04x", code(i));
        return buf;
    }
    fs::path m_dir;
    fs::path m_path;
};

bool lookUpByCode(const std::wstring& path, unsigned code)
{
    CIni ini(path);
    CStringArray keys;
    if (ini.GetEntryNames(keys, L"Enabled signals") == 0) return false;
    for (const CString& key : keys)
        if (unsigned(ini.GetProfileIntW(key.c_str(), L"Code", 0)) == code) return true;
    return false;
}

void run(benchmark::State& state, bool cached)
{
    CalibFile file;
    const std::wstring path = file.path();
    CIni::SetCacheEnabled(cached);
    int i = 0;
    for (auto _ : state) {
        // Every signal in turn, so that on average half the sections are searched.
        const bool found = lookUpByCode(path, CalibFile::code(i));
        if (!found) {
            state.SkipWithError("signal not found");
            break;
        }
        benchmark::DoNotOptimize(found);
        i = (i + 1) % kSignals;
    }
    CIni::SetCacheEnabled(true);
    state.SetItemsProcessed(state.iterations());
}

void BM_LookUpSignalByCode_Cached(benchmark::State& state)
{
    run(state, true);
}

void BM_LookUpSignalByCode_Reparsed(benchmark::State& state)
{
    run(state, false);
}

} // namespace

BENCHMARK(BM_LookUpSignalByCode_Cached);
BENCHMARK(BM_LookUpSignalByCode_Reparsed);

BENCHMARK_MAIN();
