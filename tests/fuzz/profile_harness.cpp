/*
 * Puts the input's bytes into a working file, reads it through CIni, makes one write and compares
 * the state before and after. runProfileHarness drives this: workFile gives the path, readAll
 * takes a snapshot before the write and two after it, and changeWithinOneLine compares the raw
 * bytes. Names are trimmed and folded first, so snapshots match them without regard to case. All
 * inputs share one path, so the parsed copies must be dropped after the file is rewritten and
 * before the first read.
 */
#include "profile_harness.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cwctype>
#include <fstream>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include <unistd.h>

#include "platform/ini.h"
#include "platform/stringpath.h"

namespace tellan::fuzz {

namespace {

// Values that test quoting, trimming and each encoding's limits.
const wchar_t* const kValues[] = {
    L"1", L"", L"  padded ", L"\"quoted\"", L"a=b;c", L"caf\u00e9", L"\u20ac", L"\u4e2d\u6587",
    L"x\xDC80", L"\U0001F600", L"-0x8000000000000000", L"\"", L"[S]", L"\u00c3\u00a9", L"\u0081", L"tab\tin",
};

std::wstring fold(std::wstring s)
{
    // ASCII is folded by arithmetic ('A', 65, becomes 97), so the C locale can only affect the
    // characters from 0x80 up.
    for (auto& c : s) c = c < 0x80 ? wchar_t(c >= L'A' && c <= L'Z' ? c + 32 : c) : wchar_t(std::towlower(wint_t(c)));
    return s;
}

// Names as the interface takes them: up to a NUL that a file may hold, trimmed.
CStringArray apiNames(CStringArray names)
{
    for (CString& n : names) {
        n = n.c_str();
        while (!n.empty() && std::iswspace(wint_t(n.back()))) n.pop_back();
        while (!n.empty() && std::iswspace(wint_t(n.front()))) n.erase(n.begin());
    }
    return names;
}

using Snapshot = std::map<std::pair<std::wstring, std::wstring>, std::wstring>; // folded names -> value

// The optional list takes each key as listed, unfolded and in order, so a name listed twice stands
// there twice but once in the map.
Snapshot readAll(CIni& ini, std::vector<std::pair<CString, CString>>* names = nullptr)
{
    Snapshot all;
    CStringArray sections;
    ini.GetSectionNames(sections);
    for (const CString& s : apiNames(sections)) {
        CStringArray keys;
        ini.GetEntryNames(keys, s.c_str());
        for (const CString& k : apiNames(keys)) {
            // A key that is listed but cannot be looked up is stored with the marker as its value,
            // so losing it later shows as a difference.
            all[{fold(s), fold(k)}] = ini.GetProfileStringW(s.c_str(), k.c_str(), L"\x01missing");
            (void)ini.GetProfileIntW(s.c_str(), k.c_str(), 0); // the integer parser sees every value
            if (names) names->emplace_back(s, k);
        }
    }
    return all;
}

std::string fileBytes(const std::string& path)
{
    // A file that cannot be opened reads as empty.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The harness's file, in a private directory in memory where there is one.
const std::string& workFile()
{
    static std::string file = [] {
        std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
        std::string tmpl = base + "/tellan-fuzz-profile-XXXXXX";
        // mkdtemp fills in the X's in place, hence the writable buffer. If it fails, the file goes
        // into the current directory and nothing is removed at exit.
        const char* dir = ::mkdtemp(tmpl.data());
        std::string f = std::string(dir ? dir : ".") + "/fuzz.ini";
        // Static because the exit handler captures nothing, and constructed before atexit is
        // called, so it is destroyed only after the handler has run.
        static std::string cleanupDir = dir ? dir : "";
        std::atexit([] {
            if (cleanupDir.empty()) return;
            ::unlink((cleanupDir + "/fuzz.ini").c_str());
            ::rmdir(cleanupDir.c_str());
        });
        return f;
    }();
    return file;
}

// No line break of the old file lies in the bytes that the write replaced.
bool changeWithinOneLine(const std::string& before, const std::string& after)
{
    const bool utf16 = before.size() >= 2 && before[0] == '\xFF' && before[1] == '\xFE';
    size_t p = 0;
    while (p < before.size() && p < after.size() && before[p] == after[p]) ++p;
    // The common tail stops where the common head ends, or the two could overlap and leave a
    // negative range. Appending "b=2\n" to "a=1\n" gives p = 4 and s = 0: no old byte was
    // replaced.
    size_t s = 0;
    while (s < before.size() - p && s < after.size() - p && before[before.size() - 1 - s] == after[after.size() - 1 - s]) ++s;
    const size_t from = p, to = before.size() - s; // the old bytes replaced
    if (!utf16) return std::find(before.begin() + long(from), before.begin() + long(to), '\n') == before.begin() + long(to);
    // In UTF-16 a 0x0A byte may be half of another character (U+010A is 0A 01), so whole units are
    // compared, starting after the two-byte mark. A break counts only if both its bytes were
    // replaced.
    for (size_t i = 2; i + 1 < before.size(); i += 2)
        if (before[i] == '\n' && before[i + 1] == '\0' && i >= from && i + 2 <= to) return false;
    return true;
}

} // namespace

std::string runProfileHarness(const std::uint8_t* data, std::size_t size)
{
    static std::mutex once; // the harness's file is one per process
    std::lock_guard lock(once);
    const unsigned keyPick = size > 0 ? data[0] : 0;
    const unsigned valuePick = size > 1 ? data[1] : 0;
    // Inputs shorter than two bytes give an empty file; the min keeps the subtraction from
    // wrapping.
    const std::string before(reinterpret_cast<const char*>(data) + std::min<size_t>(size, 2), size - std::min<size_t>(size, 2));
    const std::string& path = workFile();
    {
        // The block closes the stream, so the bytes are in the file before CIni opens it.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << before;
    }
    // Forget every parsed copy: each input starts from its file.
    CIni::SetCacheEnabled(false);
    CIni::SetCacheEnabled(true);

    CIni ini(FromUtf8(path));
    std::vector<std::pair<CString, CString>> names;
    const Snapshot old = readAll(ini, &names);
    CStringArray oldSections;
    ini.GetSectionNames(oldSections);
    oldSections = apiNames(oldSections);

    CString section, key;
    // With 3 names the modulus is 5: 0 to 2 pick an existing key, 3 a new key, 4 a new section.
    // The + 2 also keeps it above zero for a file without keys.
    const size_t choice = keyPick % (names.size() + 2);
    if (choice < names.size()) {
        std::tie(section, key) = names[choice];
    } else if (choice == names.size() && !oldSections.empty()) {
        section = oldSections[keyPick % oldSections.size()];
        key = L"NewKey";
    } else {
        // Also reached when a new key was chosen but the file has no section.
        section = L"Fuzz Section";
        key = L"K";
    }
    const size_t nValues = sizeof kValues / sizeof kValues[0];
    std::wstring value = kValues[valuePick % nValues];
    // A key not in the file keeps the table's value: 200 % 16 picks entry 8.
    if (valuePick >= 128 && old.count({fold(section), fold(key)}))
        value = old.at({fold(section), fold(key)}).c_str(); // rewrite as is (as far as the interface takes it)

    const bool ok = CIni(FromUtf8(path)).WriteProfileStringW(section.c_str(), key.c_str(), value.c_str());
    // Changed only after the write, which gets the raw value; this is the text expected on reading
    // back.
    std::replace_if(value.begin(), value.end(), [](wchar_t c) { return c == L'\r' || c == L'\n'; }, L' '); // never a line of its own
    const int err = CIni::LastWriteError();
    const std::string after = fileBytes(path);

    if (!ok) {
        // Only these two errors count as a refusal; another one, such as a full disk, is reported
        // as a failure.
        if (err != EILSEQ && err != EINVAL) return "a write failed with " + CIni::ErrorText(err);
        if (after != before) return "a refused write changed the file";
    } else {
        if (err != 0) return "a write that succeeded left an error";
        if (!changeWithinOneLine(before, after)) return "the write changed bytes beyond the line it wrote";
    }
    // The copy served after the write, then the file parsed afresh.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            CIni::SetCacheEnabled(false);
            CIni::SetCacheEnabled(true);
        }
        CIni again(FromUtf8(path));
        const Snapshot now = readAll(again);
        const auto target = std::make_pair(fold(section), fold(key));
        if (ok && again.GetProfileStringW(section.c_str(), key.c_str(), L"\x01missing") != value)
            return pass ? "the written value does not read back from the file" : "the written value does not read back";
        // After a refused write the target key is compared like the others.
        for (const auto& [name, v] : old) {
            if (ok && name == target) continue;
            auto it = now.find(name);
            if (it == now.end()) return "a key that the write did not name is gone";
            if (it->second != v) return "a key that the write did not name reads differently";
        }
        for (const auto& [name, v] : now)
            if (!old.count(name) && !(ok && name == target)) return "a key appeared that the write did not name";
        CStringArray sections;
        again.GetSectionNames(sections);
        sections = apiNames(sections);
        // The old sections must come first, in the same order and spelling, so a new one may only
        // follow them. The size is tested first because std::equal would otherwise read past a
        // shorter list.
        if (sections.size() < oldSections.size() || !std::equal(oldSections.begin(), oldSections.end(), sections.begin()))
            return "the sections changed";
        if (sections.size() > oldSections.size() + (ok ? 1 : 0)) return "a section appeared that the write did not name";
    }
    return {};
}

} // namespace tellan::fuzz
