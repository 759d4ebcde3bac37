// One signal's configuration in CalibPFT.ini, with conversion and formatting of its samples,
// and the functions that write and read one 16-bit device parameter on a given link.
#pragma once

#include <memory>

#include "brevan/brevan_api.h"
#include "platform/wintypes.h"

class CIni;
class CDevice;
class CDravo;

// Section of CalibPFT.ini that lists the configured signals (string id).
constexpr UINT IDS_ENABLED_SIGNALS = 114;

class BREVAN_API CCalibSignal
{
public:
    CCalibSignal();
    // Constructs, then Load(listSection, key, ini).
    CCalibSignal(UINT listSection, const wchar_t* key, CIni& ini);

    // Finds the first signal of "Enabled signals" (file order) whose Code is `code` and loads
    // it; false, and the record unchanged, when none has that code.
    bool LoadByCode(UINT code, CIni& ini);
    // Reads every field from the section named `key`; a missing section loads as an empty
    // record with Code 0.  Always true.
    bool Load(UINT listSection, const wchar_t* key, CIni& ini);
    // Writes the signal's section (not Code, IsDigital or the enabled flag) and its Name
    // into Signals.ini; true when every write succeeded.
    bool Save(CIni& ini);

    int GetGainExp() const;
    int GetGainIns() const;
    int GetBaseLine() const;
    int GetAverage() const;
    int GetDelay() const;
    void SetGainExp(int value);
    void SetGainIns(int value);
    void SetBaseLine(int value);
    void SetAverage(int value);
    void SetDelay(int value);

    void SetRawValue(double value) { m_dRawValue = value; }
    double GetRawValue() const { return m_dRawValue; }
    // The raw value, or Factor x raw value (an empty Factor counts as 1).
    double GetValue(bool raw) const;
    // The value as display text: raw without decimals, calibrated with Precision decimals.
    CString FormatValue(bool raw) const;
    // Chart range of the raw or the calibrated value; empty texts give 0 and 10.
    void GetRange(bool raw, double& min, double& max) const;

    // Writes Gain Ins, Gain Exp, Base Line, Average and Delay to the device as sub-parameters
    // of `code`; failed writes do not stop the others.  Always true.
    bool SendToDevice(CDevice* port, CDravo* link, UINT code);

    const CString& GetKey() const { return texts().key; }
    void SetKey(const CString& key) { editTexts().key = key; }
    const CString& GetName() const { return texts().name; }
    void SetName(const CString& name) { editTexts().name = name; }
    const CString& GetUM() const { return texts().um; }
    void SetUM(const CString& um) { editTexts().um = um; }
    const CString& GetRawUM() const { return texts().rawUM; }
    void SetRawUM(const CString& um) { editTexts().rawUM = um; }
    const CString& GetFactor() const { return texts().factor; }
    void SetFactor(const CString& factor);
    void GetRangeTexts(bool raw, CString& min, CString& max) const;
    void SetRangeTexts(bool raw, const CString& min, const CString& max);
    UINT GetCode() const { return m_nCode; }
    void SetCode(UINT code) { m_nCode = code; }
    int GetPrecision() const { return m_nPrecision; }
    void SetPrecision(int precision) { m_nPrecision = precision; }
    bool IsEnabled() const { return m_bEnabled; }
    void SetEnabled(bool enabled) { m_bEnabled = enabled; }
    bool IsDigital() const { return m_bIsDigital; }
    void SetDigital(bool digital) { m_bIsDigital = digital; }

private:
    // The record's texts: shared by its copies until one of them changes, so that a copy (one
    // per live sample) allocates nothing.
    struct Texts
    {
        CString key, name, gainExp{L"1000"}, gainIns{L"1000"}, baseLine{L"0"}, average, delay, um, rawUM,
            factor{L"1000"}, rangeMin, rangeMax, rawRangeMin, rawRangeMax;
    };
    static const Texts& defaultTexts();
    const Texts& texts() const { return m_texts ? *m_texts : defaultTexts(); }
    Texts& editTexts();
    double factor() const;

    std::shared_ptr<const Texts> m_texts; // empty: the defaults
    double m_dFactor;          // Factor parsed
    double m_dRawValue;
    UINT m_nCode;
    int m_nPrecision;
    bool m_bEnabled;
    bool m_bIsDigital;
};

// Writes parameter `id` with the low 16 bits of `value`; the message layer's answer.
BREVAN_API bool SendParamWord(CDevice* port, CDravo* link, unsigned short id, int value);
// Reads parameter `id` (0 to 65535, the device sends it high byte first).  False, and `value`
// unchanged, when the device does not answer or a read through this function is in progress.
BREVAN_API bool QueryParamWord(CDevice* port, CDravo* link, unsigned short id, int& value);
// Uploads the processing parameters of every signal of CalibPFT.ini, enabled or not, except
// the codes 5, 6 and 25, which the device does not take.
BREVAN_API void SendSignalParameters(CDravo* link, CDevice* port);
