// Templates: parsing, dialog units to pixels with the dialog font, ids scoped per dialog.
#include <QFont>
#include <QFontInfo>
#include <QWidget>
#include <gtest/gtest.h>

#include "platform/ui/dialog.h"
#include "platform/ui/dlgtemplate.h"
#include "ui_support.h"

using namespace tellan::ui;

namespace {

// Control 5 exists in 9102 alone, so finding it through another dialog would mean that the look-up
// went down into the page. The positions and sizes of 9100 and 9101 feed the pixel rows of the
// placement test; whoever changes one here has to work those rows out again.
const char* const kLayout = R"(
; two dialogs with the same control ids; 9101 is also a control id of 9100
[dialog 9100]
size = 100 60
caption = "Layout"
font = 8 "MS Shell Dlg"
style = caption sysmenu modalframe
pushbutton 9101  7 7 50 14 "&First"
edittext   1001  7 30 40 12 ""  limit=5
ltext      -1    60 7 30 8 "Label"

[dialog 9101]
size = 80 40
font = 16 "MS Shell Dlg"
pushbutton 1001  95 141 58 16 "Other"

[dialog 9102]
size = 60 30
style = child
edittext 5 1 1 20 10 ""
)";

class Layout : public ::testing::Test
{
protected:
    // Runs once, before the first Layout test. The application has to exist before fonts and
    // widgets are used, and the registered text is what lets Create find 9100 to 9102 by number.
    // The plain TEST cases do without both.
    static void SetUpTestSuite()
    {
        tellan::test::app();
        RegisterTemplateText("LayoutTest", "layout.dlg", kLayout);
    }
};

// Horizontal values are scaled by base width / 4 and vertical ones by base height / 8, each
// rounded to the nearest. For 7,7 50x14 at 6 x 13, x is 10.5 and becomes 11, the width is 75, and
// the right edge is their sum, 86.
TEST(DialogUnits, ConvertPositionAndSizeEachWithMulDivRounding)
{
    // px holds edges (left, top, right, bottom), not a width and height.
    struct Case { int x, y, cx, cy; CSize base; CRect px; };
    // (6, 13): the classic 8 pt dialog font, where a 50 x 14 button is 75 x 23 pixels.
    const Case cases[] = {
        {0, 0, 50, 14, {6, 13}, {0, 0, 75, 23}},
        {7, 7, 50, 14, {6, 13}, {11, 11, 86, 34}},
        {95, 141, 58, 16, {6, 13}, {143, 229, 230, 255}},
        {95, 141, 58, 16, {7, 16}, {166, 282, 268, 314}},
        {1, 1, 1, 1, {7, 16}, {2, 2, 4, 4}},
        {0, 0, 0, 0, {7, 16}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.cx << "x" << c.cy << " base " << c.base.cx << "x" << c.base.cy);
        EXPECT_EQ(DialogUnitsToPixels(c.x, c.y, c.cx, c.cy, c.base), c.px);
    }
}

