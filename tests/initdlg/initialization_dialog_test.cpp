// The initialization dialog on records of its own: its controls, labels and initial values, the
// layout (no text cut, every label on its field's line), the data exchange's limits and the
// part number refusal, and Initialize writing the records.
#include <QAbstractButton>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>

#include "dialog_script.h"
#include "initdlg/init_dialogs.h"
#include "support/gui.h"
#include "tsi_fixture.h"

using namespace tellan;
using namespace tellan::test;
using records::MachineInfo;
using records::SystemInfo;

namespace {

// A missing control, or one that is not a combo box, gives an empty vector, so a comparison with
// the expected entries fails without a crash.
std::vector<std::wstring> comboEntries(CDialog& d, int id)
{
    auto* c = dynamic_cast<CComboBox*>(d.GetDlgItem(id));
    std::vector<std::wstring> out;
    if (!c) return out;
    for (int i = 0; i < c->GetCount(); ++i) {
        CString s;
        c->GetLBText(i, s);
        out.push_back(s);
    }
    return out;
}

// The static text shown just before control `id` in the template, or null.
QLabel* labelOf(CDialog& d, int id)
{
    const std::vector<HWND> all = d.controls();
    const auto it = std::find(all.begin(), all.end(), d.GetDlgItemHandle(id));
    // The first control has nothing before it, and a handle that is not found has no place in the
    // list; both return null before it - 1 is formed. A neighbour that is not a label also gives
    // null, from the cast below.
    if (it == all.begin() || it == all.end()) return nullptr;
    return qobject_cast<QLabel*>(ui::WidgetFromHandle(*(it - 1)));
}

// Every text of the dialog fits its control, and every control lies inside the dialog.
void expectNothingCut(CDialog& d)
{
    // The loop's assertion leaves only this helper, so after a failure here the calling step still
    // goes on to close its dialog.
    QWidget* dialog = d.widget();
    for (HWND h : d.controls()) {
        QWidget* w = ui::WidgetFromHandle(h);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(dialog->rect().contains(w->geometry())) << d.templateId() << ": control " << ui::WindowFromHandle(h)->GetDlgCtrlID();
        QString text;
        // A label may use its whole width, while a button must leave 8 pixels free and a group box
        // title 16: a button 80 pixels wide takes a text of at most 72. Other kinds of control
        // keep an empty text and are tested only for lying inside the dialog.
        int room = w->width();
        if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
        else if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text(), room -= 8;
        else if (auto* g = qobject_cast<QGroupBox*>(w)) text = g->title(), room -= 16;
        // The ampersand marks the access key and is not drawn as a character, so it must not count
        // towards the width.
        text.remove(QLatin1Char('&'));
        EXPECT_LE(w->fontMetrics().horizontalAdvance(text), room) << d.templateId() << ": \"" << text.toStdString() << "\" is cut";
    }
}

// The index counts from 0 in the list's order, so 1 is the P20420-02-10 entry; -1 leaves nothing
// selected.
void setCurSel(CDialog& d, int index)
{
    dynamic_cast<CComboBox&>(*d.GetDlgItem(tsi::kIdPartNumber)).SetCurSel(index);
}

using InitDialog = TsiFixture;

} // namespace

