#include "brevan/calibsignal.h"

#include <memory>
#include <string>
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
    const wchar_t* s = FindResString(brevanResModule(), id);
    return s ? s : L"";
}

// Signals.ini is read for every signal loaded.  A long-lived profile object per thread sees
// the library's own writes at once and re-checks the file for outside changes at most every
// tenth of a second, instead of asking the file system on every sample.
CIni& namesFile()
{
    thread_local std::unique_ptr<CIni> names;
    // The path is made without asking whether the program directory is still the current one:
    // the callers opened their own library file a moment ago, which made it current, and the
    // question costs a system call on every live sample.
    CString path;
    CStringPath().BuildFileName(path, res(IDS_SIGNALS_FILE));
    if (!names || names->GetPath() != path) names = std::make_unique<CIni>(path);
    return *names;
}

// Section of a signal in Signals.ini: "0x" and the code in four upper-case hex digits.
CString namesSection(UINT code)
{
    CString s;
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

CCalibSignal::CCalibSignal()
    : m_strGainExp(L"1000"), m_strGainIns(L"1000"), m_strBaseLine(L"0"), m_strFactor(L"1000"), m_dFactor(1000.0), m_dRawValue(0.0),
      m_nCode(0), m_nPrecision(2), m_bEnabled(true), m_bIsDigital(false)
{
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
    m_strKey = key ? key : L"";
    const wchar_t* sec = m_strKey.c_str();
    auto text = [&](UINT id) { return ini.GetProfileStringW(sec, res(id), L""); };

    m_nCode = UINT(ini.GetProfileIntW(sec, res(IDS_CODE), 0));
    m_strGainExp = text(IDS_GAIN_EXP);
    m_strGainIns = text(IDS_GAIN_INS);
    m_strBaseLine = text(IDS_BASE_LINE);
    m_strAverage = text(IDS_AVERAGE);
    m_strDelay = text(IDS_DELAY);
    m_bIsDigital = ini.GetProfileIntW(sec, res(IDS_IS_DIGITAL), 0) != 0;
    m_strUM = text(IDS_UM);
    m_strRawUM = text(IDS_RAWUM);
    m_bEnabled = ini.GetProfileIntW(res(listSection), sec, 0) != 0;
    m_nPrecision = ini.GetProfileIntW(sec, res(IDS_PRECISION), 0);
    SetFactor(text(IDS_FACTOR));
    m_strRangeMin = text(IDS_RANGE_MIN);
    m_strRangeMax = text(IDS_RANGE_MAX);
    m_strRawRangeMin = text(IDS_RAW_RANGE_MIN);
    m_strRawRangeMax = text(IDS_RAW_RANGE_MAX);

    m_strName = namesFile().GetProfileStringW(namesSection(m_nCode).c_str(), res(IDS_NAME), L"");
    return true;
}

bool CCalibSignal::Save(CIni& ini)
{
    LibraryResources scope;
    const wchar_t* sec = m_strKey.c_str();
    bool ok = true;
    auto put = [&](UINT id, const CString& value) {
        ok = ini.WriteProfileStringW(sec, res(id), value.c_str()) && ok;
    };
    put(IDS_GAIN_EXP, m_strGainExp);
    put(IDS_GAIN_INS, m_strGainIns);
    put(IDS_BASE_LINE, m_strBaseLine);
    put(IDS_AVERAGE, m_strAverage);
    put(IDS_DELAY, m_strDelay);
    put(IDS_UM, m_strUM);
    put(IDS_RAWUM, m_strRawUM);
    ok = ini.WriteProfileInt(sec, res(IDS_PRECISION), m_nPrecision) && ok;
    put(IDS_FACTOR, m_strFactor);
    put(IDS_RANGE_MIN, m_strRangeMin);
    put(IDS_RANGE_MAX, m_strRangeMax);
    put(IDS_RAW_RANGE_MIN, m_strRawRangeMin);
    put(IDS_RAW_RANGE_MAX, m_strRawRangeMax);

    return namesFile().WriteProfileStringW(namesSection(m_nCode).c_str(), res(IDS_NAME), m_strName.c_str()) && ok;
}

int CCalibSignal::GetGainExp() const { return brevan::ParseInt(m_strGainExp); }
int CCalibSignal::GetGainIns() const { return brevan::ParseInt(m_strGainIns); }
int CCalibSignal::GetBaseLine() const { return brevan::ParseInt(m_strBaseLine); }
int CCalibSignal::GetAverage() const { return brevan::ParseInt(m_strAverage); }
int CCalibSignal::GetDelay() const { return brevan::ParseInt(m_strDelay); }
void CCalibSignal::SetGainExp(int value) { m_strGainExp = intText(value); }
void CCalibSignal::SetGainIns(int value) { m_strGainIns = intText(value); }
void CCalibSignal::SetBaseLine(int value) { m_strBaseLine = intText(value); }
void CCalibSignal::SetAverage(int value) { m_strAverage = intText(value); }
void CCalibSignal::SetDelay(int value) { m_strDelay = intText(value); }

void CCalibSignal::SetFactor(const CString& factor)
{
    m_strFactor = factor;
    // Parsed once, not for every sample shown.
    m_dFactor = m_strFactor.IsEmpty() ? 1.0 : brevan::ParseDouble(m_strFactor);
}

double CCalibSignal::factor() const
{
    return m_dFactor;
}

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
    const CString& lo = raw ? m_strRawRangeMin : m_strRangeMin;
    const CString& hi = raw ? m_strRawRangeMax : m_strRangeMax;
    min = lo.IsEmpty() ? 0.0 : brevan::ParseDouble(lo);
    max = hi.IsEmpty() ? 10.0 : brevan::ParseDouble(hi);
}

void CCalibSignal::GetRangeTexts(bool raw, CString& min, CString& max) const
{
    min = raw ? m_strRawRangeMin : m_strRangeMin;
    max = raw ? m_strRawRangeMax : m_strRangeMax;
}

void CCalibSignal::SetRangeTexts(bool raw, const CString& min, const CString& max)
{
    (raw ? m_strRawRangeMin : m_strRangeMin) = min;
    (raw ? m_strRawRangeMax : m_strRangeMax) = max;
}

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
    const unsigned short word = static_cast<unsigned short>(value);
    unsigned short reply = 0;
    return link->SendDataW(port, id, &word, 1, &reply);
}

bool QueryParamWord(CDevice* port, CDravo* link, unsigned short id, int& value)
{
    bool& busy = brevan::detail::QueryBusy();
    if (busy || !link) return false;
    busy = true;
    unsigned char answer[2] = {0, 0};
    const bool ok = link->QueryData(port, id, answer, 2) != -1;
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
        if (code == 5 || code == 6 || code == 25) continue;
        signal.SendToDevice(port, link, code);
    }
}
