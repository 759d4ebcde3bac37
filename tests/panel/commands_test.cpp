// The panel's commands against the simulated device's command log: each control's click (or
// typed value and Set, or slider release) and the device calls and control states that follow.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <tuple>

#include "command_log.h"
#include "panel_support.h"
#include "platform/ini.h"
#include "platform/msgservice.h"
#include "platform/stringpath.h"

using namespace tellan::paneltest;

namespace {

using Log = std::vector<std::string>;

class CommandTest : public PanelFixture
{
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        startPanel();
        // Drops the commands that the start itself sent; otherwise the first sent() of a test
        // would return them too.
        sim().clearCommands();
    }
    // A click: a check button toggles, a radio button is chosen, then the command runs.
    void click(int id)
    {
        // An id in neither set is treated as a check button. A new push button has to be added to
        // pushButtons, or click() would flip a check state that it does not have.
        static const std::set<int> radios = {IDC_PANEL_RADIO_0, IDC_PANEL_RADIO_1, IDC_PANEL_RADIO_4};
        static const std::set<int> pushButtons = {IDC_PANEL_MODE_C3,  IDC_PANEL_MODE_C4, IDC_PANEL_PARAM_854,
                                                  IDC_PANEL_SET_CH4,  IDC_PANEL_SET_CO,  IDC_PANEL_SET_O2,
                                                  IDC_PANEL_SET_RATE, IDC_PANEL_SEND_DOSIMETER};
        if (radios.count(id)) {
            // r == id checks the chosen button and unchecks the other two, so exactly one of the
            // three stays set.
            for (int r : radios) m_controls.CheckDlgButton(r, r == id);
        } else if (!pushButtons.count(id)) {
            // The state changes before OnCommand runs, as with a real click, so the handler finds
            // the new state and not the old one.
            m_controls.CheckDlgButton(id, !m_controls.IsDlgButtonChecked(id));
        }
        EXPECT_TRUE(core().OnCommand(id)) << id;
    }
    // The commands sent since the last call.
    Log sent()
    {
        Log log = describeAll(sim().commands());
        sim().clearCommands();
        return log;
    }
    bool checked(int id) const { return m_controls.get(id).checked; }
    std::string text(int id) const { return ToUtf8(m_controls.get(id).text); }
    // The result follows the order of ids, not the order of clicks. Expected lists must be written
    // in that same order, such as {A3, B2} even though B2 was the button clicked.
    std::vector<int> checkedOf(std::initializer_list<int> ids) const
    {
        std::vector<int> out;
        for (int id : ids)
            if (checked(id)) out.push_back(id);
        return out;
    }
};

