// Message boxes in the language of the user: a real one of the device manager (the system
// information dialog on a port that does not open), the buttons of Qt's boxes and Qt's own texts.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTimer>
#include <optional>

#include "platform/msgservice.h"
#include "platform/multires.h"
#include "platform/stringpath.h"
#include "platform/ui/qtmessages.h"
#include "support/gui.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "tsi/clock.h"
#include "tsidlg/tsi_dlg.h"

using namespace tellan;
using tellan::test::ScopedEnv;

namespace {

// The shipped language files, one language at a time; English again afterwards.
class InLanguage : public ::testing::Test
{
protected:
    // Members are destroyed after this body, so m_langDir still points at the shipped files while
    // English is loaded again. MultiRes() belongs to the whole process, and the language left here
    // is what the next test meets.
    ~InLanguage() override { use("en"); }

    void use(const char* code)
    {
        // Without Reset() the process would keep the language it already has, and a second use()
        // in the same test would change nothing.
        MultiRes().Reset();
        m_lang.reset();
        m_lang.emplace("TELLAN_LANG", code);
        EXPECT_TRUE(MultiRes().SetLanguage(nullptr, 1, 0)) << MultiRes().LoadProblem();
        // Success of SetLanguage() does not tell which language was loaded, so the code is
        // compared as well.
        EXPECT_EQ(ToUtf8(MultiRes().LanguageCode()), code);
    }

    ScopedEnv m_langDir{"TELLAN_LANG_DIR", (test::sourceResources() / "lang").string()};
    // Optional, so that use() can replace the variable in mid-test: the old ScopedEnv is destroyed
    // before its successor is built, and two of them do not overlap on TELLAN_LANG.
    std::optional<ScopedEnv> m_lang;
};

// What a message box of the Qt service shows, answered with its first button.
struct BoxSeen
{
    QString text;
    std::vector<QString> buttons;
};
// MessageBox() blocks until the box is answered, so the answer is queued first: the zero timer
// fires in the box's own event loop, records what is shown and clicks. The lambda holds seen by
// reference, which works because it runs before this function returns.
BoxSeen showBox(UINT type)
{
    BoxSeen seen;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen.text = box->text();
        for (QAbstractButton* b : box->buttons()) seen.buttons.push_back(b->text());
        // The order of the buttons is not under test. Both sides are sorted, so the expected
        // {"Riprova", "Annulla"} is compared as {"Annulla", "Riprova"}.
        std::sort(seen.buttons.begin(), seen.buttons.end());
        // The click ends the modal loop; any button would do, since the answer of MessageBox() is
        // not used.
        box->buttons().front()->click();
    });
    ui::QtMessages service;
    service.MessageBox(nullptr, TranslateText(L"Transmit data failed"), L"Test", type);
    return seen;
}

std::vector<QString> sorted(std::vector<QString> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

} // namespace

TEST_F(InLanguage, TheSystemInformationPortErrorShowsInTheLanguage)
{
    test::TempDir dir;
    // Nothing is created at this path in the fresh directory, so port 4 of the dialog below cannot
    // open.
    ScopedEnv com4("TELLAN_PORT_COM4", (dir.path() / "no-such-tty").string());
    struct Case
    {
        const char* code;
        const wchar_t* shown;
    };
    for (const Case& c : {Case{"it", L"Errore di comunicazione.\nControllare la porta di comunicazione."},
                          Case{"en", L"Communication Error.\nPlease check communication port."}}) {
        use(c.code);
        // Built before the dialog, so that its box is recorded and does not wait for a user. A new
        // one in each round keeps the count at one.
        ScriptedMessages messages;
        CTsiDlg dialog(4, nullptr, tsi::FixedClock({2024, 3, 5, 9, 7, 1}), {});
        // The failed port is reported by the box and not by the result: DoModal() still ends with
        // IDOK.
        EXPECT_EQ(dialog.DoModal(), IDOK) << c.code;
        ASSERT_EQ(messages.shown().size(), 1u) << c.code;
        EXPECT_EQ(messages.shown()[0].text, c.shown) << c.code;
        EXPECT_EQ(messages.shown()[0].icon(), UINT(MB_ICONEXCLAMATION));
    }
}

TEST_F(InLanguage, QtMessageBoxButtonsReadInTheLanguage)
{
    struct Case
    {
        const char* code;
        UINT type;
        QString text;
        std::vector<QString> buttons;
    };
    // The type picks the set of buttons and the language their labels. The ampersand marks the
    // shortcut letter and is part of the compared text.
    const Case cases[] = {
        {"it", MB_YESNOCANCEL, "Trasmissione dei dati non riuscita", {"&Sì", "&No", "Annulla"}},
        {"it", MB_OK, "Trasmissione dei dati non riuscita", {"OK"}},
        {"it", MB_RETRYCANCEL, "Trasmissione dei dati non riuscita", {"Riprova", "Annulla"}},
        {"en", MB_YESNOCANCEL, "Transmit data failed", {"&Yes", "&No", "Cancel"}},
        {"en", MB_OKCANCEL, "Transmit data failed", {"OK", "Cancel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.type));
        use(c.code);
        const BoxSeen seen = showBox(c.type);
        EXPECT_EQ(seen.text, c.text);
        EXPECT_EQ(seen.buttons, sorted(c.buttons));
    }
}

// A language that Qt has no translation of still gets its buttons from its language file.
TEST_F(InLanguage, ButtonsComeFromTheLanguageFileAlone)
{
    test::TempDir dir;
    // The numbered entry is needed because a file without one is not accepted as a language.
    // Entries under [Texts] have the English text as their key.
    dir.write("xx.ini", "[Messages]\n15025=x\n[Texts]\n&Yes=&Ja\n&No=&Nein\nTransmit data failed=Fehler\n");
    // A local, so it ends before ~InLanguage() asks for English, which this directory does not
    // have.
    ScopedEnv langDir("TELLAN_LANG_DIR", dir.path().string());
    use("xx");
    const BoxSeen seen = showBox(MB_YESNO);
    EXPECT_EQ(seen.text, QStringLiteral("Fehler"));
    EXPECT_EQ(seen.buttons, sorted({"&Ja", "&Nein"}));
}

// Qt's own dialogs (the save-file dialog of Save Report) take Qt's translation where it is installed.
TEST_F(InLanguage, QtsOwnTextsFollowTheLanguage)
{
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!QFileInfo::exists(dir + "/qtbase_it.qm")) GTEST_SKIP() << "no qtbase_it.qm in " << dir.toStdString() << " (qt6-translations-l10n)";
    test::TempDir target;
    for (const auto& [code, cancel] : {std::pair{"it", QStringLiteral("Annulla")}, std::pair{"en", QStringLiteral("Cancel")}}) {
        use(code);
        std::vector<QString> texts;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            // Labels of all button boxes are collected, but just the one for Cancel is looked up
            // below.
            for (auto* box : dialog->findChildren<QDialogButtonBox*>())
                for (QAbstractButton* b : box->buttons()) texts.push_back(b->text());
            // Rejecting the dialog is what makes SaveFileDialog() return false.
            dialog->reject();
        });
        CString path = FromUtf8((target.path() / "report.txt").string());
        ui::QtMessages service;
        EXPECT_FALSE(service.SaveFileDialog(nullptr, path, L"Text Files (*.txt)|*.txt||", L"txt"));
        EXPECT_NE(std::find(texts.begin(), texts.end(), cancel), texts.end()) << code;
    }
}
