// The signal record: lookup by code, loading, saving, conversion, formatting and ranges.
#include <gtest/gtest.h>

#include "brevan/calibsignal.h"
#include "brevan/params.h"
#include "core_fixture.h"
#include "library.h"
#include "platform/textutil.h"

using tellan::test::CoreFixture;

namespace {

// Follows a signal record from the profile files to the value shown and back. A lookup by code
// goes through the keys listed in CalibPFT.ini, reads the section each key names, and takes the
// signal's name from Signals.ini by its code; a sample is then scaled by the factor and formatted.
// Every test of this fixture starts with the shipped files in a private directory, and those that
// need other contents write them before they open the file. The shipped values are checked as
// well, so a change to those files can fail tests here.
class SignalTest : public CoreFixture
{
protected:
    SignalTest() { seedPrivate(); }
    // Each call makes a new object on the same path, so a test can read back through one that did
    // no writing.
    CIni calib() { return CIni(file("CalibPFT.ini")); }
};

TEST(SignalParamCodeTest, SubParameterBelow2048AndCodeItselfFrom2048)
{
    struct Case { unsigned signal, sub; unsigned short code; };
    // Below 2048 the code is signal * 64 + sub-parameter, cut to 16 bits: 13 * 64 + 12 = 844, and
    // 2047 * 64 + 13 = 131021 leaves 65485, which is 0xFFCD. From 2048 on the signal number is the
    // code and the sub-parameter has no effect.
    const Case cases[] = {
        {13, 12, 844}, {13, 11, 843}, {13, 13, 845}, {13, 10, 842}, {13, 17, 849}, {13, 18, 850},
        {0, 9, 9}, {31, 13, 1997}, {2047, 13, 0xFFCD}, {2048, 9, 2048}, {2048, 13, 2048}, {4000, 11, 4000},
    };
    for (const Case& c : cases) EXPECT_EQ(SignalParamCode(c.signal, c.sub), c.code) << c.signal << "/" << c.sub;
}

TEST(SignalParseTest, DecimalTextsParseLikeTheDevicesNumbers)
{
    struct Case { const wchar_t* text; int value; };
    // Leading blanks and a sign are accepted and reading stops at the first character that is not
    // a digit. Text without a number gives 0, and numbers out of range stop at the limits of int
    // instead of wrapping.
    const Case cases[] = {
        {L"", 0}, {L"abc", 0}, {L"1000", 1000}, {L"-20", -20}, {L"+5", 5}, {L"  42x", 42}, {L"-", 0},
        {L"99999999999", 2147483647}, {L"-99999999999", -2147483647 - 1},
    };
    for (const Case& c : cases) EXPECT_EQ(brevan::ParseInt(c.text), c.value) << ToUtf8(c.text);
    EXPECT_DOUBLE_EQ(brevan::ParseDouble(L"0.007"), 0.007);
    EXPECT_DOUBLE_EQ(brevan::ParseDouble(L" -1.5e2"), -150.0);
    EXPECT_DOUBLE_EQ(brevan::ParseDouble(L"x"), 0.0);
}

TEST_F(SignalTest, ConstructedRecordHasTheDocumentedDefaults)
{
    CCalibSignal s;
    EXPECT_EQ(s.GetGainExp(), 1000);
    EXPECT_EQ(s.GetGainIns(), 1000);
    EXPECT_EQ(s.GetBaseLine(), 0);
    EXPECT_EQ(s.GetAverage(), 0);
    EXPECT_EQ(s.GetDelay(), 0);
    // The factor is kept as text and becomes a number only for the conversion, so an empty factor
    // can differ from 0.
    EXPECT_EQ(s.GetFactor(), L"1000");
    EXPECT_EQ(s.GetPrecision(), 2);
    EXPECT_EQ(s.GetCode(), 0u);
    EXPECT_TRUE(s.IsEnabled());
    EXPECT_FALSE(s.IsDigital());
    // An unconfigured sample is shown with the factor 1000 and two decimals.
    s.SetRawValue(3);
    EXPECT_DOUBLE_EQ(s.GetValue(false), 3000.0);
}

TEST_F(SignalTest, LoadByCodeReadsTheShippedTurbineSignal)
{
    CIni ini = calib();
    CCalibSignal s;
    // After a miss the checks below would describe the default record, so the test stops here.
    ASSERT_TRUE(s.LoadByCode(SIGNAL_TURBINE, ini));
    // The key is the section name in CalibPFT.ini; that it spells the code 30 in hexadecimal is a
    // habit of the shipped file and not needed for a lookup.
    EXPECT_EQ(s.GetKey(), L"0x001e");
    EXPECT_EQ(s.GetName(), L"Flow (turbine)");
    EXPECT_EQ(s.GetCode(), 30u);
    EXPECT_EQ(s.GetUM(), L"l/s");
    EXPECT_EQ(s.GetRawUM(), L"ml/s");
    EXPECT_EQ(s.GetFactor(), L"0.001");
    EXPECT_EQ(s.GetPrecision(), 3);
    EXPECT_EQ(s.GetGainExp(), 1012);
    EXPECT_EQ(s.GetGainIns(), 996);
    EXPECT_TRUE(s.IsEnabled());
    double lo = 0, hi = 0;
    // The calibrated and the raw range are separate texts in the record. In the shipped file they
    // agree through the factor: 14000 ml/s * 0.001 = 14 l/s.
    s.GetRange(false, lo, hi);
    EXPECT_DOUBLE_EQ(lo, -14.0);
    EXPECT_DOUBLE_EQ(hi, 14.0);
    s.GetRange(true, lo, hi);
    EXPECT_DOUBLE_EQ(lo, -14000.0);
    EXPECT_DOUBLE_EQ(hi, 14000.0);
}

TEST_F(SignalTest, EveryShippedSignalIsConfiguredNamedAndFoundByItsCode)
{
    CIni ini = calib();
    CStringArray keys;
    ini.GetEntryNames(keys, L"Enabled signals");
    // The order is that of the list in the file, not of the codes: 5 comes after 31.
    const unsigned expected[] = {0, 1, 2, 3, 4, 7, 8, 10, 12, 13, 14, 15, 16, 18, 19, 20, 23, 24, 26, 30, 31,
                                 5, 6, 9, 11, 25, 27, 28};
    // The loop below uses the position of a key as index into the expected codes, so the lengths
    // must be equal.
    ASSERT_EQ(keys.size(), std::size(expected));
    for (size_t i = 0; i < keys.size(); ++i) {
        CCalibSignal s(IDS_ENABLED_SIGNALS, keys[i].c_str(), ini);
        EXPECT_EQ(s.GetCode(), expected[i]) << ToUtf8(keys[i]);
        EXPECT_FALSE(s.GetName().IsEmpty()) << expected[i];
        EXPECT_FALSE(s.GetFactor().IsEmpty()) << expected[i];
        double lo = 0, hi = 0;
        s.GetRange(false, lo, hi);
        EXPECT_LT(lo, hi) << expected[i];
        CCalibSignal byCode;
        // Getting back the key it started from shows that no earlier entry in the list has the
        // same code, since the first match wins.
        ASSERT_TRUE(byCode.LoadByCode(expected[i], ini));
        EXPECT_EQ(byCode.GetKey(), keys[i]);
    }

    // The units a technician reads: flowmeter flows in l/s, the turbine's volume in l, the
    // gases in %, each scaled from its raw unit by its factor.
    struct Unit { unsigned code; const wchar_t* um; const wchar_t* rawUm; double factor; };
    // CO is the odd one: 1 % is 10000 ppm, hence the factor 0.0001.
    const Unit units[] = {
        {SIGNAL_TURBINE, L"l/s", L"ml/s", 0.001}, {SIGNAL_TURBINE18, L"l/s", L"ml/s", 0.001},
        {SIGNAL_VANTIX, L"l/s", L"ml/s", 0.001},  {SIGNAL_PNTX9, L"l/s", L"ml/s", 0.001},
        {SIGNAL_TURBINE_VOLUME, L"l", L"ml", 0.001},
        {SIGNAL_O2, L"%", L"0.01 %", 0.01},       {SIGNAL_CO2, L"%", L"0.01 %", 0.01},
        {SIGNAL_CH4, L"%", L"0.001 %", 0.001},    {SIGNAL_CO, L"%", L"ppm", 0.0001},
    };
    for (const Unit& u : units) {
        CCalibSignal s;
        ASSERT_TRUE(s.LoadByCode(u.code, ini)) << u.code;
        EXPECT_EQ(s.GetUM(), u.um) << u.code;
        EXPECT_EQ(s.GetRawUM(), u.rawUm) << u.code;
        // With a sample of 1000 the turbine shows 1 l/s, O2 10 % and CO 0.1 %.
        s.SetRawValue(1000);
        EXPECT_DOUBLE_EQ(s.GetValue(false), 1000 * u.factor) << u.code;
    }
}

TEST_F(SignalTest, LookupRulesFirstMatchCodeZeroAndMisses)
{
    // Two sections share code 7, one has no code, and the last key has no section at all. The
    // order of the list matters: both nocode and absent read as code 0, and the lookup of 0 below
    // has to stop at nocode.
    write("CalibPFT.ini",
          "[Enabled signals]\nfirst=1\nsecond=0\nnocode=1\nabsent=1\n"
          "[first]\nCode=7\nUM=a\n[second]\nCode=7\nUM=b\n[nocode]\nUM=c\n");
    CIni ini = calib();
    CCalibSignal s;
    ASSERT_TRUE(s.LoadByCode(7, ini));
    EXPECT_EQ(s.GetKey(), L"first");
    EXPECT_EQ(s.GetUM(), L"a");

    // A section without "Code" reads as code 0 and is found by a lookup of 0.
    ASSERT_TRUE(s.LoadByCode(0, ini));
    EXPECT_EQ(s.GetKey(), L"nocode");
    EXPECT_EQ(s.GetUM(), L"c");

    // A miss leaves the record as it was.
    EXPECT_FALSE(s.LoadByCode(99, ini));
    EXPECT_EQ(s.GetKey(), L"nocode");
    EXPECT_EQ(s.GetUM(), L"c");

    // A listed key without a section loads as an empty record with Code 0.
    CCalibSignal absent(IDS_ENABLED_SIGNALS, L"absent", ini);
    EXPECT_EQ(absent.GetCode(), 0u);
    EXPECT_TRUE(absent.IsEnabled());
    // Loading does not fall back on the defaults of a new record: a missing factor is empty and
    // not 1000, and a missing gain is 0 and not 1000. The record is enabled all the same, because
    // that comes from the list.
    EXPECT_TRUE(absent.GetFactor().IsEmpty());
    EXPECT_EQ(absent.GetPrecision(), 0);
    EXPECT_EQ(absent.GetGainExp(), 0);
}

TEST_F(SignalTest, LookupByCodeFollowsEveryChangeOfEitherFile)
{
    write("CalibPFT.ini", "[Enabled signals]\nfirst=1\nsecond=1\n[first]\nCode=7\nFactor=2\n[second]\nCode=8\nFactor=3\n");
    write("Signals.ini", "[0x0007]\nName=Flow\n");
    CCalibSignal s;
    // Set before the load on purpose: the lookup replaces the settings but not the sample, so 5 *
    // 2 gives 10.
    s.SetRawValue(5);
    CIni first(file("CalibPFT.ini"));
    ASSERT_TRUE(s.LoadByCode(7, first));
    EXPECT_DOUBLE_EQ(s.GetValue(false), 10.0); // the sample is kept
    EXPECT_EQ(s.GetName(), L"Flow");

    // A null text leaves that file as the step before left it, so the steps build on each other
    // and their order matters.
    struct Step { const char* calib; const char* names; UINT code; const wchar_t* key; double factor; const wchar_t* name; };
    // Names belong to the code and not to the key: when the section second takes over code 7, it
    // is called Flow as well. The edits keep the file size, so a lookup that remembers files by
    // their size alone would return old values.
    const Step steps[] = {
        // An edit by hand, the same size: the factor of the same signal.
        {"[Enabled signals]\nfirst=1\nsecond=1\n[first]\nCode=7\nFactor=4\n[second]\nCode=8\nFactor=3\n", nullptr, 7,
         L"first", 4.0, L"Flow"},
        // Another signal takes the code.
        {"[Enabled signals]\nfirst=1\nsecond=1\n[first]\nCode=9\nFactor=4\n[second]\nCode=7\nFactor=3\n", nullptr, 7,
         L"second", 3.0, L"Flow"},
        // Only the names file changes.
        {nullptr, "[0x0007]\nName=Volume\n", 7, L"second", 3.0, L"Volume"},
    };
    for (const Step& step : steps) {
        if (step.calib) write("CalibPFT.ini", step.calib);
        if (step.names) write("Signals.ini", step.names);
        // Opened after the writes, with a new record, so that nothing from the step before can
        // carry over.
        CIni ini(file("CalibPFT.ini"));
        CCalibSignal t;
        ASSERT_TRUE(t.LoadByCode(step.code, ini)) << ToUtf8(step.key);
        EXPECT_EQ(t.GetKey(), step.key);
        // A sample of 1 makes the calibrated value equal to the factor.
        t.SetRawValue(1);
        EXPECT_DOUBLE_EQ(t.GetValue(false), step.factor) << ToUtf8(step.key);
        EXPECT_EQ(t.GetName(), step.name);
    }
    // A write through the library is seen as well, and a code that is gone is a miss.
    CIni ini(file("CalibPFT.ini"));
    // After the steps first has code 9 and second had 7; moving second to 12 leaves no signal with
    // code 7.
    ASSERT_TRUE(ini.WriteProfileInt(L"second", L"Code", 12));
    CCalibSignal u;
    EXPECT_FALSE(u.LoadByCode(7, ini));
    EXPECT_TRUE(u.LoadByCode(12, ini));
    EXPECT_EQ(u.GetKey(), L"second");
}

// Records found by code share their texts with the looked-up copy until one of them changes:
// a change to one record must reach neither the next look-up nor any other record.
TEST_F(SignalTest, ChangingAFoundRecordChangesNoOtherRecord)
{
    write("CalibPFT.ini", "[Enabled signals]\nflow=1\n[flow]\nCode=7\nFactor=2\nUM=l/s\nRawUM=pt\nGain Exp=900\n"
                          "RangeMin=-5\nRangeMax=15\n");
    write("Signals.ini", "[0x0007]\nName=Flow\n");
    CIni ini = calib();
    CCalibSignal a;
    ASSERT_TRUE(a.LoadByCode(7, ini));
    ASSERT_EQ(a.GetUM(), L"l/s");
    ASSERT_EQ(a.GetGainExp(), 900);
    // From here the two records may share their texts. Each setter below has to give b its own
    // copy before it writes.
    CCalibSignal b = a;
    b.SetKey(L"other");
    b.SetName(L"Volume");
    b.SetUM(L"l");
    b.SetRawUM(L"raw");
    b.SetFactor(L"3");
    b.SetGainExp(100);
    b.SetRangeTexts(false, L"0", L"1");

    CCalibSignal again;
    // Looked up after the changes, so a setter that wrote into the shared copy would show here,
    // while the record a shows whether the source of the copy was touched.
    ASSERT_TRUE(again.LoadByCode(7, ini));
    for (const CCalibSignal* s : {&a, &again}) {
        EXPECT_EQ(s->GetKey(), L"flow");
        EXPECT_EQ(s->GetName(), L"Flow");
        EXPECT_EQ(s->GetUM(), L"l/s");
        EXPECT_EQ(s->GetRawUM(), L"pt");
        EXPECT_EQ(s->GetFactor(), L"2");
        EXPECT_EQ(s->GetGainExp(), 900);
        CString lo, hi;
        s->GetRangeTexts(false, lo, hi);
        EXPECT_EQ(lo, L"-5");
        EXPECT_EQ(hi, L"15");
    }
    b.SetRawValue(2);
    // b converts with its own new factor, 2 * 3 = 6; a number kept from the old text would give 4.
    EXPECT_DOUBLE_EQ(b.GetValue(false), 6.0);
    EXPECT_EQ(b.GetName(), L"Volume");
    EXPECT_EQ(b.GetGainExp(), 100);
    // A record changed, then looked up again, is the file's once more.
    ASSERT_TRUE(b.LoadByCode(7, ini));
    EXPECT_EQ(b.GetUM(), L"l/s");
    EXPECT_EQ(b.GetFactor(), L"2");
    // Defaults are shared too: changing one default record leaves the next one default.
    CCalibSignal d1;
    d1.SetGainIns(5);
    // Created after the change to d1, so it would show a default that had been overwritten.
    EXPECT_EQ(CCalibSignal().GetGainIns(), 1000);
}

TEST_F(SignalTest, NoListNoSignal)
{
    // The section is complete, but the list that follows is empty. A lookup only goes through
    // listed keys, so the section is not found.
    write("CalibPFT.ini", "[0x001e]\nCode=30\n[Enabled signals]\n");
    CIni ini = calib();
    CCalibSignal s;
    EXPECT_FALSE(s.LoadByCode(30, ini));
    EXPECT_EQ(s.GetCode(), 0u);
    CIni missing(file("nothing.ini"));
    // Without a file there is no key to try. Code 0 must miss too, although a listed key without a
    // section counts as code 0.
    EXPECT_FALSE(s.LoadByCode(0, missing));
}

TEST_F(SignalTest, ValueAndFormatFollowFactorAndPrecision)
{
    struct Case { const wchar_t* factor; int precision; double raw; double value; int decimals; };
    // The first two rows set empty against zero: with no factor 7 stays 7, while a factor of 0
    // turns it into 0.
    const Case cases[] = {
        {L"", 2, 7.0, 7.0, 2},       // empty Factor: calibrated = raw
        {L"0", 2, 7.0, 0.0, 2},      // Factor 0 gives 0
        {L"0.1", 2, -5.0, -0.5, 2},
        {L"0.001", 3, 1234.0, 1.234, 3},
        {L"2.5", 0, 3.0, 7.5, 0},
    };
    for (const Case& c : cases) {
        CCalibSignal s;
        s.SetFactor(c.factor);
        s.SetPrecision(c.precision);
        s.SetRawValue(c.raw);
        EXPECT_DOUBLE_EQ(s.GetValue(true), c.raw);
        EXPECT_DOUBLE_EQ(s.GetValue(false), c.value) << ToUtf8(c.factor);
        CString expected;
        EXPECT_EQ(s.FormatValue(false), utlDtoa(expected, c.value, 5, c.decimals, 0));
        // Raw text has no decimals whatever the precision of the signal, because the raw sample
        // counts in the device's own steps.
        EXPECT_EQ(s.FormatValue(true), utlDtoa(expected, c.raw, 5, 0, 0));
    }
}

TEST_F(SignalTest, MinusFiveFormatsWithoutDecimalsRawAndAsMinusHalfCalibrated)
{
    CCalibSignal s;
    s.SetFactor(L"0.1");
    s.SetPrecision(2);
    s.SetRawValue(-5);
    const CString raw = s.FormatValue(true);
    EXPECT_EQ(raw.find(L'.'), CString::npos) << ToUtf8(raw);
    EXPECT_EQ(raw.front(), L'-');
    EXPECT_DOUBLE_EQ(brevan::ParseDouble(raw), -5.0);
    const CString cal = s.FormatValue(false);
    EXPECT_EQ(cal.front(), L'-');
    // Only the end of the text is compared, so the check does not depend on how the part before
    // the point is written; the parsed value below covers that.
    EXPECT_EQ(cal.substr(cal.size() - 3), L".50") << ToUtf8(cal);
    EXPECT_DOUBLE_EQ(brevan::ParseDouble(cal), -0.5);
}

TEST_F(SignalTest, EmptyRangeTextsGiveZeroToTen)
{
    CCalibSignal s;
    // Neither end may stay at -1: both have to be written even when the record holds no range.
    double lo = -1, hi = -1;
    s.GetRange(false, lo, hi);
    EXPECT_DOUBLE_EQ(lo, 0.0);
    EXPECT_DOUBLE_EQ(hi, 10.0);
    // Each end falls back on its own: the low end comes from its text, the empty high end is still
    // 10.
    s.SetRangeTexts(true, L"-2.5", L"");
    s.GetRange(true, lo, hi);
    EXPECT_DOUBLE_EQ(lo, -2.5);
    EXPECT_DOUBLE_EQ(hi, 10.0);
}

TEST_F(SignalTest, SaveWritesTheSectionAndTheNameButNotCodeOrFlags)
{
    {
        CIni ini = calib();
        CCalibSignal s;
        ASSERT_TRUE(s.LoadByCode(SIGNAL_O2, ini));
        s.SetGainExp(1100);
        s.SetGainIns(900);
        s.SetBaseLine(-20);
        s.SetAverage(8);
        s.SetDelay(3);
        s.SetPrecision(1);
        s.SetName(L"O2 fast");
        s.SetCode(77);          // not written
        s.SetEnabled(false);    // not written
        s.SetDigital(true);     // not written
        // Signals.ini names a signal by its code, so the code is back at 13 before the save; the
        // new name has to end up with O2.
        s.SetCode(SIGNAL_O2);
        EXPECT_TRUE(s.Save(ini));
    }
    CIni ini = calib();
    CCalibSignal s;
    // Found under 13 in the file, so the code was left as it was there. ASSERT, because the
    // default record would fail every check below.
    ASSERT_TRUE(s.LoadByCode(SIGNAL_O2, ini));
    EXPECT_EQ(s.GetGainExp(), 1100);
    EXPECT_EQ(s.GetGainIns(), 900);
    EXPECT_EQ(s.GetBaseLine(), -20);
    EXPECT_EQ(s.GetAverage(), 8);
    EXPECT_EQ(s.GetDelay(), 3);
    EXPECT_EQ(s.GetPrecision(), 1);
    EXPECT_EQ(s.GetName(), L"O2 fast");
    // Still enabled although the saved record was not: that flag is read from the list, which a
    // save leaves alone.
    EXPECT_TRUE(s.IsEnabled());
    EXPECT_FALSE(s.IsDigital());
    // A setting that was loaded but not changed comes back as the same text and is not rounded or
    // rewritten on the way.
    EXPECT_EQ(ini.GetProfileStringW(L"0x000d", L"Factor"), L"0.01");
    CIni names(file("Signals.ini"));
    // 13 is 0x000D. The name is written to this second file, apart from the other settings.
    EXPECT_EQ(names.GetProfileStringW(L"0x000D", L"Name"), L"O2 fast");
    // The other signals keep their names.
    EXPECT_EQ(names.GetProfileStringW(L"0x000C", L"Name"), L"CO2");
}

} // namespace
