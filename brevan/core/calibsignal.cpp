#include "brevan/calibsignal.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brevan/params.h"
#include "library.h"
#include "link/dravo.h"
#include "platform/ini.h"
#include "platform/stringpath.h"
#include "platform/textutil.h"

using brevan::LibraryResources;

namespace {

// String ids of the signal keys and files.
enum : UINT
{
    IDS_CODE = 115,
    IDS_NAME = 116,
    IDS_GAIN_EXP = 117,
    IDS_GAIN_INS = 118,
    IDS_BASE_LINE = 119,
    IDS_FACTOR = 120,
    IDS_UM = 121,
    IDS_RAWUM = 122,
    IDS_PRECISION = 123,
    IDS_SIGNALS_FILE = 124,
    IDS_RANGE_MIN = 152,
    IDS_RANGE_MAX = 153,
    IDS_RAW_RANGE_MIN = 154,
    IDS_RAW_RANGE_MAX = 155,
    IDS_AVERAGE = 160,
    IDS_DELAY = 161,
    IDS_IS_DIGITAL = 162,
    IDS_CALIB_FILE = 171,
};

// Key texts straight from the library's table: the look-ups run for every live sample.
const wchar_t* res(UINT id)
{
    // An id with no string gives an empty text, so callers can pass the result on without a null
    // check.
    const wchar_t* s = FindResString(brevanResModule(), id);
    return s ? s : L"";
}

// Signals.ini is read for every signal loaded.  A long-lived profile object per thread sees
// the library's own writes at once and re-checks the file for outside changes at most every
// tenth of a second, instead of asking the file system on every sample.
// True when `path` is `dir`/`name`, as CStringPath::BuildFileName makes it.
bool isPathIn(std::wstring_view path, std::wstring_view dir, std::wstring_view name)
{
    if (path.size() < dir.size() || path.substr(0, dir.size()) != dir) return false;
    path.remove_prefix(dir.size());
    if (!dir.empty() && dir.back() != L'/') {
        if (path.empty() || path.front() != L'/') return false;
        path.remove_prefix(1);
    }
    return path == name;
}

CIni& namesFile()
{
    thread_local std::unique_ptr<CIni> names;
    // The path is made without asking whether the program directory is still the current one:
    // the callers opened their own library file a moment ago, which made it current, and the
    // question costs a system call on every live sample.  Nor is it made at all while it stays
    // the same.
    const wchar_t* file = res(IDS_SIGNALS_FILE);
    if (!names || !isPathIn(names->GetPath(), CStringPath::ProgramDirRef(), file)) {
        CString path;
        CStringPath().BuildFileName(path, file);
        names = std::make_unique<CIni>(std::move(path));
    }
    return *names;
}

// Section of a signal in Signals.ini: "0x" and the code in four upper-case hex digits.
CString namesSection(UINT code)
{
    CString s;
    // Code 26 gives "0x001A". The cast makes the argument match the long that %lX expects.
    s.Format(L"0x%04lX", static_cast<unsigned long>(code));
    return s;
}

CString intText(int value)
{
    return CString(std::to_wstring(value));
}

// The signals of one signal file by code (the first of each code in file order), loaded from one
// parsed copy of it and one of Signals.ini: a live sample's look-up is then one search, for as
// long as neither file changes.  Per thread, so that no lock is taken on the sample path.
struct CodeIndex
{
    CString path;
    unsigned long long revision = 0;
    unsigned long long namesRevision = 0;
    std::unordered_map<UINT, CCalibSignal> byCode;
};

CodeIndex& codeIndexOf(const CString& path)
{
    // A few files at most are looked up by code: the private and the default calibration.
    thread_local std::vector<CodeIndex> indexes;
    for (CodeIndex& index : indexes)
        if (index.path == path) return index;
    if (indexes.size() >= 4) indexes.erase(indexes.begin());
    indexes.emplace_back().path = path;
    return indexes.back();
}

} // namespace

CCalibSignal::CCalibSignal() : m_dFactor(1000.0), m_dRawValue(0.0), m_nCode(0), m_nPrecision(2), m_bEnabled(true), m_bIsDigital(false)
{
}

const CCalibSignal::Texts& CCalibSignal::defaultTexts()
{
    static const Texts defaults;
    return defaults;
}

CCalibSignal::Texts& CCalibSignal::editTexts()
{
    // Only this record holds its texts once they are its own copy; nobody can share them then.
    if (!m_texts || m_texts.use_count() != 1) m_texts = std::make_shared<Texts>(texts());
    return const_cast<Texts&>(*m_texts);
}

CCalibSignal::CCalibSignal(UINT listSection, const wchar_t* key, CIni& ini) : CCalibSignal()
{
    Load(listSection, key, ini);
}