TEST_F(InitDialog, OpensWithTheFixedDefaultsAndTheModelListUnselected)
{
    SystemInfo system{};
    MachineInfo machine{};
    system.fill(0x5A);   // what the device sent is not shown
    CDlgInitialization dlg(&system, &machine);
    DialogScript script;
    // The step runs inside DoModal's loop, so capturing locals by reference is fine: run returns
    // before they go out of scope. A failed ASSERT leaves just this lambda, before its closing
    // click, and the dialog then stays open until the script's 60 second deadline cancels it.
    script.on(CDlgInitialization::IDD, [&](CDialog& d) {
        EXPECT_EQ(d.GetWindowText(), L"Initialization");
        EXPECT_EQ(comboEntries(d, tsi::kIdPartNumber),
                  (std::vector<std::wstring>{L"P20410-01-10 Orvik SPIRO", L"P20420-02-10 Orvik PFT", L"P20430-02-10 Orvik CPET",
                                             L"P20440-01-10 Orvik RMR", L"P20390-01-10 Body Box"}));
        EXPECT_EQ(dynamic_cast<CComboBox&>(*d.GetDlgItem(tsi::kIdPartNumber)).GetCurSel(), CB_ERR);
        const struct { int id; const wchar_t* label; const wchar_t* initial; UINT limit; } identity[] = {
            {tsi::kIdSerialNumber, L"Serial Number:", L"", 10},
            {tsi::kIdProductionDate, L"Production Date (dd/mm/yyyy):", L"", 10},
        };
        for (const auto& f : identity) {
            EXPECT_EQ(text(d, f.id), f.initial) << f.id;
            EXPECT_EQ(dynamic_cast<CEdit&>(*d.GetDlgItem(f.id)).GetLimitText(), f.limit) << f.id;
            ASSERT_NE(labelOf(d, f.id), nullptr) << f.id;
            EXPECT_EQ(labelOf(d, f.id)->text().toStdWString(), f.label);
        }
        ASSERT_NE(labelOf(d, tsi::kIdPartNumber), nullptr);
        EXPECT_EQ(labelOf(d, tsi::kIdPartNumber)->text().toStdWString(), L"Part Number:");
        // The device id: 5, hidden together with its label.
        EXPECT_EQ(text(d, tsi::kIdDeviceId), L"5");
        EXPECT_FALSE(d.GetDlgItem(tsi::kIdDeviceId)->IsWindowVisible());
        ASSERT_NE(labelOf(d, tsi::kIdDeviceId), nullptr);
        EXPECT_EQ(labelOf(d, tsi::kIdDeviceId)->text().toStdWString(), L"Device ID:");
        // isHidden asks about the label's own flag; a plain visibility test would also be
        // satisfied by a hidden parent.
        EXPECT_TRUE(labelOf(d, tsi::kIdDeviceId)->isHidden());

        for (const tsi::HardwareField& f : tsi::kHardwareFields) {
            EXPECT_EQ(text(d, f.control), f.initial) << f.control;
            EXPECT_TRUE(d.GetDlgItem(f.control)->IsWindowVisible()) << f.control;
            QLabel* label = labelOf(d, f.control);
            ASSERT_NE(label, nullptr) << f.control;
            EXPECT_EQ(label->text().toStdWString(), f.label);
            // On its field's line, ending before it.
            const QRect edit = d.GetDlgItem(f.control)->widget()->geometry();
            // Label and edit differ in height, so their centres are compared, with 3 pixels of
            // tolerance, and not their top edges.
            EXPECT_LE(std::abs(label->geometry().center().y() - edit.center().y()), 3) << f.control;
            EXPECT_LT(label->geometry().right(), edit.left()) << f.control;
        }
        // The low word holds the default button's id; the high word carries a flag and is masked
        // off.
        EXPECT_EQ(d.GetDefID() & 0xFFFF, DWORD(IDOK));
        EXPECT_EQ(text(d, IDOK), L"Initialize");
        EXPECT_EQ(text(d, IDCANCEL), L"Cancel");
        expectNothingCut(d);
        click(d, IDCANCEL);
    });
    EXPECT_EQ(script.run([&] { return dlg.DoModal(); }), IDCANCEL);
    // Cancel must write nothing: the fill pattern and the zeroed machine record both have to
    // survive the dialog.
    EXPECT_TRUE(std::all_of(system.begin(), system.end(), [](std::uint8_t b) { return b == 0x5A; }));
    EXPECT_EQ(machine, MachineInfo{});
}

