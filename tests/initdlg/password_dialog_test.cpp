// The service password dialog: the setting it checks against, the refusal with its text kept,
// the busy cursor while the check runs off the user-interface thread, the lockout with Cancel
// working meanwhile, and a dialog that goes while its check runs.
#include <QLineEdit>
#include <thread>

#include "dialog_script.h"
#include "initdlg/init_dialogs.h"
#include "platform/ini.h"
#include "support/gui.h"
#include "tsi_fixture.h"

using namespace tellan;
using namespace tellan::test;
using tsi::ServicePassword;
using Ms = std::chrono::milliseconds;

namespace {

// Tests may type it; the programs may not hold it.
const wchar_t* const kDefault = L"amber-cricket";

struct FakeClock
{
    std::chrono::steady_clock::time_point t{std::chrono::hours(1)};
    tsi::SteadyNow now()
    {
        return [this] { return t; };
    }
};

void typeAndOk(CDialog& d, const wchar_t* typed)
{
    d.SetDlgItemText(CDlgPassword::kIdPassword, typed);
    click(d, IDOK);
}

class PasswordDialog : public TsiFixture
{
protected:
    using Ready = DialogScript::Ready;
    // Ready once the n-th message has been shown.
    Ready shownCount(std::size_t n)
    {
        return [this, n](CDialog&) { return m_messages.shown().size() >= n; };
    }
};

struct SettingCase
{
    const char* name;
    const wchar_t* stored;   // nullptr: no setting, the default holds
    const wchar_t* typed;
    bool accepted;
};
void PrintTo(const SettingCase& c, std::ostream* os)
{
    *os << c.name;
}

class PasswordSetting : public PasswordDialog, public ::testing::WithParamInterface<SettingCase>
{
};

} // namespace

TEST_P(PasswordSetting, OkClosesOnlyOnAnExactMatch)
{
    const SettingCase& c = GetParam();
    if (c.stored) {
        const auto hash = tsi::HashServicePassword(c.stored);
        ASSERT_TRUE(hash);
        CIni(tsi::ServicePasswordFile())
            .WriteProfileStringW(tsi::ServicePasswordSection(), tsi::kServicePasswordKey, CString(std::wstring(hash->begin(), hash->end())).c_str());
    }
    CDlgPassword dlg;   // the setting as the program loads it
    CString kept;
    DialogScript script;
    script.on(CDlgPassword::IDD, [&](CDialog& d) { typeAndOk(d, c.typed); });
    if (!c.accepted)
        script.on(CDlgPassword::IDD, [&](CDialog& d) {
            kept = text(d, CDlgPassword::kIdPassword);
            d.EndDialog(IDCANCEL);
        }, shownCount(1), "the refusal");
    const INT_PTR result = script.run([&] { return dlg.DoModal(); });

    EXPECT_EQ(result, c.accepted ? IDOK : IDCANCEL);
    if (c.accepted) {
        EXPECT_TRUE(shown().empty());
        return;
    }
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, L"Password is not correct");
    EXPECT_EQ(shown()[0].type, UINT(MB_OK));
    EXPECT_EQ(kept, c.typed);   // the text as typed
}