bool CCalibSignal::LoadByCode(UINT code, CIni& ini)
{
    LibraryResources scope;
    CodeIndex& index = codeIndexOf(ini.GetPath());
    const unsigned long long revision = ini.Revision();
    const unsigned long long names = namesFile().Revision();
    if (index.revision != revision || index.namesRevision != names) {
        index.byCode.clear();
        CStringArray keys;
        ini.GetEntryNames(keys, IDS_ENABLED_SIGNALS);
        const wchar_t* codeKey = res(IDS_CODE);
        for (const CString& key : keys) {
            const UINT c = UINT(ini.GetProfileIntW(key.c_str(), codeKey, 0));
            if (index.byCode.count(c)) continue;
            CCalibSignal signal;
            signal.Load(IDS_ENABLED_SIGNALS, key.c_str(), ini);
            index.byCode.emplace(c, std::move(signal));
        }
        // Kept only when all of it came from the same copies (no file changed meanwhile).
        const bool same = ini.Revision() == revision && namesFile().Revision() == names;
        index.revision = same ? revision : 0;
        index.namesRevision = same ? names : 0;
    }
    const auto it = index.byCode.find(code);
    if (it == index.byCode.end()) return false;
    const double raw = m_dRawValue; // loading a signal never touched its sample
    *this = it->second;
    m_dRawValue = raw;
    return true;
}

bool CCalibSignal::Load(UINT listSection, const wchar_t* key, CIni& ini)
{
    LibraryResources scope;
    auto t = std::make_shared<Texts>();
    t->key = key ? key : L"";
    const wchar_t* sec = t->key.c_str();
    auto text = [&](UINT id) { return ini.GetProfileStringW(sec, res(id), L""); };

    m_nCode = UINT(ini.GetProfileIntW(sec, res(IDS_CODE), 0));
    t->gainExp = text(IDS_GAIN_EXP);
    t->gainIns = text(IDS_GAIN_INS);
    t->baseLine = text(IDS_BASE_LINE);
    t->average = text(IDS_AVERAGE);
    t->delay = text(IDS_DELAY);
    m_bIsDigital = ini.GetProfileIntW(sec, res(IDS_IS_DIGITAL), 0) != 0;
    t->um = text(IDS_UM);
    t->rawUM = text(IDS_RAWUM);
    m_bEnabled = ini.GetProfileIntW(res(listSection), sec, 0) != 0;
    m_nPrecision = ini.GetProfileIntW(sec, res(IDS_PRECISION), 0);
    const CString factorText = text(IDS_FACTOR);
    t->rangeMin = text(IDS_RANGE_MIN);
    t->rangeMax = text(IDS_RANGE_MAX);
    t->rawRangeMin = text(IDS_RAW_RANGE_MIN);
    t->rawRangeMax = text(IDS_RAW_RANGE_MAX);

    t->name = namesFile().GetProfileStringW(namesSection(m_nCode).c_str(), res(IDS_NAME), L"");
    m_texts = std::move(t);
    SetFactor(factorText);
    return true;
}

bool CCalibSignal::Save(CIni& ini)
{
    LibraryResources scope;
    const Texts& t = texts();
    const wchar_t* sec = t.key.c_str();
    bool ok = true;
    auto put = [&](UINT id, const CString& value) {
        ok = ini.WriteProfileStringW(sec, res(id), value.c_str()) && ok;
    };
    put(IDS_GAIN_EXP, t.gainExp);
    put(IDS_GAIN_INS, t.gainIns);
    put(IDS_BASE_LINE, t.baseLine);
    put(IDS_AVERAGE, t.average);
    put(IDS_DELAY, t.delay);
    put(IDS_UM, t.um);
    put(IDS_RAWUM, t.rawUM);
    ok = ini.WriteProfileInt(sec, res(IDS_PRECISION), m_nPrecision) && ok;
    put(IDS_FACTOR, t.factor);
    put(IDS_RANGE_MIN, t.rangeMin);
    put(IDS_RANGE_MAX, t.rangeMax);
    put(IDS_RAW_RANGE_MIN, t.rawRangeMin);
    put(IDS_RAW_RANGE_MAX, t.rawRangeMax);

    return namesFile().WriteProfileStringW(namesSection(m_nCode).c_str(), res(IDS_NAME), t.name.c_str()) && ok;
}

int CCalibSignal::GetGainExp() const { return brevan::ParseInt(texts().gainExp); }
int CCalibSignal::GetGainIns() const { return brevan::ParseInt(texts().gainIns); }
int CCalibSignal::GetBaseLine() const { return brevan::ParseInt(texts().baseLine); }
int CCalibSignal::GetAverage() const { return brevan::ParseInt(texts().average); }
int CCalibSignal::GetDelay() const { return brevan::ParseInt(texts().delay); }
void CCalibSignal::SetGainExp(int value) { editTexts().gainExp = intText(value); }
void CCalibSignal::SetGainIns(int value) { editTexts().gainIns = intText(value); }
void CCalibSignal::SetBaseLine(int value) { editTexts().baseLine = intText(value); }
void CCalibSignal::SetAverage(int value) { editTexts().average = intText(value); }
void CCalibSignal::SetDelay(int value) { editTexts().delay = intText(value); }