TEST(InitTemplates, AreTheDeviceManagersAndLoadWithoutErrors)
{
    EXPECT_EQ(ui::TemplateErrors(), std::vector<std::string>{});
    for (UINT id : {UINT(CDlgInitialization::IDD), UINT(CDlgPassword::IDD)}) {
        const ui::DialogTemplate* t = ui::FindTemplate(id);
        ASSERT_NE(t, nullptr) << id;
        EXPECT_EQ(t->module, "Test");
    }
    // The assertion in the loop ends the test on a null template, so these dereferences are
    // reached only when both were found.
    EXPECT_EQ(ui::FindTemplate(CDlgInitialization::IDD)->cx, 411);
    EXPECT_EQ(ui::FindTemplate(CDlgInitialization::IDD)->cy, 350);
    EXPECT_EQ(ui::FindTemplate(CDlgPassword::IDD)->cx, 186);
    EXPECT_EQ(ui::FindTemplate(CDlgPassword::IDD)->cy, 103);
}

TEST_F(InitDialog, ThePasswordDialogsTextsFit)
{
    CDlgPassword dlg;
    DialogScript script;
    script.on(CDlgPassword::IDD, [&](CDialog& d) {
        ASSERT_NE(labelOf(d, CDlgPassword::kIdPassword), nullptr);
        EXPECT_EQ(labelOf(d, CDlgPassword::kIdPassword)->text().toStdWString(), L"Password");
        EXPECT_EQ(text(d, IDOK), L"OK");
        expectNothingCut(d);
        click(d, IDCANCEL);
    });
    EXPECT_EQ(script.run([&] { return dlg.DoModal(); }), IDCANCEL);
}

// Initialize refused: the dialog stays open with its message, the records untouched.
struct RefusedCase
{
    // Becomes the last part of the test's name, so it must be unique and made of letters and
    // digits.
    const char* name;
    int partNumber;
    const wchar_t* serial;
    const wchar_t* date;
    const wchar_t* message;
    int focus;   // the control the technician is sent back to
};
// GoogleTest finds this by argument lookup, so it has to stay in the namespace of RefusedCase;
// without it a failure would show the struct's raw bytes.
void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class InitRefused : public TsiFixture, public ::testing::WithParamInterface<RefusedCase>
{
};

TEST_P(InitRefused, KeepsTheDialogOpenAndTheRecordsAsTheyWere)
{
    const RefusedCase& c = GetParam();
    SystemInfo system{};
    MachineInfo machine{};
    // Different fill values for the two records, so a write to either shows up and one copied over
    // the other does too.
    system.fill(0x11);
    machine.fill(0x22);
    CDlgInitialization dlg(&system, &machine);
    bool stayed = false;
    int focus = 0;
    DialogScript script;
    script.on(CDlgInitialization::IDD, [&](CDialog& d) {
        setCurSel(d, c.partNumber);
        // A program's text is not held to the limit that typing is.
        dynamic_cast<CEdit&>(*d.GetDlgItem(tsi::kIdSerialNumber)).SetLimitText(100);
        dynamic_cast<CEdit&>(*d.GetDlgItem(tsi::kIdProductionDate)).SetLimitText(100);
        d.SetDlgItemText(tsi::kIdSerialNumber, c.serial);
        d.SetDlgItemText(tsi::kIdProductionDate, c.date);
        click(d, IDOK);
        // Read before the Cancel click, which ends the dialog in any case; afterwards a refusal
        // could not be told from a close.
        stayed = !d.ended();
        // The dialog's focus, whether or not its window is the active one.
        if (CWnd* f = ui::WindowFromHandle(ui::HandleFromWidget(d.widget()->focusWidget()))) focus = f->GetDlgCtrlID();
        click(d, IDCANCEL);
    });
    EXPECT_EQ(script.run([&] { return dlg.DoModal(); }), IDCANCEL);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(focus, c.focus);
    // Stops the test when no message was shown, before element 0 is read.
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, c.message);
    EXPECT_EQ(shown()[0].icon(), UINT(MB_ICONEXCLAMATION));
    EXPECT_TRUE(std::all_of(system.begin(), system.end(), [](std::uint8_t b) { return b == 0x11; }));
    EXPECT_TRUE(std::all_of(machine.begin(), machine.end(), [](std::uint8_t b) { return b == 0x22; }));
}