INSTANTIATE_TEST_SUITE_P(
    Entries, PasswordSetting,
    ::testing::Values(SettingCase{"DefaultAccepted", nullptr, kDefault, true},
                      SettingCase{"DefaultWithOneCapitalRefused", nullptr, L"amber-Cricket", false},
                      SettingCase{"StoredAccepted", L"Gl\u00fcck-42", L"Gl\u00fcck-42", true},
                      SettingCase{"DefaultRefusedOnceAnotherIsStored", L"Gl\u00fcck-42", kDefault, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PasswordDialog, ShowsItsLabelAndHidesWhatIsTyped)
{
    CDlgPassword dlg;
    bool password = false;
    CString caption;
    DialogScript script;
    script.on(CDlgPassword::IDD, [&](CDialog& d) {
        auto* edit = qobject_cast<QLineEdit*>(d.GetDlgItem(CDlgPassword::kIdPassword)->widget());
        password = edit && edit->echoMode() == QLineEdit::Password;
        caption = d.GetWindowText();
        EXPECT_EQ(text(d, CDlgPassword::kIdPassword), L"");
        EXPECT_TRUE(enabled(d, IDOK));
        EXPECT_EQ(d.GetDefID() & 0xFFFF, DWORD(IDOK));
        click(d, IDCANCEL);
    });
    EXPECT_EQ(script.run([&] { return dlg.DoModal(); }), IDCANCEL);
    EXPECT_TRUE(password);
    EXPECT_EQ(caption, L"Autentication");
    EXPECT_TRUE(shown().empty());
}

TEST_F(PasswordDialog, TheCheckRunsBehindABusyCursorWithOkDisabled)
{
    CDlgPassword dlg(nullptr, ServicePassword::Default());
    int busyWhileChecking = -1, busyAfter = -1;
    bool okWhileChecking = true;
    std::thread::id ui = std::this_thread::get_id();
    DialogScript script;
    script.on(CDlgPassword::IDD, [&](CDialog& d) {
        typeAndOk(d, L"wrong");
        // OK returned at once: the check runs on another thread and its result is still to come.
        EXPECT_TRUE(dlg.Check().Checking());
        busyWhileChecking = CCurs::Depth();
        okWhileChecking = enabled(d, IDOK);
        d.SendMessage(WM_COMMAND, IDOK);   // a second OK (Enter) meanwhile is ignored
    });
    script.on(CDlgPassword::IDD, [&](CDialog& d) {
        busyAfter = CCurs::Depth();
        d.EndDialog(IDCANCEL);
    }, shownCount(1), "the refusal");
    script.run([&] { return dlg.DoModal(); });
    EXPECT_EQ(std::this_thread::get_id(), ui);
    EXPECT_EQ(busyWhileChecking, 1);
    EXPECT_FALSE(okWhileChecking);
    EXPECT_EQ(busyAfter, 0);
    EXPECT_EQ(shown().size(), 1u);   // one check, one message
}

TEST_F(PasswordDialog, AfterAWrongEntryOkWaitsForTheDoublingDelayWhileCancelWorks)
{
    FakeClock clock;
    CDlgPassword dlg(nullptr, ServicePassword::Default(), clock.now());
    auto tick = [](CDialog& d) { d.SendMessage(WM_TIMER, CDlgPassword::kLockoutTimer); };
    std::vector<bool> ok;   // OK's state at each look
    DialogScript script;
    script.on(CDlgPassword::IDD, [&](CDialog& d) { typeAndOk(d, L"Amber-cricket"); });
    script.on(CDlgPassword::IDD, [&](CDialog& d) {
        EXPECT_EQ(dlg.Check().LockedFor(), Ms(1000));
        ok.push_back(enabled(d, IDOK));
        tick(d);                          // the timer comes early: still locked
        ok.push_back(enabled(d, IDOK));
        clock.t += Ms(999);
        tick(d);
        ok.push_back(enabled(d, IDOK));
        clock.t += Ms(1);
        tick(d);
        ok.push_back(enabled(d, IDOK));
        EXPECT_EQ(text(d, CDlgPassword::kIdPassword), L"Amber-cricket");
        typeAndOk(d, L"amber-cricket ");
    }, shownCount(1), "the first refusal");
    script.on(CDlgPassword::IDD, [&](CDialog& d) {
        EXPECT_EQ(dlg.Check().LockedFor(), Ms(2000));
        ok.push_back(enabled(d, IDOK));
        d.SendMessage(WM_COMMAND, IDOK);  // Enter on a disabled default button does nothing
        EXPECT_FALSE(dlg.Check().Checking());
        click(d, IDCANCEL);               // Cancel works during the lockout
    }, shownCount(2), "the second refusal");
    EXPECT_EQ(script.run([&] { return dlg.DoModal(); }), IDCANCEL);
    EXPECT_EQ(ok, (std::vector<bool>{false, false, false, true, false}));
    EXPECT_EQ(shown().size(), 2u);
}

TEST_F(PasswordDialog, OkComesBackByItselfWhenTheDelayIsOver)
{
    // The steady clock: the dialog's own timer re-enables OK about a second after the refusal.
    CDlgPassword dlg(nullptr, ServicePassword::Default());
    DialogScript script;
    script.on(CDlgPassword::IDD, [&](CDialog& d) { typeAndOk(d, L"wrong"); });
    script.on(CDlgPassword::IDD, [&](CDialog& d) { EXPECT_FALSE(enabled(d, IDOK)); }, shownCount(1), "the refusal");
    script.on(CDlgPassword::IDD, [&](CDialog& d) { typeAndOk(d, kDefault); },
              [](CDialog& d) { return enabled(d, IDOK); }, "OK enabled again");
    EXPECT_EQ(script.run([&] { return dlg.DoModal(); }), IDOK);
    EXPECT_EQ(shown().size(), 1u);
}

TEST_F(PasswordDialog, CancelWhileTheCheckRunsShowsNothing)
{
    DialogScript script;
    script.on(CDlgPassword::IDD, [&](CDialog& d) {
        typeAndOk(d, L"wrong");
        click(d, IDCANCEL);
    });
    {
        CDlgPassword dlg(nullptr, ServicePassword::Default());
        EXPECT_EQ(script.run([&] { return dlg.DoModal(); }), IDCANCEL);
        EXPECT_EQ(CCurs::Depth(), 0);
    }   // the check finishes and its result is dropped with the window
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown().empty());
}