// Two clicks bring a switch back to its starting state, so the cases do not depend on one another.
// Switch 25 runs against the others: its caption "Off" goes with "open 25" and "On" with "close
// 25".
TEST_F(CommandTest, TheSwitchesSetTheirCaptionAndOpenOrCloseTheirControl)
{
    struct Case
    {
        int id;
        const char* first;   // caption and command of the first click, from the start's state
        const char* firstSent;
        const char* second;
        const char* secondSent;
    };
    // 15100, 15102 and 15040 start checked ("On"); 15102 closes its control when it shows "On".
    const Case cases[] = {
        {IDC_PANEL_SWITCH_1, "Off", "close 1", "On", "open 1"},
        {IDC_PANEL_SWITCH_28, "High Speed", "open 28", "Low Speed", "close 28"},
        {IDC_PANEL_SWITCH_25, "Off", "open 25", "On", "close 25"},
        {IDC_PANEL_SWITCH_6, "On", "open 6", "Off", "close 6"},
        {IDC_PANEL_SWITCH_27, "Off", "close 27", "On", "open 27"},
        {IDC_PANEL_SWITCH_26, "On", "open 26", "Off", "close 26"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        click(c.id);
        EXPECT_EQ(text(c.id), c.first);
        EXPECT_EQ(sent(), Log{c.firstSent});
        click(c.id);
        EXPECT_EQ(text(c.id), c.second);
        EXPECT_EQ(sent(), Log{c.secondSent});
    }
    // Left by the second click of the last case, switch 26; reordering the cases changes this
    // text.
    EXPECT_EQ(ToUtf8(core().LastCommand()), "Last sent: CloseCtrl 26");
}

// The steps form one running sequence: each starts from the checks the step before it left, so a
// step cannot be moved or removed alone. Step 4 checks B2 with nothing set and brings A3 with it;
// step 6 clicks the lone B1 again and both go. From step 8 on A1 stays checked, because group C
// and the push buttons leave group A alone.
TEST_F(CommandTest, GroupsABAndCFollowTheirRules)
{
    const int A1 = IDC_PANEL_GROUP_A1, A2 = IDC_PANEL_GROUP_A2, A3 = IDC_PANEL_GROUP_A3;
    const int B1 = IDC_PANEL_GROUP_B1, B2 = IDC_PANEL_GROUP_B2, B3 = IDC_PANEL_GROUP_B3;
    const int C1 = IDC_PANEL_GROUP_C1, C2 = IDC_PANEL_GROUP_C2, C4 = IDC_PANEL_MODE_C4;
    struct Step
    {
        int click;
        Log sent;
        std::vector<int> checked; // of A, B and C afterwards
        // True in just those steps whose list holds C2. The push buttons for 3 and 4 send a new
        // 0x848 value but leave C2 checked, so the button stays enabled after them.
        bool c4Enabled;
    };
    const Step steps[] = {
        {A1, {"0x847=0", "0x849=1"}, {A1}, false},
        {A2, {"0x847=0", "0x849=2"}, {A2}, false},
        {A3, {"0x849=3"}, {A3}, false},                                 // 15090 leaves group B alone
        {A3, {"0x849=0"}, {}, false},                                   // none of A left
        {B2, {"0x849=0", "open 17", "0x847=2"}, {A3, B2}, false},       // checks 15090, sends 0x849 = 0
        {B1, {"0x849=0", "open 17", "0x847=1"}, {A3, B1}, false},
        {B1, {"close 17", "0x847=0"}, {}, false},                       // the only B: 15090 goes, no 0x849
        {B3, {"0x849=0", "open 17", "0x847=3"}, {A3, B3}, false},
        {A1, {"0x847=0", "0x849=1"}, {A1}, false},                      // A1 clears group B
        {C2, {"0x848=2"}, {A1, C2}, true},
        {IDC_PANEL_MODE_C3, {"0x848=3"}, {A1, C2}, true},
        {C4, {"0x848=4"}, {A1, C2}, true},
        {C1, {"0x848=1"}, {A1, C1}, false},                             // unchecks 15098
        {C1, {"0x848=0"}, {A1}, false},
        {C2, {"0x848=2"}, {A1, C2}, true},
        {C2, {"0x848=0"}, {A1}, false},
        {IDC_PANEL_PARAM_854, {"0x854=1"}, {A1}, false},
    };
    EXPECT_FALSE(m_controls.get(C4).enabled); // at the start
    int n = 0;
    for (const Step& s : steps) {
        // Counts from 0, so a failure in "step 4" belongs to the fifth row of the table.
        SCOPED_TRACE("step " + std::to_string(n++));
        click(s.click);
        EXPECT_EQ(sent(), s.sent);
        EXPECT_EQ(checkedOf({A1, A2, A3, B1, B2, B3, C1, C2}), s.checked);
        EXPECT_EQ(m_controls.get(C4).enabled, s.c4Enabled);
    }
    EXPECT_EQ(ToUtf8(core().LastCommand()), "Last sent: 0x854 = 1");
}

TEST_F(CommandTest, TheRadioButtonsSendTheOperatingSelection)
{
    // The first entry names std::pair and so fixes the element type for the plain braced entries
    // after it. The value sent is the selection's own number: the third button sends 4, not its
    // position.
    for (auto [id, expected] : {std::pair{IDC_PANEL_RADIO_1, "0x842=1"}, {IDC_PANEL_RADIO_4, "0x842=4"}, {IDC_PANEL_RADIO_0, "0x842=0"}}) {
        click(id);
        EXPECT_EQ(sent(), Log{expected});
    }
}

// Both ends of each range are accepted and the next value outside is refused: 511 passes and 512
// does not, 100 passes and 99 does not. Spaces around a number are accepted, while an empty field
// and letters are refused like a number out of range.
TEST_F(CommandTest, SetButtonsSendTheFieldInsideTheSlidersValuesAndRefuseTheRest)
{
    tellan::ScriptedMessages messages;
    const std::string trimmer = "Please insert a value between 0 and 511";
    const std::string rate = "Please insert a value between 100 and 1000";
    struct Case
    {
        int edit, set, slider;
        const wchar_t* typed;
        const char* sent;     // nullptr: refused with `message`
        // Points at one of the two strings above, which must therefore outlive the table.
        const std::string* message;
    };
    const Case cases[] = {
        {IDC_PANEL_CH4_TRIMMER_EDIT, IDC_PANEL_SET_CH4, IDC_PANEL_CH4_TRIMMER, L"512", nullptr, &trimmer},
        {IDC_PANEL_CH4_TRIMMER_EDIT, IDC_PANEL_SET_CH4, IDC_PANEL_CH4_TRIMMER, L"511", "0x820=511", nullptr},
        {IDC_PANEL_CH4_TRIMMER_EDIT, IDC_PANEL_SET_CH4, IDC_PANEL_CH4_TRIMMER, L"-1", nullptr, &trimmer},
        {IDC_PANEL_CH4_TRIMMER_EDIT, IDC_PANEL_SET_CH4, IDC_PANEL_CH4_TRIMMER, L"abc", nullptr, &trimmer},
        {IDC_PANEL_CO_TRIMMER_EDIT, IDC_PANEL_SET_CO, IDC_PANEL_CO_TRIMMER, L"0", "0x81f=0", nullptr},
        {IDC_PANEL_CO_TRIMMER_EDIT, IDC_PANEL_SET_CO, IDC_PANEL_CO_TRIMMER, L"", nullptr, &trimmer},
        {IDC_PANEL_O2_TRIMMER_EDIT, IDC_PANEL_SET_O2, IDC_PANEL_O2_TRIMMER, L" 300 ", "0x837=300", nullptr},
        {IDC_PANEL_O2_TRIMMER_EDIT, IDC_PANEL_SET_O2, IDC_PANEL_O2_TRIMMER, L"600", nullptr, &trimmer},
        {IDC_PANEL_TIMER_RATE_EDIT, IDC_PANEL_SET_RATE, IDC_PANEL_TIMER_RATE, L"99", nullptr, &rate},
        {IDC_PANEL_TIMER_RATE_EDIT, IDC_PANEL_SET_RATE, IDC_PANEL_TIMER_RATE, L"100", "0x801=100", nullptr},
        {IDC_PANEL_TIMER_RATE_EDIT, IDC_PANEL_SET_RATE, IDC_PANEL_TIMER_RATE, L"1000", "0x801=1000", nullptr},
        {IDC_PANEL_TIMER_RATE_EDIT, IDC_PANEL_SET_RATE, IDC_PANEL_TIMER_RATE, L"1001", nullptr, &rate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.typed) + " in " + std::to_string(c.edit));
        // Read again for each row, because accepted rows move the slider: "511" leaves it at 511,
        // and the "-1" after it must still find it there.
        const int before = m_controls.get(c.slider).pos;
        // The box count is checked per row, so boxes from earlier rows must go first.
        messages.clear();
        m_controls.SetDlgItemText(c.edit, c.typed);
        click(c.set);
        if (c.sent) {
            EXPECT_EQ(sent(), Log{c.sent});
            // Skips the six characters of "0x820=" and reads the rest, 511. This holds only for
            // parameter codes of three hex digits.
            EXPECT_EQ(m_controls.get(c.slider).pos, std::stoi(std::string(c.sent).substr(6)));
            EXPECT_TRUE(messages.shown().empty());
        } else {
            EXPECT_EQ(sent(), Log{});
            EXPECT_EQ(m_controls.get(c.slider).pos, before);
            ASSERT_EQ(messages.shown().size(), 1u);
            EXPECT_EQ(ToUtf8(messages.shown()[0].text), *c.message);
            EXPECT_EQ(messages.shown()[0].type, UINT(MB_OK)); // a plain box: no icon
        }
    }
}