// Each case spoils one entry and keeps the other two valid, so the message and the focus can come
// from that entry alone. The two long texts have 11 characters, one over the limit of 10.
INSTANTIATE_TEST_SUITE_P(
    Entries, InitRefused,
    ::testing::Values(
        RefusedCase{"SerialOf11Characters", 1, L"12345678901", L"01/02/2024", L"Please enter no more than 10 characters.",
                    tsi::kIdSerialNumber},
        RefusedCase{"DateOf11Characters", 1, L"12345678", L"01/02/20245", L"Please enter no more than 10 characters.",
                    tsi::kIdProductionDate},
        RefusedCase{"NoPartNumber", -1, L"12345678", L"01/02/2024", L"Please select a Part Number.", tsi::kIdPartNumber}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InitDialog, InitializeWritesTheRecordsInWorkstationOrder)
{
    SystemInfo system{};
    MachineInfo machine{};
    // Each byte starts as its own index (modulo 256), so a byte that was moved, cleared or
    // overwritten can be told from one left alone.
    for (std::size_t i = 0; i < system.size(); ++i) system[i] = std::uint8_t(i);
    const SystemInfo before = system;
    CDlgInitialization dlg(&system, &machine);
    DialogScript script;
    script.on(CDlgInitialization::IDD, [&](CDialog& d) {
        setCurSel(d, 1);
        d.SetDlgItemText(tsi::kIdSerialNumber, L"12345678");
        d.SetDlgItemText(tsi::kIdProductionDate, L"01/02/2024");
        d.SetDlgItemText(1042, L"-5");
        d.SetDlgItemText(1048, L"x7");   // no number: 0
        d.SetDlgItemText(1074, L"Cb");
        // The field is hidden but still takes part in the exchange: the 9 set here, not the
        // initial 5, is expected in the machine record.
        d.SetDlgItemText(tsi::kIdDeviceId, L"9");   // changed by a program
        click(d, IDOK);
    });
    EXPECT_EQ(script.run([&] { return dlg.DoModal(); }), IDOK);
    EXPECT_TRUE(shown().empty());
    using records::Order;
    // Only the list entry's text before the first space is stored: "P20420-02-10 Orvik PFT" leaves
    // 12 characters in the 14 bytes from 2 to 15.
    EXPECT_EQ(records::readText(machine, 2, 14), "P20420-02-10");
    EXPECT_EQ(records::readUnsigned(machine, 16, 4, Order::Workstation), 12345678u);
    EXPECT_EQ(records::readText(machine, 20, 11), "01/02/2024");
    EXPECT_EQ(records::readUnsigned(machine, 0, 2, Order::Workstation), 9u);
    // The date's 11 bytes end at 30 and the check byte follows at 31. It is compared with one
    // computed from the finished record, so it has to be set after the other fields.
    EXPECT_EQ(machine[31], records::checkByte(machine));
    // -5 in 16 bits is 65536 - 5 = 65531, or 0xFFFB.
    EXPECT_EQ(records::readUnsigned(system, 52, 2, Order::Workstation), 0xFFFBu);
    // No step typed this value; a field left alone is written with its initial one.
    EXPECT_EQ(records::readUnsigned(system, 54, 2, Order::Workstation), 1000u);
    // This byte started as 64, so the zero was really written.
    EXPECT_EQ(system[64], 0);
    // The entry "Cb" is stored as capitals, one letter to a byte.
    EXPECT_EQ(system[50], 'C');
    EXPECT_EQ(system[51], 'B');
    EXPECT_EQ(system[77], 0);
    EXPECT_TRUE(std::all_of(system.begin() + 160, system.end(), [](std::uint8_t b) { return b == 0; }));
    // Bytes 0 to 49 and 78 to 159 must keep what the device sent; the dialog writes between them,
    // and clears from 160 to the end.
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 50, system.begin()));
    EXPECT_TRUE(std::equal(before.begin() + 78, before.begin() + 160, system.begin() + 78));
}