void CCalibSignal::SetFactor(const CString& factor)
{
    // Parsed once, not for every sample shown.
    m_dFactor = factor.IsEmpty() ? 1.0 : brevan::ParseDouble(factor);
    if (texts().factor != factor) editTexts().factor = factor;
}

double CCalibSignal::factor() const
{
    return m_dFactor;
}

// With a factor of "0.001" a raw value of 1234 gives 1.234; an empty factor counts as 1 and leaves
// the value as it is.
double CCalibSignal::GetValue(bool raw) const
{
    return raw ? m_dRawValue : factor() * m_dRawValue;
}

CString CCalibSignal::FormatValue(bool raw) const
{
    CString out;
    if (raw) utlDtoa(out, m_dRawValue, 5, 0, 0);
    else utlDtoa(out, factor() * m_dRawValue, 5, m_nPrecision, 0);
    return out;
}

void CCalibSignal::GetRange(bool raw, double& min, double& max) const
{
    const Texts& t = texts();
    const CString& lo = raw ? t.rawRangeMin : t.rangeMin;
    const CString& hi = raw ? t.rawRangeMax : t.rangeMax;
    min = lo.IsEmpty() ? 0.0 : brevan::ParseDouble(lo);
    max = hi.IsEmpty() ? 10.0 : brevan::ParseDouble(hi);
}

void CCalibSignal::GetRangeTexts(bool raw, CString& min, CString& max) const
{
    const Texts& t = texts();
    min = raw ? t.rawRangeMin : t.rangeMin;
    max = raw ? t.rawRangeMax : t.rangeMax;
}

void CCalibSignal::SetRangeTexts(bool raw, const CString& min, const CString& max)
{
    Texts& t = editTexts();
    (raw ? t.rawRangeMin : t.rangeMin) = min;
    (raw ? t.rawRangeMax : t.rangeMax) = max;
}

// The code argument, not m_nCode, selects the device parameters. Factor, precision and ranges are
// not sent; they serve only the conversion and display on this side.
bool CCalibSignal::SendToDevice(CDevice* port, CDravo* link, UINT code)
{
    SendParamWord(port, link, SignalParamCode(code, SUBPAR_GAIN_INS), GetGainIns());
    SendParamWord(port, link, SignalParamCode(code, SUBPAR_GAIN_EXP), GetGainExp());
    SendParamWord(port, link, SignalParamCode(code, SUBPAR_ZERO), GetBaseLine());
    SendParamWord(port, link, SignalParamCode(code, SUBPAR_AVERAGE), GetAverage());
    SendParamWord(port, link, SignalParamCode(code, SUBPAR_DELAY), GetDelay());
    return true;
}

bool SendParamWord(CDevice* port, CDravo* link, unsigned short id, int value)
{
    if (!link) return false;
    // Only the low 16 bits travel: -1 goes out as 65535, and 70000 as 4464.
    const unsigned short word = static_cast<unsigned short>(value);
    unsigned short reply = 0;
    return link->SendDataW(port, id, &word, 1, &reply);
}

bool QueryParamWord(CDevice* port, CDravo* link, unsigned short id, int& value)
{
    // The flag is held by reference and shared between calls, so a query started while another is
    // waiting returns false at once and leaves value alone.
    bool& busy = brevan::detail::QueryBusy();
    if (busy || !link) return false;
    busy = true;
    unsigned char answer[2] = {0, 0};
    const bool ok = link->QueryData(port, id, answer, 2) != -1;
    // The high byte comes first: 0x04, 0xD2 gives 4 * 256 + 210 = 1234. The result is 0 to 65535,
    // so a negative number written as a word reads back positive.
    if (ok) value = answer[0] * 256 + answer[1];
    busy = false;
    return ok;
}

void SendSignalParameters(CDravo* link, CDevice* port)
{
    LibraryResources scope;
    CIni ini(brevan::LibFilePath(IDS_CALIB_FILE));
    CStringArray keys;
    ini.GetEntryNames(keys, IDS_ENABLED_SIGNALS);
    for (const CString& key : keys) {
        CCalibSignal signal(IDS_ENABLED_SIGNALS, key.c_str(), ini);
        const UINT code = signal.GetCode();
        // The code is known only after loading, so these signals are read from the file but
        // nothing is sent for them.
        if (code == 5 || code == 6 || code == 25) continue;
        signal.SendToDevice(port, link, code);
    }
}