// Unlike the Set buttons of the sliders, a refusal here rewrites the field and shows a box with an
// exclamation icon.
TEST_F(CommandTest, TheDosimeterTimeIsSentFrom0To60000AndOtherwiseTheStoredTimeComesBack)
{
    tellan::ScriptedMessages messages;
    struct Case
    {
        const wchar_t* typed;
        const char* sent; // nullptr: refused
    };
    const Case cases[] = {{L"60000", "0x853=60000"}, {L"0", "0x853=0"},  {L"60001", nullptr}, {L"70000", nullptr},
                          {L"-1", nullptr},          {L"abc", nullptr}, {L"1234", "0x853=1234"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.typed));
        messages.clear();
        m_controls.SetDlgItemText(IDC_PANEL_DOSIMETER_TIME, c.typed);
        click(IDC_PANEL_SEND_DOSIMETER);
        if (c.sent) {
            EXPECT_EQ(sent(), Log{c.sent});
            EXPECT_EQ(text(IDC_PANEL_DOSIMETER_TIME), ToUtf8(c.typed));
            EXPECT_TRUE(messages.shown().empty());
        } else {
            EXPECT_EQ(sent(), Log{});
            // 60000 and 0 were sent before the first refusal, yet 600 comes back: sending a time
            // does not replace the stored one.
            EXPECT_EQ(text(IDC_PANEL_DOSIMETER_TIME), "600"); // the stored time
            ASSERT_EQ(messages.shown().size(), 1u);
            EXPECT_EQ(ToUtf8(messages.shown()[0].text), "Please insert a value between 0 and 60000 msec!");
            EXPECT_EQ(messages.shown()[0].icon(), UINT(MB_ICONEXCLAMATION));
        }
    }
}

