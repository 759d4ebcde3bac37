// Calibration store and private files made from their templates.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>

#include "brevan/calibsignal.h"
#include "brevan/params.h"
#include "core_fixture.h"
#include "test_device.h"

using tellan::test::CoreFixture;
using tellan::test::TestDevice;

namespace {

constexpr UINT kDefault = IDS_DEFAULT_CAL;
constexpr UINT kPrivate = IDS_PRIVATE_CAL;

// Adds nothing to the base fixture and gives these tests their suite name. The tests count on a
// directory that holds the templates Default.bld and Device.bld but no private file yet.
class StoreTest : public CoreFixture
{
};

// The constructor alone must make the private set, as no other library call comes between the two
// existence checks.
TEST_F(StoreTest, ConstructingADeviceMakesThePrivateSetFromTheTemplate)
{
    // A leftover private file would let the later check pass without the constructor having copied
    // anything.
    ASSERT_FALSE(exists("CalibPFT.ini"));
    TestDevice device;
    ASSERT_TRUE(exists("CalibPFT.ini"));
    // Both files are compared as whole text, so the copy must keep comments, order and line ends,
    // not just the values.
    EXPECT_EQ(read("CalibPFT.ini"), read("Default.bld"));
    // The device file is made by the calibration start only.
    EXPECT_FALSE(exists("Device.ini"));
}

TEST_F(StoreTest, EveryLibraryFileOpenedMakesTheProgramDirectoryCurrentAgain)
{
    namespace fs = std::filesystem;
    TestDevice device;
    // The comparison asks whether both paths name the same directory, so a temporary directory
    // reached through a link still matches.
    EXPECT_TRUE(fs::equivalent(fs::current_path(), m_dir.path()));
    // A host that moved elsewhere in between gets the program directory back.
    fs::current_path("/");
    EXPECT_EQ(device.GetPrivateDosimeterTime(), 600);
    EXPECT_TRUE(fs::equivalent(fs::current_path(), m_dir.path()));
    // Moving away again before the second read makes it prove its own directory change, not the
    // one left by the dosimeter read.
    fs::current_path("/");
    tagTURBINA t{};
    EXPECT_TRUE(device.GetPrivateCalTur(t));
    EXPECT_TRUE(fs::equivalent(fs::current_path(), m_dir.path()));
}

// The result tells about the template and not about the private file: -1 comes back when there is
// nothing to copy from, even if a usable private file exists.
TEST_F(StoreTest, TemplateRulesForMissingFilesAndNames)
{
    // Device.ini does not exist yet, so this is a first copy, which reports 0; 1 is kept for
    // replacing an existing file.
    EXPECT_EQ(CTellanDevice::MakePrivateFile(IDS_DEVICE_TEMPLATE, IDS_DEVICE_FILE), 0);
    EXPECT_EQ(read("Device.ini"), read("Device.bld"));

    std::filesystem::remove(path("Device.bld"));
    EXPECT_EQ(CTellanDevice::MakePrivateFile(IDS_DEVICE_TEMPLATE, IDS_DEVICE_FILE), -1);  // template gone
    EXPECT_TRUE(exists("Device.ini"));                                                   // private kept
    // With both files gone the call must fail without leaving an empty private file, which a later
    // start would take for a stored one and keep.
    std::filesystem::remove(path("Device.ini"));
    EXPECT_EQ(CTellanDevice::MakePrivateFile(IDS_DEVICE_TEMPLATE, IDS_DEVICE_FILE), -1);  // neither
    EXPECT_FALSE(exists("Device.ini"));
    // An id that has no string gives no template name, so the call ends with -1 before any copy.
    EXPECT_EQ(CTellanDevice::MakePrivateFile(9999, IDS_DEVICE_FILE), -1);                // no such name
}

// The private file holds the user's calibration, so a plain start must not overwrite it. The
// result is 0, the same as for a first copy.
TEST_F(StoreTest, ExistingPrivateFileIsKeptWithoutTheRebuildFlag)
{
    // This text differs from the template, so a wrong copy shows up in the comparison below.
    write("CalibPFT.ini", "[Settings]\nDosimeterTime=1234\n");
    EXPECT_EQ(CTellanDevice::MakePrivateFile(kDefault, kPrivate), 0);
    EXPECT_EQ(read("CalibPFT.ini"), "[Settings]\nDosimeterTime=1234\n");
}

// The flag in the template is a one-shot order: it replaces the private file, reports 1 and is
// then set to 0. Were it left at 1, the next start would wipe out newly stored calibrations.
TEST_F(StoreTest, RebuildFlagReplacesThePrivateFileOnce)
{
    write("CalibPFT.ini", "[Settings]\nDosimeterTime=1234\n");
    {
        // The block ends this object before the template is read as text and copied, so two users
        // of the file do not overlap.
        CIni templ(file("Default.bld"));
        ASSERT_TRUE(templ.WriteProfileInt(L"$INFO", L"$FORCETOREBUILD", 1));
    }
    // Taken before the call, while the flag is still 1. The private file must equal this text, so
    // the copy comes first and the flag is cleared in the template only afterwards.
    const std::string rebuilt = read("Default.bld");
    EXPECT_EQ(CTellanDevice::MakePrivateFile(kDefault, kPrivate), 1);
    EXPECT_EQ(read("CalibPFT.ini"), rebuilt);
    CIni templ(file("Default.bld"));
    // The default of -1 tells a flag that was set to 0 from a flag that was removed.
    EXPECT_EQ(templ.GetProfileIntW(L"$INFO", L"$FORCETOREBUILD", -1), 0);

    // Later changes to the private file survive the next start.
    write("CalibPFT.ini", "[Settings]\nDosimeterTime=4321\n");
    // The constructor also makes the private set, so this counts as one start and the explicit
    // call below as a second.
    TestDevice device;
    EXPECT_EQ(CTellanDevice::MakePrivateFile(kDefault, kPrivate), 0);
    EXPECT_EQ(read("CalibPFT.ini"), "[Settings]\nDosimeterTime=4321\n");
}

// With no private file there is nothing to replace, so the result is 0 and not 1, yet the flag
// must still be used up. Otherwise the second start would see an existing file and a set flag, and
// overwrite what was stored in between.
TEST_F(StoreTest, FirstCopyOfAFlaggedTemplateIsTheRebuild)
{
    {
        CIni templ(file("Default.bld"));
        ASSERT_TRUE(templ.WriteProfileInt(L"$INFO", L"$FORCETOREBUILD", 1));
    }
    EXPECT_EQ(CTellanDevice::MakePrivateFile(kDefault, kPrivate), 0);
    ASSERT_TRUE(exists("CalibPFT.ini"));
    CIni templ(file("Default.bld"));
    EXPECT_EQ(templ.GetProfileIntW(L"$INFO", L"$FORCETOREBUILD", -1), 0);
    // What is stored after the first start survives the second.
    write("CalibPFT.ini", "[Settings]\nDosimeterTime=4321\n");
    EXPECT_EQ(CTellanDevice::MakePrivateFile(kDefault, kPrivate), 0);
    EXPECT_EQ(read("CalibPFT.ini"), "[Settings]\nDosimeterTime=4321\n");
}

// The flag may be cleared only after a copy that worked. Clearing it first would lose the rebuild
// when the copy fails.
TEST_F(StoreTest, FailedRebuildKeepsThePrivateFileAndTheFlag)
{
    write("CalibPFT.ini", "[Settings]\nDosimeterTime=1234\n");
    {
        CIni templ(file("Default.bld"));
        ASSERT_TRUE(templ.WriteProfileInt(L"$INFO", L"$FORCETOREBUILD", 1));
    }
    // A directory in the private file's place cannot be replaced by the copy.
    std::filesystem::remove(path("CalibPFT.ini"));
    std::filesystem::create_directory(path("CalibPFT.ini"));
    // The entry inside makes the directory non-empty, so a plain remove cannot clear it out of the
    // way either.
    std::filesystem::create_directory(path("CalibPFT.ini") / "keep");
    // A failed replacement reports 0 because the old entry is still in place; 1 would claim a
    // rebuild that did not happen.
    EXPECT_EQ(CTellanDevice::MakePrivateFile(kDefault, kPrivate), 0);
    EXPECT_TRUE(std::filesystem::is_directory(path("CalibPFT.ini") / "keep"));
    CIni templ(file("Default.bld"));
    // Still 1, so a later start can try the rebuild again.
    EXPECT_EQ(templ.GetProfileIntW(L"$INFO", L"$FORCETOREBUILD", -1), 1);
}

// A template whose rebuild flag cannot be cleared (here: a link to a name too long for the
// temporary file of a save; a read-only mount behaves alike) rebuilds the private file once.
TEST_F(StoreTest, RebuildFromATemplateThatCannotBeWrittenHappensOncePerTemplate)
{
    namespace fs = std::filesystem;
    // File names commonly end at 255 bytes: 250 characters fit, but a temporary name built by
    // adding more than five does not.
    const std::string target(250, 't');
    fs::rename(path("Default.bld"), path(target));
    // The link target is a bare name, which is resolved from the link's own directory, so both
    // stay together in the test directory.
    fs::create_symlink(target, path("Default.bld"));
    // Puts a flagged template in place and then proves that the flag cannot be cleared. A failed
    // assertion in here leaves only the lambda, and the test itself goes on.
    auto setTemplate = [&](const std::string& text) {
        // Written straight to the target as plain text, since a save through the library is just
        // what fails here.
        write(target, "[$INFO]\n$FORCETOREBUILD=1\n" + text);
        CIni templ(file("Default.bld"));
        ASSERT_FALSE(templ.WriteProfileInt(L"$INFO", L"$FORCETOREBUILD", 0)); // really unwritable
    };
    const std::string edited = "[Settings]\nDosimeterTime=4321\n";
    // Opens the file anew for each call, so the value is the one on disk at that moment and not
    // one held from an earlier read.
    auto dosimeter = [&] { return CIni(file("CalibPFT.ini")).GetProfileIntW(L"Settings", L"DosimeterTime", -1); };

    // The pass with a private file runs first, with 800, then the pass without one, with 700. The
    // two templates differ, so a rebuild already done for the first cannot be mistaken for one
    // done for the second.
    for (bool firstCopy : {false, true}) {
        SCOPED_TRACE(firstCopy ? "private file missing" : "private file present");
        if (firstCopy) fs::remove(path("CalibPFT.ini"));
        else write("CalibPFT.ini", edited);
        setTemplate(firstCopy ? "[Settings]\nDosimeterTime=700\n" : "[Settings]\nDosimeterTime=800\n");
        // A replaced file gives 1 and a first copy gives 0, just as with a writable template; the
        // flag that stays set does not change the result.
        EXPECT_EQ(CTellanDevice::MakePrivateFile(kDefault, kPrivate), firstCopy ? 0 : 1);
        EXPECT_EQ(dosimeter(), firstCopy ? 700 : 800);

        // Calibrations stored afterwards survive later starts.
        ASSERT_TRUE(CIni(file("CalibPFT.ini")).WriteProfileInt(L"Settings", L"DosimeterTime", 4321));
        // The template still says 1 here, so the flag alone cannot decide. The library must
        // recognise that this template was already used, both by this call and by the constructor
        // below.
        EXPECT_EQ(CTellanDevice::MakePrivateFile(kDefault, kPrivate), 0);
        { TestDevice device; }
        EXPECT_EQ(dosimeter(), 4321);
    }

    // Another template (a new release) with the flag set rebuilds again, once.
    setTemplate("[Settings]\nDosimeterTime=900\n");
    // The text now has 900 in place of 700, which makes it a different template. The rebuild
    // therefore runs although the private file is present, and the stored 4321 is lost on purpose.
    EXPECT_EQ(CTellanDevice::MakePrivateFile(kDefault, kPrivate), 1);
    EXPECT_EQ(dosimeter(), 900);
    EXPECT_EQ(CTellanDevice::MakePrivateFile(kDefault, kPrivate), 0);
    EXPECT_EQ(dosimeter(), 900);
}

// Guards the template's contents as much as the code: a key dropped from Default.bld makes one of
// these reads return false.
TEST_F(StoreTest, ShippedSetsHoldEveryCalibration)
{
    TestDevice device;
    tagTURBINA t{};
    EXPECT_TRUE(device.GetPrivateCalTur(t));
    EXPECT_EQ(t.Type, 1);
    EXPECT_EQ(t.Step, 2380);
    EXPECT_EQ(t.GainExp, 1012);
    EXPECT_EQ(t.GainIns, 996);
    // The turbine 18 and PNT X9 values come from the default set, the other two from the private
    // one. The private file is a fresh copy, so both sources hold shipped values.
    EXPECT_TRUE(device.GetDefaultCalTur18(t));
    EXPECT_EQ(t.Type, 2);
    EXPECT_EQ(t.GainExp, 1005);
    EXPECT_EQ(t.GainIns, 1003);
    EXPECT_TRUE(device.GetPrivateCalVantix(t));
    EXPECT_EQ(t.GainExp, 1000);
    EXPECT_TRUE(device.GetDefaultCalPntX9(t));
    EXPECT_EQ(t.Type, 4);

    // Both ids go through the same readers, so the template must be as complete as the copy made
    // from it.
    for (UINT file : {kDefault, kPrivate}) {
        tagGAS g{};
        tagTRIM tr{};
        // True selects the ERGO section and false the FRC section; the last argument of the gas
        // read picks O2 (13) or CO2 (12). The signal depends on the gas and not on the section.
        for (bool ergo : {true, false}) {
            EXPECT_TRUE(device._get_private_gas_O2_CO2_params(file, g, ergo, true));
            EXPECT_EQ(g.Signal, 13);
            EXPECT_TRUE(device._get_private_gas_O2_CO2_params(file, g, ergo, false));
            EXPECT_EQ(g.Signal, 12);
            EXPECT_TRUE(device._get_private_trimmer_O2(file, tr, ergo));
            EXPECT_TRUE(device._get_private_trimmer_CO2(file, tr, ergo));
        }
        // Here the flag picks the gas: true reads CH4 as signal 1, false reads CO as signal 2.
        // Both come from the DLCO section.
        EXPECT_TRUE(device._get_private_gas_CO_CH4_params(file, g, true));
        EXPECT_EQ(g.Signal, 1);
        EXPECT_TRUE(device._get_private_gas_CO_CH4_params(file, g, false));
        EXPECT_EQ(g.Signal, 2);
        EXPECT_TRUE(device._get_private_trimmer_CO(file, tr));
        EXPECT_TRUE(device._get_private_trimmer_CH4(file, tr));
        EXPECT_EQ(device._get_private_Analyzer_Pressure_ERGO(file), 1013);
        EXPECT_EQ(device._get_private_Analyzer_Flow_ERGO(file), 200);
        EXPECT_EQ(device._get_private_Analyzer_Pressure_FRC(file), 1013);
        EXPECT_EQ(device._get_private_Analyzer_Flow_FRC(file), 200);
        EXPECT_EQ(device._get_private_Analyzer_Pressure_DLCO(file), 1013);
        EXPECT_EQ(device._get_private_Analyzer_Flow_DLCO(file), 150);
        EXPECT_EQ(device._get_private_DosimeterTime(file), 600);
    }
}

// Nearly every key gets a value of its own, so a read from a wrong section or key gives a wrong
// number instead of passing by chance.
TEST_F(StoreTest, GasAndTrimmerReadsTakeTheirOwnSectionAndKeys)
{
    // The constructor makes the private file, so the test's own text is written after it and
    // replaces the shipped values.
    TestDevice device;
    write("CalibPFT.ini",
          "[ERGO gas calibration results]\nO2:Delay=1\nO2:Cylinder=2\nO2:Air=3\nO2:Gain=4\nO2:Zero=5\n"
          "CO2:Delay=11\nCO2:Cylinder=12\nCO2:Air=13\nCO2:Gain=14\nCO2:Zero=15\n"
          "O2:Trimmer=21\nO2:Trimmer Zero=22\nCO2:Trimmer=23\nCO2:Trimmer Zero=24\nPA ERGO/FRC=31\nFA ERGO/FRC=32\n"
          "[FRC gas calibration results]\nO2:Delay=101\nO2:Cylinder=102\nO2:Air=103\nO2:Gain=104\nO2:Zero=105\n"
          "O2:Trimmer=121\nO2:Trimmer Zero=122\nPA ERGO/FRC=131\n"
          "[DLCO gas calibration results]\nCH4:Delay=41\nCH4:Cylinder=42\nCH4:Air=43\nCH4:Gain=44\nCH4:Zero=45\n"
          "CO:Delay=51\nCO:Cylinder=52\nCO:Air=53\nCO:Gain=54\nCO:Zero=55\n"
          "CO:Trimmer=61\nCO:Trimmer Zero=62\nCH4:Trimmer=63\nCH4:Trimmer Zero=64\nPA DLCO=71\nFA DLCO=72\n");
    // The expected values stand in the order of the record, not of the file: O2 of ERGO has
    // Delay=1, Cylinder=2, Air=3, Gain=4, Zero=5 and so becomes 4, 5, 1, 2, 3 after its signal.
    struct GasCase { int which; int signal, gain, zero, delay, cylinder, air; };
    const GasCase gases[] = {
        {0, 13, 4, 5, 1, 2, 3}, {1, 12, 14, 15, 11, 12, 13}, {2, 13, 104, 105, 101, 102, 103},
        {3, 1, 44, 45, 41, 42, 43}, {4, 2, 54, 55, 51, 52, 53},
    };
    for (const GasCase& c : gases) {
        tagGAS g{};
        bool ok = false;
        switch (c.which) {
        case 0: ok = device._get_private_gas_O2_CO2_params(kPrivate, g, true, true); break;
        case 1: ok = device._get_private_gas_O2_CO2_params(kPrivate, g, true, false); break;
        case 2: ok = device._get_private_gas_O2_CO2_params(kPrivate, g, false, true); break;
        case 3: ok = device._get_private_gas_CO_CH4_params(kPrivate, g, true); break;
        case 4: ok = device._get_private_gas_CO_CH4_params(kPrivate, g, false); break;
        }
        EXPECT_TRUE(ok) << c.which;
        EXPECT_EQ(g.Signal, c.signal);
        EXPECT_EQ(g.Gain, c.gain);
        EXPECT_EQ(g.Zero, c.zero);
        EXPECT_EQ(g.Delay, c.delay);
        EXPECT_EQ(g.Cylinder, c.cylinder);
        EXPECT_EQ(g.Air, c.air);
    }
    tagTRIM t{};
    EXPECT_TRUE(device._get_private_trimmer_O2(kPrivate, t, true));
    EXPECT_EQ(t.Trimmer, 21);
    EXPECT_EQ(t.TrimmerZero, 22);
    EXPECT_TRUE(device._get_private_trimmer_CO2(kPrivate, t, true));
    EXPECT_EQ(t.Trimmer, 23);
    EXPECT_EQ(t.TrimmerZero, 24);
    EXPECT_TRUE(device._get_private_trimmer_O2(kPrivate, t, false));
    EXPECT_EQ(t.Trimmer, 121);
    EXPECT_FALSE(device._get_private_trimmer_CO2(kPrivate, t, false));  // FRC has no CO2 trimmer here
    // The record still held 121 and 122 from the read before. A failed read overwrites them with
    // -1, so old values cannot pass for this section's.
    EXPECT_EQ(t.Trimmer, -1);
    EXPECT_EQ(t.TrimmerZero, -1);
    EXPECT_TRUE(device._get_private_trimmer_CO(kPrivate, t));
    EXPECT_EQ(t.Trimmer, 61);
    EXPECT_EQ(t.TrimmerZero, 62);
    EXPECT_TRUE(device._get_private_trimmer_CH4(kPrivate, t));
    EXPECT_EQ(t.Trimmer, 63);
    EXPECT_EQ(t.TrimmerZero, 64);
    EXPECT_EQ(device._get_private_Analyzer_Pressure_ERGO(kPrivate), 31);
    EXPECT_EQ(device._get_private_Analyzer_Flow_ERGO(kPrivate), 32);
    // ERGO and FRC share the key name "PA ERGO/FRC", and only the section tells 31 from 131.
    EXPECT_EQ(device._get_private_Analyzer_Pressure_FRC(kPrivate), 131);
    // The FRC section above has no "FA ERGO/FRC" key, and the read must not fall back to the 32 in
    // the ERGO section.
    EXPECT_EQ(device._get_private_Analyzer_Flow_FRC(kPrivate), -1);
    EXPECT_EQ(device._get_private_Analyzer_Pressure_DLCO(kPrivate), 71);
    EXPECT_EQ(device._get_private_Analyzer_Flow_DLCO(kPrivate), 72);
    // Unlike the other missing values, which read as -1, a missing time falls back to a usable
    // default.
    EXPECT_EQ(device._get_private_DosimeterTime(kPrivate), 600);  // no "Settings": 600
    // The argument picks the section: 1 is ERGO, 2 is FRC, 3 is DLCO. Numbers outside that range
    // give 0 and not the missing mark.
    EXPECT_EQ(device.GetAnalyzerPressure(1), 31);
    EXPECT_EQ(device.GetAnalyzerPressure(2), 131);
    EXPECT_EQ(device.GetAnalyzerPressure(3), 71);
    EXPECT_EQ(device.GetAnalyzerPressure(0), 0);
    EXPECT_EQ(device.GetAnalyzerPressure(4), 0);
}

// "O2:Air" is left out. The reader must not stop at the gap: Air becomes -1, the other values are
// still filled in, and only the result tells that the set is incomplete.
TEST_F(StoreTest, GasSectionMissingOneKeyReadsTheRestAndFails)
{
    TestDevice device;
    write("CalibPFT.ini", "[ERGO gas calibration results]\nO2:Delay=1\nO2:Cylinder=2\nO2:Gain=4\nO2:Zero=5\n");
    tagGAS g{};
    EXPECT_FALSE(device._get_private_gas_O2_CO2_params(kPrivate, g, true, true));
    // The signal follows from the gas asked for and is not read from the file, so it is set even
    // when the read fails.
    EXPECT_EQ(g.Signal, 13);
    EXPECT_EQ(g.Delay, 1);
    EXPECT_EQ(g.Cylinder, 2);
    EXPECT_EQ(g.Air, -1);
    EXPECT_EQ(g.Gain, 4);
    EXPECT_EQ(g.Zero, 5);
}

TEST_F(StoreTest, FlowmeterReadKeepsTypeAndReportsWhetherTypeAndStepWerePresent)
{
    TestDevice device;
    // No signal sections at all: the gains stay 0.
    write("CalibPFT.ini", "[Turbine calibration results]\nType=3\nStep=250\n[Vantix calibration results]\nStep=9\n");
    tagTURBINA t{};
    // True with both gains at 0: the result speaks for type and step alone, so a caller cannot
    // take it as proof that gains were found.
    EXPECT_TRUE(device.GetPrivateCalTur(t));
    EXPECT_EQ(t.Type, 3);
    EXPECT_EQ(t.Step, 250);
    EXPECT_EQ(t.GainExp, 0);
    EXPECT_EQ(t.GainIns, 0);
    // One missing key is enough to fail, yet the Step that is present is still read.
    EXPECT_FALSE(device.GetPrivateCalVantix(t));
    EXPECT_EQ(t.Type, -1);
    EXPECT_EQ(t.Step, 9);

    // Each read starts from a cleared record: nothing of the default set is left over.
    ASSERT_TRUE(device.GetDefaultCalTur18(t));
    // Makes sure the record really holds other values before the next read; without that the zeros
    // below would prove nothing.
    ASSERT_EQ(t.GainExp, 1005);
    EXPECT_FALSE(device.GetPrivateCalTur18(t));
    EXPECT_EQ(t.Type, -1);
    EXPECT_EQ(t.Step, -1);
    // Missing gains read as 0, while a missing type or step reads as -1.
    EXPECT_EQ(t.GainExp, 0);
    EXPECT_EQ(t.GainIns, 0);
}

TEST_F(StoreTest, WritePrivateCalTurStoresTypeStepAndBothTurbineSignalsGains)
{
    TestDevice device;
    // The fields are type, step, expiration gain and inspiration gain, in that order. The values
    // differ from the shipped 1, 2380, 1012 and 996, so the read back cannot come from the old
    // set.
    tagTURBINA t{7, 2500, 1040, 960};
    EXPECT_TRUE(device.WritePrivateCalTur(t));
    tagTURBINA back{};
    EXPECT_TRUE(device.GetPrivateCalTur(back));
    EXPECT_EQ(back.Type, 7);
    EXPECT_EQ(back.Step, 2500);
    EXPECT_EQ(back.GainExp, 1040);
    EXPECT_EQ(back.GainIns, 960);
    CIni ini(file("CalibPFT.ini"));
    CCalibSignal s31;
    // The flowmeter read takes its gains from signal 30, so the second copy, under the turbine
    // volume signal, has to be loaded on its own.
    ASSERT_TRUE(s31.LoadByCode(SIGNAL_TURBINE_VOLUME, ini));
    EXPECT_EQ(s31.GetGainExp(), 1040);
    EXPECT_EQ(s31.GetGainIns(), 960);
    // The default set is untouched.
    EXPECT_TRUE(device.GetDefaultCalTur(back));
    // The record is reused, so 1 in place of 7 also shows that the default read replaced what was
    // there.
    EXPECT_EQ(back.Type, 1);
    EXPECT_EQ(back.GainExp, 1012);
}

// Each flowmeter reads its own section and its own signal's gains.
TEST_F(StoreTest, EachFlowmeterReadsItsOwnSectionAndSignal)
{
    TestDevice device;
    // Signal 31 carries gains of its own, 311 and 312, that no case expects: a turbine read that
    // took the volume signal instead of 30 would show up.
    write("CalibPFT.ini",
          "[Enabled signals]\na=1\nb=1\nc=1\nd=1\ne=1\n"
          "[a]\nCode=30\nGain Exp=301\nGain Ins=302\n"
          "[b]\nCode=31\nGain Exp=311\nGain Ins=312\n"
          "[c]\nCode=27\nGain Exp=271\nGain Ins=272\n"
          "[d]\nCode=9\nGain Exp=91\nGain Ins=92\n"
          "[e]\nCode=11\nGain Exp=111\nGain Ins=112\n"
          "[Turbine calibration results]\nType=1\nStep=10\n"
          "[Turbine 18 calibration results]\nType=2\nStep=20\n"
          "[Vantix calibration results]\nType=3\nStep=30\n"
          "[Pnt X9 calibration results]\nType=4\nStep=40\n");
    struct Case
    {
        const char* name;
        // A pointer to member lets one loop run all four readers, which share this signature.
        bool (TestDevice::*read)(tagTURBINA&);
        tagTURBINA expected;
    };
    const Case cases[] = {
        {"turbine", &TestDevice::GetPrivateCalTur, {1, 10, 301, 302}},
        {"turbine 18", &TestDevice::GetPrivateCalTur18, {2, 20, 271, 272}},
        {"Vantix", &TestDevice::GetPrivateCalVantix, {3, 30, 91, 92}},
        {"PNT X9", &TestDevice::GetPrivateCalPntX9, {4, 40, 111, 112}},
    };
    for (const Case& c : cases) {
        // -5 is neither a stored value nor the -1 of a missing key, so a field the reader leaves
        // alone is noticed.
        tagTURBINA t{-5, -5, -5, -5};
        EXPECT_TRUE((device.*c.read)(t)) << c.name;
        EXPECT_EQ(t.Type, c.expected.Type) << c.name;
        EXPECT_EQ(t.Step, c.expected.Step) << c.name;
        EXPECT_EQ(t.GainExp, c.expected.GainExp) << c.name;
        EXPECT_EQ(t.GainIns, c.expected.GainIns) << c.name;
    }
}

// A host program (the device manager) has its own string table current, whose ids overlap the
// library's: every member still resolves the library's sections, keys and files, and gives the
// host its table back.
TEST_F(StoreTest, MembersUseTheLibrarysNamesWhateverTheCallerHasCurrent)
{
    // The numbers are those of strings the library looks up itself. If a member used the caller's
    // table, an id would give a host name, such as "Host type" in place of the library's own key.
    static const StringEntry kHostStrings[] = {
        {110, L"Host.bld"}, {111, L"Host.ini"}, {125, L"Host section"}, {127, L"Host type"},
        {128, L"Host step"}, {129, L"Host ERGO"}, {130, L"Host FRC"}, {131, L"Host DLCO"},
        {135, L"Host gain"}, {136, L"Host zero"}, {163, L"Host trimmer"}, {172, L"Host PA"},
        {174, L"Host PA DLCO"}, {178, L"Host settings"}, {179, L"Host time"},
    };
    // Static, as the table and the module are used by address for as long as the host is current.
    static const ResModule host{"Host", kHostStrings, std::size(kHostStrings), L"Host.ini"};
    const HINSTANCE hostModule = &host;
    // 77 is expected by no case below, so a value read through the host's names stands out at
    // once.
    write("Host.ini", "[Host section]\nHost type=77\nHost step=77\n"
                      "[Host settings]\nHost time=77\n"
                      "[Host ERGO]\nHost PA=77\nHost gain=77\nHost zero=77\nHost trimmer=77\n");
    const std::string hostFile = read("Host.ini");
    TestDevice device;
    ASSERT_TRUE(exists("CalibPFT.ini"));

    struct Case
    {
        const char* name;
        // Each entry reduces its result to one int, so members with different records and return
        // types fit one table.
        std::function<int(TestDevice&)> run;
        int expected;
    };
    // Order matters, as all cases share one device and one private file. The shipped 600 and type
    // 1 are checked before the cases that store 1500 and a turbine record of type 5.
    const Case cases[] = {
        {"turbine type", [](TestDevice& d) { tagTURBINA t{}; d.GetPrivateCalTur(t); return t.Type; }, 1},
        {"default turbine step", [](TestDevice& d) { tagTURBINA t{}; d.GetDefaultCalTur(t); return t.Step; }, 2380},
        {"ERGO O2 gain", [](TestDevice& d) { tagGAS g{}; d._get_private_gas_O2_CO2_params(IDS_PRIVATE_CAL, g, true, true); return g.Gain; }, 1000},
        {"DLCO CO delay", [](TestDevice& d) { tagGAS g{}; d._get_private_gas_CO_CH4_params(IDS_PRIVATE_CAL, g, false); return g.Delay; }, 700},
        {"FRC O2 trimmer", [](TestDevice& d) { tagTRIM t{}; d._get_private_trimmer_O2(IDS_PRIVATE_CAL, t, false); return t.Trimmer; }, 300},
        {"O2 parameters", [](TestDevice& d) { int g = 0, z = 0, t = 0; d.GetO2Parameters(g, z, t, true); return t; }, 256},
        {"ERGO pressure", [](TestDevice& d) { return int(d.GetAnalyzerPressure(1)); }, 1013},
        {"DLCO flow", [](TestDevice& d) { return d._get_private_Analyzer_Flow_DLCO(IDS_PRIVATE_CAL); }, 150},
        {"dosimeter time", [](TestDevice& d) { return int(d.GetPrivateDosimeterTime()); }, 600},
        {"dosimeter time stored", [](TestDevice& d) { d.SetPrivateDosimeterTime(1500); return d._get_private_DosimeterTime(IDS_PRIVATE_CAL); }, 1500},
        {"turbine stored", [](TestDevice& d) { tagTURBINA t{5, 2400, 1020, 980}; d.WritePrivateCalTur(t); tagTURBINA b{}; d.GetPrivateCalTur(b); return b.GainIns; }, 980},
        {"private file made", [](TestDevice&) { return CTellanDevice::MakePrivateFile(IDS_DEFAULT_CAL, IDS_PRIVATE_CAL); }, 0},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so a member that fails to give the table back cannot spoil the
        // cases after it.
        CMultiResHelper caller(RES_MODULE, hostModule);
        EXPECT_EQ(c.run(device), c.expected) << c.name;
        EXPECT_EQ(CurrentResKind(), RES_MODULE) << c.name;
        EXPECT_EQ(CurrentResModule(), hostModule) << c.name;
    }
    // Two of the cases store values. An unchanged host file shows that these writes did not go
    // there under the host's names.
    EXPECT_EQ(read("Host.ini"), hostFile);
    EXPECT_FALSE(exists("Host.bld"));
}

TEST_F(StoreTest, DosimeterTimeAndO2Parameters)
{
    TestDevice device;
    EXPECT_EQ(device.GetPrivateDosimeterTime(), 600);
    // 60000 needs all 16 bits unsigned; kept in a signed short it would come back as -5536.
    device.SetPrivateDosimeterTime(60000);
    EXPECT_EQ(device.GetPrivateDosimeterTime(), 60000);
    CIni ini(file("CalibPFT.ini"));
    EXPECT_EQ(ini.GetProfileIntW(L"Settings", L"DosimeterTime", 0), 60000);

    int gain = 0, zero = 0, trimmer = 0;
    EXPECT_TRUE(device.GetO2Parameters(gain, zero, trimmer, true));
    EXPECT_EQ(gain, 1000);
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(trimmer, 256);
    // The last argument again picks the section: the trimmer is 256 for ERGO and 300 for FRC,
    // while gain and zero may be the same in both.
    EXPECT_TRUE(device.GetO2Parameters(gain, zero, trimmer, false));
    EXPECT_EQ(trimmer, 300);

    eraseSection("CalibPFT.ini", L"FRC gas calibration results");
    // The outputs held 1000, 0 and 300 from the calls above, so the -1 values below must have been
    // written by the failed call.
    EXPECT_FALSE(device.GetO2Parameters(gain, zero, trimmer, false));
    EXPECT_EQ(gain, -1);
    EXPECT_EQ(zero, -1);
    EXPECT_EQ(trimmer, -1);
    // The missing -1 comes back as an unsigned 16-bit number, 65535. That keeps it apart from the
    // 0 given for an unknown test number.
    EXPECT_EQ(device.GetAnalyzerPressure(2), 65535);
}

} // namespace