// Rounding happens after scaling, so twice the points is not twice the pixels: 8 pt gives 10.67,
// hence 11, while 16 pt gives 21.33, hence 21. QFontInfo reports the font really matched, not the
// one requested, so the family checks need the DejaVu fonts installed.
TEST_F(Layout, DialogFontIsTheSansUiFontInPixelsOfTheScreen)
{
    const QFont f = DialogFont(L"MS Shell Dlg", 8);
    EXPECT_EQ(f.pixelSize(), 11);   // MulDiv(8, 96, 72) at the offscreen screen's 96 dpi
    EXPECT_EQ(QFontInfo(f).family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(DialogFont(L"MS Shell Dlg", 16).pixelSize(), 21);
    EXPECT_EQ(QFontInfo(DialogFont(L"DejaVu Serif", 8)).family(), QStringLiteral("DejaVu Serif"));
}

TEST_F(Layout, ControlsArePlacedFromDialogUnitsWithTheirDialogsFont)
{
    // Base units of DejaVu Sans (average letter width, height): 11 px -> 7 x 13, 21 px -> 13 x 25.
    EXPECT_EQ(DialogBaseUnits(DialogFont(L"MS Shell Dlg", 8)), CSize(7, 13));
    EXPECT_EQ(DialogBaseUnits(DialogFont(L"MS Shell Dlg", 16)), CSize(13, 25));

    struct Case { UINT dialog; int control; CRect px; CSize client; };
    // The second row shows that position and size are rounded apart. 95 * 13 / 4 is 308.75, so
    // 309, and 58 * 13 / 4 is 188.5, so 189, which puts the right edge at 498; converting the edge
    // 153 in one go would give 497.
    const Case cases[] = {
        {9100, 9101, {12, 11, 100, 34}, {175, 98}},     // 7,7 50x14 and 100x60 at 7 x 13
        {9101, 1001, {309, 441, 498, 491}, {260, 125}}, // 95,141 58x16 and 80x40 at 13 x 25
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        CDialog dlg(c.dialog);
        ASSERT_TRUE(dlg.Create(c.dialog));
        CWnd* control = dlg.GetDlgItem(c.control);
        ASSERT_NE(control, nullptr);
        QWidget* w = control->widget();
        // The right and bottom edges are built from the width and height because QRect's own
        // right() and bottom() lie one pixel short of them.
        EXPECT_EQ(CRect(w->x(), w->y(), w->x() + w->width(), w->y() + w->height()), c.px);
        CRect client;
        dlg.GetClientRect(&client);
        EXPECT_EQ(client.Size(), c.client);
    }
}

TEST_F(Layout, ControlIdsAreScopedToTheirDialog)
{
    CDialog a(9100), b(9101);
    ASSERT_TRUE(a.Create(9100));
    ASSERT_TRUE(b.Create(9101));
    // Declared after its parent, so it is destroyed before a is.
    CDialog page(9102, &a);
    ASSERT_TRUE(page.Create(9102, &a));

    // The same id in two dialogs, and a template id used as a control id, are different windows.
    ASSERT_NE(a.GetDlgItem(1001), nullptr);
    ASSERT_NE(b.GetDlgItem(1001), nullptr);
    EXPECT_NE(a.GetDlgItem(1001), b.GetDlgItem(1001));
    EXPECT_EQ(a.GetDlgItem(9101)->GetWindowText(), L"&First");
    // 9101 is the template b was made from, not a control inside it.
    EXPECT_EQ(b.GetDlgItem(9101), nullptr);
    // A look-up never reaches into a child page, nor finds static texts.
    EXPECT_NE(page.GetDlgItem(5), nullptr);
    EXPECT_EQ(a.GetDlgItem(5), nullptr);
    EXPECT_EQ(a.GetDlgItem(IDC_STATIC), nullptr);
    EXPECT_EQ(page.GetParent(), &a);
    EXPECT_EQ(a.GetDlgItem(1001)->GetParent(), &a);
    EXPECT_EQ(a.GetDlgItem(1001)->GetDlgCtrlID(), 1001);
    // The limit style.
    EXPECT_EQ(static_cast<CEdit*>(a.GetDlgItem(1001))->GetLimitText(), 5u);
}

TEST(Templates, ErrorsNameTheFileAndLine)
{
    struct Case { const char* text; const char* error; };
    // Lines count from 1 and include the section header. A missing size shows only once the whole
    // section is known, so that message has a file name but no line. A null error means the text
    // must parse: in that row the semicolon follows the closing quote and starts a comment.
    const Case cases[] = {
        {"[dialog 1]\nsize = 10 10\nbutton 1 0 0 1 1 \"x\"\n", "t.dlg:3: unknown control kind 'button'"},
        {"[dialog 1]\nsize = 10 10\npushbutton 1 0 0 1 1 \"x\" password\n", "t.dlg:3: style 'password' does not apply to pushbutton"},
        {"[dialog 1]\nsize = 10 10\npushbutton 1 0 0 1 1 \"x\"\npushbutton 1 0 0 1 1 \"y\"\n", "t.dlg:4: control id 1 is used twice in dialog 1"},
        {"[dialog 1]\nsize = 10 10\nltext -1 0 0 1 1 \"open\n", "t.dlg:3: unterminated text"},
        {"[dialog 1]\nsize = 10\n", "t.dlg:2: size = WIDTH HEIGHT"},
        {"[dialog 1]\ncaption = \"x\"\n", "t.dlg: dialog 1 has no size"},
        {"[dialog 1]\nsize = 1 1\n[dialog 1]\nsize = 1 1\n", "t.dlg:3: dialog 1 is defined twice"},
        {"pushbutton 1 0 0 1 1 \"x\"\n", "t.dlg:1: line outside a [dialog] or [icon] section"},
        {"[dialog 1]\nsize = 1 1\nstyle = wobbly\n", "t.dlg:3: unknown dialog style 'wobbly'"},
        {"[dialog 1]\nsize = 1 1\nedittext 2 0 0 1 1 \"\" ; limit=4 is a comment here\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TemplateFile f = ParseTemplates(c.text, "T", "t.dlg");
        if (!c.error) {
            EXPECT_TRUE(f.errors.empty());
            continue;
        }
        // Stops here on an empty list, since errors[0] would then be out of bounds.
        ASSERT_FALSE(f.errors.empty());
        EXPECT_EQ(f.errors[0], c.error);
    }
}

TEST(Templates, TextsKeepEscapesStylesAndLanguageReferences)
{
    // The C++ literal is escaped twice: the parser sees backslash-quote and backslash-n, and turns
    // them into a quote and a line break. The doubled ampersand and the "@15030" reference pass
    // through as written.
    const TemplateFile f = ParseTemplates(
        "[dialog 7]\nsize = 20 30\ncaption = \"@15030\"\nfont = 9 \"Verdana\"\n"
        "ltext -1 1 2 3 4 \"a \\\"b\\\"\\n&&c\" noprefix ; comment\n[icon 128]\nfile = x.xpm\n",
        "T", "t.dlg");
    ASSERT_TRUE(f.errors.empty()) << f.errors[0];
    const DialogTemplate& d = f.dialogs.at(7);
    EXPECT_EQ(d.caption, L"@15030");
    EXPECT_EQ(d.pointSize, 9);
    EXPECT_EQ(d.face, L"Verdana");
    ASSERT_EQ(d.controls.size(), 1u);
    EXPECT_EQ(d.controls[0].text, L"a \"b\"\n&&c");
    EXPECT_TRUE(d.controls[0].has("noprefix"));
    EXPECT_EQ(f.icons.at(128), "x.xpm");
}

// In Qt's form a single ampersand marks the next letter and a doubled one shows as itself. A
// trailing one has no letter to mark and is dropped; with true passed, a lone ampersand counts as
// text and is doubled.
TEST(Templates, MnemonicsKeepQtsForm)
{
    EXPECT_EQ(MnemonicText(L"&Close"), L"&Close");
    EXPECT_EQ(MnemonicText(L"A && B"), L"A && B");
    EXPECT_EQ(MnemonicText(L"End&"), L"End");
    EXPECT_EQ(MnemonicText(L"A & B", true), L"A && B");
}

} // namespace