// Each release sends one command. Moving the slider by program sends nothing, or sent() would hold
// more than the expected entry.
TEST_F(CommandTest, ASliderLetGoOrDoneScrollingSendsItsPosition)
{
    for (auto [slider, pos, expected] : {std::tuple{IDC_PANEL_CH4_TRIMMER, 17, "0x820=17"}, {IDC_PANEL_CO_TRIMMER, 511, "0x81f=511"},
                                         {IDC_PANEL_O2_TRIMMER, 0, "0x837=0"}, {IDC_PANEL_TIMER_RATE, 650, "0x801=650"}}) {
        m_controls.SetSliderPos(slider, pos);
        core().OnSliderReleased(slider);
        EXPECT_EQ(sent(), Log{expected});
    }
    // An id that belongs to no slider is ignored without a command.
    core().OnSliderReleased(IDC_PANEL_LIST); // no slider of the panel
    EXPECT_EQ(sent(), Log{});
    // The field follows the slider when it is drawn.
    core().OnSliderDrawn(IDC_PANEL_TIMER_RATE);
    // 650 is the position that the last row of the loop left on the timer rate slider.
    EXPECT_EQ(text(IDC_PANEL_TIMER_RATE_EDIT), "650");
}

TEST_F(CommandTest, TheO2RangeSwitchSendsTheRangesCalibrationAndTheTrimmerKeepsToTheSlider)
{
    {
        // The panel has already started when these values are written, so their arrival in the
        // commands below shows that the click reads the calibration from the file.
        CIni ini((std::filesystem::path(std::getenv("TELLAN_PROGRAM_DIR")) / "CalibPFT.ini").wstring());
        ini.WriteProfileInt(L"FRC gas calibration results", L"O2:Gain", 1234);
        ini.WriteProfileInt(L"FRC gas calibration results", L"O2:Zero", 21);
        ini.WriteProfileInt(L"FRC gas calibration results", L"PA ERGO/FRC", 990);
        ini.WriteProfileInt(L"ERGO gas calibration results", L"O2:Gain", 1100);
        ini.WriteProfileInt(L"ERGO gas calibration results", L"O2:Trimmer", 600);
    }
    // Cleared before each click, so that finding it true afterwards proves this click asked for
    // the chart reset.
    g_bChartReset = false;
    click(IDC_PANEL_O2_RANGE); // 0 - 100 %: the FRC calibration
    // The range goes first, then the calibration. Signal 13 has its parameters from 13 * 64 = 832
    // = 0x340, so 0x34b and 0x34c are its two gains, both filled from the one O2:Gain, and 0x34d
    // is its zero. The parentheses keep the commas in the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(sent(), (Log{"0x845=2", "0x34b=1234", "0x34c=1234", "0x34d=21", "0x837=300", "0x829=990"}));
    EXPECT_EQ(text(IDC_PANEL_O2_RANGE), "0 - 100 %");
    EXPECT_EQ(m_controls.get(IDC_PANEL_O2_TRIMMER).pos, 300);
    EXPECT_TRUE(core().IsO2FullRange());
    EXPECT_TRUE(g_bChartReset);
    g_bChartReset = false;
    click(IDC_PANEL_O2_RANGE); // 0 - 30 %: the ERGO calibration, its trimmer of 600 as 511
    // The stored 600 is above the slider's maximum of 511, so command and slider both get 511. The
    // 0 and 1013 do not come from the values written above, which set no zero or pressure for this
    // section.
    EXPECT_EQ(sent(), (Log{"0x845=1", "0x34b=1100", "0x34c=1100", "0x34d=0", "0x837=511", "0x829=1013"}));
    EXPECT_EQ(text(IDC_PANEL_O2_RANGE), "0 - 30 %");
    EXPECT_EQ(m_controls.get(IDC_PANEL_O2_TRIMMER).pos, 511);
    EXPECT_FALSE(core().IsO2FullRange());
    EXPECT_TRUE(g_bChartReset);
    EXPECT_EQ(ToUtf8(core().LastCommand()), "Last sent: 0x829 = 1013");
}

TEST_F(CommandTest, TheRawSwitchChangesTheModeTheCaptionAndTheUnits)
{
    // The list's row for signal code 13, not the code itself.
    const int o2 = 9;
    click(IDC_PANEL_RAW);
    // The second number is the mode: 0 for raw, 1 for calibrated. The caption puts the current
    // state first, in capitals.
    EXPECT_EQ(sent(), Log{"mode 0,0"});
    EXPECT_FALSE(core().IsCalibrated());
    EXPECT_EQ(text(IDC_PANEL_RAW), "RAW/calibrated data");
    EXPECT_EQ(ToUtf8(m_list.GetItemText(o2, COL_UNIT)), "0.01 %");
    core().OnSignalSample(13, 2090);
    // Raw mode shows the sample unscaled; with the unit 0.01 %, 2090 stands for 20.90 %.
    EXPECT_EQ(ToUtf8(m_list.GetItemText(o2, COL_VALUE)), "2090");
    click(IDC_PANEL_RAW);
    EXPECT_EQ(sent(), Log{"mode 0,1"});
    EXPECT_TRUE(core().IsCalibrated());
    EXPECT_EQ(text(IDC_PANEL_RAW), "CALIBRATED/raw data");
    EXPECT_EQ(ToUtf8(m_list.GetItemText(o2, COL_UNIT)), "%");
    EXPECT_EQ(ToUtf8(core().LastCommand()), "Last sent: ModeChange 0, 1");
}

// Values arrive by both routes, typed and set or by a slider release, and both must reach the
// file.
TEST_F(CommandTest, CloseAfterCommandsSavesTheSlidersAndTheDosimeterTimeInTheirSections)
{
    m_controls.SetDlgItemText(IDC_PANEL_CH4_TRIMMER_EDIT, L"300");
    click(IDC_PANEL_SET_CH4);
    m_controls.SetSliderPos(IDC_PANEL_CO_TRIMMER, 200);
    core().OnSliderReleased(IDC_PANEL_CO_TRIMMER);
    m_controls.SetDlgItemText(IDC_PANEL_TIMER_RATE_EDIT, L"500");
    click(IDC_PANEL_SET_RATE);
    // Must come before the 310 is typed: the O2 trimmer is saved in the section of the range in
    // force, and without this click the value would go to the ERGO section.
    click(IDC_PANEL_O2_RANGE); // the O2 trimmer now belongs to the FRC section
    m_controls.SetDlgItemText(IDC_PANEL_O2_TRIMMER_EDIT, L"310");
    click(IDC_PANEL_SET_O2);
    m_controls.SetDlgItemText(IDC_PANEL_DOSIMETER_TIME, L"1234");
    click(IDC_PANEL_SEND_DOSIMETER);
    core().SaveSettings();
    CIni ini((std::filesystem::path(std::getenv("TELLAN_PROGRAM_DIR")) / "CalibPFT.ini").wstring());
    // The default of 0 differs from each expected value, so a key that was never written fails the
    // comparison.
    EXPECT_EQ(ini.GetProfileIntW(L"DLCO gas calibration results", L"CH4:Trimmer", 0), 300);
    EXPECT_EQ(ini.GetProfileIntW(L"DLCO gas calibration results", L"CO:Trimmer", 0), 200);
    EXPECT_EQ(ini.GetProfileIntW(L"Control Panel Settings", L"Timer rate", 0), 500);
    EXPECT_EQ(ini.GetProfileIntW(L"FRC gas calibration results", L"O2:Trimmer", 0), 310);
    // The ERGO trimmer keeps 256, which shows that the 310 set in the other range did not
    // overwrite it.
    EXPECT_EQ(ini.GetProfileIntW(L"ERGO gas calibration results", L"O2:Trimmer", 0), 256);
    EXPECT_EQ(ini.GetProfileIntW(L"Settings", L"DosimeterTime", 0), 1234);
}

} // namespace
