// The control kinds of dialog templates and their wrappers.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QStyleOption>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <mutex>

#include "icons_p.h"
#include "platform/ui/app.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/multires.h"
#include "ownerdraw_p.h"
#include "ui_p.h"

using namespace tellan::ui;
using namespace tellan::ui::detail;

namespace tellan::ui {

// Builds dialog controls as Qt widgets from template entries and gives them Windows-style
// notifications and return values. MakeControl looks up the entry's kind in a mutex-guarded table
// and runs its factory, which returns the widget, a wrapper object and a flag. Qt signals
// connected by the factories become notifications through NotifyCommand and NotifyParent. The
// wrapper methods cast the widget to the Qt class they need and do nothing or return a failure
// value when it is another class. State without a Qt counterpart, such as the sort style or the
// icon handle, sits in dynamic properties that factories set and wrappers read.
CString MnemonicText(const CString& text, bool noPrefix)
{
    CString out;
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c != L'&') { out += c; continue; }
        // Qt has no noprefix mode for this text, so each ampersand is doubled to show literally:
        // "R&D" becomes "R&&D".
        if (noPrefix) { out += L"&&"; continue; }
        // A doubled ampersand is copied as a pair and skipped as a pair; otherwise its second half
        // would be taken for a mnemonic mark.
        if (i + 1 < text.size() && text[i + 1] == L'&') { out += L"&&"; ++i; continue; }
        // A single ampersand stays as the mnemonic mark, but one at the very end marks no
        // character and is dropped: "E&xit&" becomes "E&xit".
        if (i + 1 < text.size()) out += L'&';
    }
    return out;
}

} // namespace tellan::ui

// ---- owner-drawn frame

namespace tellan::ui::detail {

OwnerDrawFrame::OwnerDrawFrame(QWidget* parent) : CBackingWidget(parent) {}

// Merges requests: however many arrive before the event loop runs, one drawNow follows. An erase
// asked for by one of them is kept even if later requests pass false.
void OwnerDrawFrame::requestDraw(bool erase)
{
    m_erase = m_erase || erase;
    if (m_pending) return;
    m_pending = true;
    // The frame is the timer's context object, so a draw still queued when the frame is destroyed
    // is not run.
    QTimer::singleShot(0, this, [this] { drawNow(); });
}

void OwnerDrawFrame::drawNow()
{
    // Cleared before the message goes out, so a request made while the parent handles WM_DRAWITEM
    // queues another draw instead of being lost.
    m_pending = false;
    const HWND h = HandleFromWidget(this);
    const HWND parent = h ? parentOf(h) : nullptr;
    // The background is filled before the parent draws, since filling afterwards would wipe out
    // its drawing. This happens even when there is no parent to send to.
    if (m_erase) {
        const COLORREF c = GetSysColor(COLOR_WINDOW);
        backingImage().fill(QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
        m_erase = false;
        update();
    }
    if (!parent) return;
    DRAWITEMSTRUCT item;
    item.CtlID = UINT(idOf(h));
    item.hwndItem = h;
    item.rcItem = clientRect();
    ::SendMessage(parent, WM_DRAWITEM, WPARAM(item.CtlID), LPARAM(reinterpret_cast<std::intptr_t>(&item)));
}

void OwnerDrawFrame::showEvent(QShowEvent* e)
{
    CBackingWidget::showEvent(e);
    requestDraw(false);
}

void OwnerDrawFrame::resizeEvent(QResizeEvent* e)
{
    CBackingWidget::resizeEvent(e);
    // A hidden frame skips the request; showEvent makes one when it appears.
    if (isVisible()) requestDraw(false);
}

// The tab control: tabs above a frame; pages are the owner's child windows laid over it.
class TabControl final : public QWidget
{
public:
    explicit TabControl(QWidget* parent) : QWidget(parent), bar(new QTabBar(this))
    {
        bar->setDrawBase(false);
        bar->setExpanding(false);
        // Reports a tab change to the parent unless quiet is set. Code that changes tabs on the
        // program's behalf sets quiet around the change, so the parent hears of user changes and
        // of SetCurFocus only.
        connect(bar, &QTabBar::currentChanged, this, [this](int) {
            if (!quiet) NotifyParent(HandleFromWidget(this), TCN_SELCHANGE);
        });
        setFocusProxy(bar);
    }
    void layoutBar() { bar->setGeometry(0, 0, width(), tabHeight()); }
    // Without tabs the size hint says nothing useful about a tab's height, so the font height plus
    // 8 pixels stands in. The height can therefore change when the first tab arrives.
    int tabHeight() const { return bar->count() ? bar->sizeHint().height() : bar->fontMetrics().height() + 8; }
    void setCurrentQuietly(int index)
    {
        quiet = true;
        bar->setCurrentIndex(index);
        quiet = false;
    }
    QTabBar* bar;
    bool quiet = false;

protected:
    void resizeEvent(QResizeEvent*) override { layoutBar(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QStyleOptionTabWidgetFrame opt;
        opt.initFrom(this);
        // The frame starts one pixel above the bar's lower edge so that the two join. With a
        // height of 200 and tabs 24 high it runs from y 23 for 177 pixels, ending exactly at 200.
        opt.rect = QRect(0, tabHeight() - 1, width(), height() - tabHeight() + 1);
        opt.shape = QTabBar::RoundedNorth;
        style()->drawPrimitive(QStyle::PE_FrameTabWidget, &opt, &p, this);
    }
};

} // namespace tellan::ui::detail

namespace {

struct Kind
{
    ControlFactory factory;
    std::vector<std::string> styles;
};

// Guards the table behind kinds(). It is not recursive, so code holding it must not call the
// public functions below that lock it again.
std::mutex g_kindsMutex;
std::map<std::string, Kind>& kinds();

CString resolveText(const CString& text)
{
    // "@N": language message N.
    if (text.size() > 1 && text[0] == L'@') {
        wchar_t* end = nullptr;
        const unsigned long id = std::wcstoul(text.c_str() + 1, &end, 10);
        // The whole rest must be digits that wcstoul accepts: "@12" fetches message 12, while
        // "@12a" stops at the "a" and is returned as literal text.
        if (end && !*end) return MultiRes().GetMessage(UINT(id));
    }
    return text;
}

void connectClicked(QAbstractButton* b)
{
    // Qt emits clicked for user clicks and for click(), but not for setChecked, so CButton::Click
    // notifies the parent and CButton::SetCheck does not.
    QObject::connect(b, &QAbstractButton::clicked, b, [b] { NotifyCommand(HandleFromWidget(b), BN_CLICKED); });
}

Qt::Alignment editAlignment(const ControlTemplate& t)
{
    // "right" is tested first and wins if a template gives both styles.
    if (t.has("right")) return Qt::AlignRight | Qt::AlignVCenter;
    if (t.has("center")) return Qt::AlignHCenter | Qt::AlignVCenter;
    return Qt::AlignLeft | Qt::AlignVCenter;
}

MadeControl makeButton(const ControlSpec& s, bool isDefault)
{
    auto* b = new QPushButton(toQ(MnemonicText(resolveText(s.tpl.text))), s.parent);
    b->setGeometry(s.rect.left, s.rect.top, s.rect.Width(), s.rect.Height());
    b->setAutoDefault(true);
    b->setDefault(isDefault);
    connectClicked(b);
    return {b, std::make_unique<CButton>(), true};
}

MadeControl makeCheck(const ControlSpec& s, bool radio)
{
    const QString text = toQ(MnemonicText(resolveText(s.tpl.text)));
    QAbstractButton* b;
    // A pushlike check box or radio button is a checkable QPushButton. Code that casts to
    // QCheckBox or QRadioButton does not see it as one, so it has no indeterminate state.
    if (s.tpl.has("pushlike")) {
        auto* p = new QPushButton(text, s.parent);
        p->setCheckable(true);
        p->setAutoDefault(false);
        b = p;
    } else if (radio) {
        b = new QRadioButton(text, s.parent);
        // Qt would otherwise make sibling radio buttons under one parent exclude each other as a
        // single set. With this off, exclusion depends on the QButtonGroup a button is put in.
        b->setAutoExclusive(false);
    } else {
        b = new QCheckBox(text, s.parent);
    }
    b->setGeometry(s.rect.left, s.rect.top, s.rect.Width(), s.rect.Height());
    connectClicked(b);
    return {b, std::make_unique<CButton>(), !radio};
}

MadeControl makeStatic(const ControlSpec& s, Qt::Alignment align)
{
    auto* l = new QLabel(s.parent);
    l->setAlignment(align | Qt::AlignTop);
    l->setWordWrap(true);
    // The style and the unconverted text are kept as properties, because the final label text is
    // worked out later, when ampersands can be tied to a buddy control.
    l->setProperty("tellan_noprefix", s.tpl.has("noprefix"));
    if (s.tpl.has("sunken")) l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Set after "sunken", so "border" replaces that frame style when both are present.
    if (s.tpl.has("border")) l->setFrameStyle(QFrame::Box | QFrame::Plain);
    l->setGeometry(s.rect.left, s.rect.top, s.rect.Width(), s.rect.Height());
    const CString text = resolveText(s.tpl.text);
    l->setProperty("tellan_text", toQ(text));
    l->setText(toQ(text));   // the dialog sets the final text once buddies are known
    return {l, std::make_unique<CStatic>(), false};
}

MadeControl makeIcon(const ControlSpec& s)
{
    auto* l = new QLabel(s.parent);
    wchar_t* end = nullptr;
    // The entry's text is the icon's resource number in decimal, without the "@" used for language
    // messages.
    const unsigned long id = std::wcstoul(s.tpl.text.c_str(), &end, 10);
    // Windows sizes an icon control to the icon: 32 pixels at 96 dpi.
    const QScreen* screen = s.parent->screen();
    // Adding 0.5 rounds to the nearest pixel: 120 dpi gives 40 and 144 dpi gives 48. The
    // template's own width and height are not used.
    const int size = int(32 * (screen ? screen->logicalDotsPerInchY() : 96.0) / 96.0 + 0.5);
    l->setGeometry(s.rect.left, s.rect.top, size, size);
    if (HICON icon = ::LoadIcon(UINT(id))) l->setPixmap(QPixmap::fromImage(iconImage(icon).scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    l->setProperty("tellan_icon", QVariant::fromValue<qulonglong>(reinterpret_cast<std::uintptr_t>(::LoadIcon(UINT(id)))));
    return {l, std::make_unique<CStatic>(), false};
}

MadeControl makeEdit(const ControlSpec& s)
{
    const CString text = resolveText(s.tpl.text);
    // The multiline form is a different Qt class and takes only the text and the readonly style
    // from the template. Wrapper methods that cast to QLineEdit, such as SetLimitText and SetSel,
    // leave it alone.
    if (s.tpl.has("multiline")) {
        auto* e = new QPlainTextEdit(toQ(text), s.parent);
        e->setReadOnly(s.tpl.has("readonly"));
        e->setGeometry(s.rect.left, s.rect.top, s.rect.Width(), s.rect.Height());
        QObject::connect(e, &QPlainTextEdit::textChanged, e, [e] { NotifyCommand(HandleFromWidget(e), EN_CHANGE); });
        return {e, std::make_unique<CEdit>(), true};
    }
    auto* e = new QLineEdit(toQ(text), s.parent);
    e->setAlignment(editAlignment(s.tpl));
    e->setReadOnly(s.tpl.has("readonly"));
    if (s.tpl.has("password")) e->setEchoMode(QLineEdit::Password);
    // The pattern also matches an empty string, so the user can clear the field. The edit owns the
    // validator.
    if (s.tpl.has("number")) e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
    int limit = 30000;   // the edit control's default limit
    // atoi yields 0 for text that is no number, and the lower bound turns that, or a negative
    // value, into a limit of 1.
    if (const std::string v = s.tpl.value("limit"); !v.empty()) limit = std::max(1, std::atoi(v.c_str()));
    e->setMaxLength(limit);
    e->setGeometry(s.rect.left, s.rect.top, s.rect.Width(), s.rect.Height());
    // textChanged also fires when the program sets the text, so EN_CHANGE follows those changes
    // too. Connecting last keeps the initial text, and its cut to the limit, from sending one.
    QObject::connect(e, &QLineEdit::textChanged, e, [e] { NotifyCommand(HandleFromWidget(e), EN_CHANGE); });
    return {e, std::make_unique<CEdit>(), true};
}

MadeControl makeCombo(const ControlSpec& s)
{
    auto* c = new QComboBox(s.parent);
    c->setEditable(!s.tpl.has("dropdownlist"));
    c->setProperty("tellan_sort", s.tpl.has("sort"));
    // Text typed into an editable combo box must not become a list item when Enter is pressed;
    // items come only from the wrapper.
    c->setInsertPolicy(QComboBox::NoInsert);
    // The template's height includes the drop-down list; the field is as high as the font needs.
    const int field = c->sizeHint().height();
    c->setGeometry(s.rect.left, s.rect.top, s.rect.Width(), field);
    // The height left below the field is turned into whole rows. A template height of 180 with a
    // field of 24 and a font of 16 leaves 156, which gives 9 rows; results under 5 are raised to
    // 5.
    const int rows = (s.rect.Height() - field) / std::max(1, c->fontMetrics().height());
    c->setMaxVisibleItems(std::max(rows, 5));
    // activated is emitted for a choice by the user, not for setCurrentIndex, so
    // CComboBox::SetCurSel sends no CBN_SELCHANGE.
    QObject::connect(c, &QComboBox::activated, c, [c](int) { NotifyCommand(HandleFromWidget(c), CBN_SELCHANGE); });
    return {c, std::make_unique<CComboBox>(), true};
}

MadeControl makeGroup(const ControlSpec& s)
{
    auto* g = new QGroupBox(toQ(MnemonicText(resolveText(s.tpl.text))), s.parent);
    g->setFocusPolicy(Qt::NoFocus);
    g->setGeometry(s.rect.left, s.rect.top, s.rect.Width(), s.rect.Height());
    // The wrapper is a CButton although QGroupBox is no QAbstractButton. GetCheck on it therefore
    // gives BST_UNCHECKED, and SetCheck and Click have no effect.
    return {g, std::make_unique<CButton>(), false};
}

MadeControl makeTab(const ControlSpec& s)
{
    auto* t = new TabControl(s.parent);
    t->setGeometry(s.rect.left, s.rect.top, s.rect.Width(), s.rect.Height());
    // Moves the tab control beneath its siblings, so that pages laid over it stay visible and
    // receive the mouse.
    t->lower();
    return {t, std::make_unique<CTabCtrl>(), true};
}

MadeControl makeOwnerDraw(const ControlSpec& s)
{
    auto* f = new OwnerDrawFrame(s.parent);
    f->setGeometry(s.rect.left, s.rect.top, s.rect.Width(), s.rect.Height());
    return {f, std::make_unique<CWnd>(), false};
}

// Fills the table with the built-in kinds on first use. Callers must hold g_kindsMutex while they
// use the returned reference, since RegisterControlKind can change the map. The map is
// deliberately not deleted, so it outlives static destructors that might still ask for it.
std::map<std::string, Kind>& kinds()
{
    static std::map<std::string, Kind>* k = [] {
        auto* m = new std::map<std::string, Kind>;
        const std::vector<std::string> none;
        (*m)["pushbutton"] = {[](const ControlSpec& s) { return makeButton(s, false); }, none};
        (*m)["defpushbutton"] = {[](const ControlSpec& s) { return makeButton(s, true); }, none};
        (*m)["checkbox"] = {[](const ControlSpec& s) { return makeCheck(s, false); }, {"pushlike"}};
        (*m)["radiobutton"] = {[](const ControlSpec& s) { return makeCheck(s, true); }, {"pushlike"}};
        (*m)["groupbox"] = {makeGroup, none};
        const std::vector<std::string> text = {"noprefix", "sunken", "border"};
        (*m)["ltext"] = {[](const ControlSpec& s) { return makeStatic(s, Qt::AlignLeft); }, text};
        (*m)["rtext"] = {[](const ControlSpec& s) { return makeStatic(s, Qt::AlignRight); }, text};
        (*m)["ctext"] = {[](const ControlSpec& s) { return makeStatic(s, Qt::AlignHCenter); }, text};
        (*m)["icon"] = {makeIcon, none};
        (*m)["edittext"] = {makeEdit, {"readonly", "password", "number", "right", "center", "multiline", "limit", "autohscroll"}};
        (*m)["combobox"] = {makeCombo, {"dropdownlist", "dropdown", "sort", "vscroll"}};
        (*m)["tabcontrol"] = {makeTab, none};
        (*m)["ownerdraw"] = {makeOwnerDraw, {"sunken", "border"}};
        return m;
    }();
    return *k;
}

} // namespace

namespace tellan::ui {

// Adds a kind or replaces an existing one, built-in kinds included. Controls already made are not
// affected.
void RegisterControlKind(const std::string& kind, ControlFactory factory, std::vector<std::string> styles)
{
    std::lock_guard lock(g_kindsMutex);
    kinds()[kind] = {std::move(factory), std::move(styles)};
}

bool IsControlKind(const std::string& kind)
{
    std::lock_guard lock(g_kindsMutex);
    return kinds().count(kind) != 0;
}

// Gives false for an unknown kind as well as for a style its list lacks; IsControlKind tells the
// two apart.
bool ControlKindAccepts(const std::string& kind, const std::string& style)
{
    std::lock_guard lock(g_kindsMutex);
    auto it = kinds().find(kind);
    return it != kinds().end() && std::find(it->second.styles.begin(), it->second.styles.end(), style) != it->second.styles.end();
}

MadeControl MakeControl(const ControlSpec& request)
{
    ControlFactory f;
    {
        std::lock_guard lock(g_kindsMutex);
        auto it = kinds().find(request.tpl.kind);
        if (it == kinds().end()) return {};
        f = it->second.factory;
    }
    // The factory is copied and then run with the lock released. A factory may thus make further
    // controls or register kinds without deadlocking, and replacing its entry meanwhile does no
    // harm.
    return f(request);
}

} // namespace tellan::ui

// ---- wrappers

namespace {
template <class W>
W* as(const CWnd* wnd)
{
    // Gives null when the widget is missing or of another class. The callers rely on that as their
    // only type check.
    return qobject_cast<W*>(wnd->widget());
}

// Exclusive groups refuse to uncheck their checked button; callers of SetCheck may.
void setChecked(QAbstractButton* b, bool on)
{
    QButtonGroup* g = b->group();
    if (!on && g && g->exclusive() && b->isChecked()) {
        // An exclusive group is opened just long enough to clear its checked button, leaving no
        // button checked. DDX_Radio needs this to show the value -1.
        g->setExclusive(false);
        b->setChecked(false);
        g->setExclusive(true);
        return;
    }
    b->setChecked(on);
}
} // namespace

int CButton::GetCheck() const
{
    // A partially checked box has to be recognised first, because isChecked alone cannot express
    // the third state.
    if (auto* c = as<QCheckBox>(this); c && c->checkState() == Qt::PartiallyChecked) return BST_INDETERMINATE;
    auto* b = as<QAbstractButton>(this);
    return b && b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void CButton::SetCheck(int check)
{
    if (auto* c = as<QCheckBox>(this); c && check == BST_INDETERMINATE) {
        // Qt needs the tristate mode for a partial check. It stays on afterwards, so the user can
        // then reach the third state by clicking.
        c->setTristate(true);
        c->setCheckState(Qt::PartiallyChecked);
        return;
    }
    if (auto* b = as<QAbstractButton>(this)) {
        // A plain push button is not checkable and is left as it is.
        if (!b->isCheckable()) return;
        setChecked(b, check == BST_CHECKED);
    }
}

UINT CButton::GetState() const
{
    auto* b = as<QAbstractButton>(this);
    if (!b) return 0;
    // Combines the check state in the low bits with 0x0004 while the button is held down: a
    // checked button being pressed gives 1 | 4 = 5.
    return UINT(GetCheck()) | (b->isDown() ? 0x0004u : 0u);
}

void CButton::Click()
{
    if (auto* b = as<QAbstractButton>(this); b && b->isEnabled()) b->click();
}

HICON CStatic::SetIcon(HICON icon)
{
    auto* l = as<QLabel>(this);
    if (!l) return nullptr;
    // The old handle has to be read before the property is overwritten. The property exists
    // because a handle cannot be recovered from the label's pixmap.
    const HICON previous = GetIcon();
    l->setPixmap(icon ? QPixmap::fromImage(iconImage(icon)) : QPixmap());
    l->setProperty("tellan_icon", QVariant::fromValue<qulonglong>(reinterpret_cast<std::uintptr_t>(icon)));
    return previous;
}

HICON CStatic::GetIcon() const
{
    auto* l = as<QLabel>(this);
    return l ? reinterpret_cast<HICON>(std::uintptr_t(l->property("tellan_icon").toULongLong())) : nullptr;
}

void CEdit::SetLimitText(UINT max)
{
    // Zero restores the default of 30000. Larger values are capped so that the conversion to int
    // cannot turn negative.
    if (auto* e = as<QLineEdit>(this)) e->setMaxLength(max ? int(std::min<UINT>(max, 0x7FFFFFFE)) : 30000);
}

UINT CEdit::GetLimitText() const
{
    auto* e = as<QLineEdit>(this);
    return e ? UINT(e->maxLength()) : 0;
}

BOOL CEdit::SetReadOnly(BOOL readOnly)
{
    if (auto* e = as<QLineEdit>(this)) { e->setReadOnly(readOnly); return TRUE; }
    if (auto* e = as<QPlainTextEdit>(this)) { e->setReadOnly(readOnly); return TRUE; }
    return FALSE;
}

void CEdit::SetSel(int start, int end, BOOL)
{
    auto* e = as<QLineEdit>(this);
    if (!e) return;
    // The pair 0, -1 selects the whole text and a start of -1 removes the selection. Otherwise Qt
    // wants a length: 2 to 5 becomes 3 characters from position 2, and an end before the start
    // becomes length 0.
    if (start == 0 && end == -1) e->selectAll();
    else if (start == -1) e->deselect();
    else e->setSelection(start, std::max(0, end - start));
}

void CEdit::ReplaceSel(const wchar_t* text, BOOL)
{
    // insert replaces the selected text, or adds at the cursor when nothing is selected. The
    // result still has to pass the validator and the length limit.
    if (auto* e = as<QLineEdit>(this)) e->insert(toQ(text ? text : L""));
}

int CComboBox::AddString(const wchar_t* text)
{
    auto* c = as<QComboBox>(this);
    if (!c) return CB_ERR;
    const QString s = toQ(text ? text : L"");
    int at = c->count();
    // Sorted lists are searched from the top, past entries that are smaller or equal ignoring
    // case. "Mango" goes to index 1 between "apple" and "Pear", and a duplicate lands after its
    // equals.
    if (c->property("tellan_sort").toBool()) {
        at = 0;
        while (at < c->count() && QString::compare(c->itemText(at), s, Qt::CaseInsensitive) <= 0) ++at;
    }
    // Item data starts as 0, so GetItemData has a defined result before SetItemData is called.
    c->insertItem(at, s, QVariant::fromValue<qulonglong>(0));
    if (c->count() == 1) c->setCurrentIndex(-1);   // a new list has no selection
    return at;
}

// Inserts at the given place even in a combo box with the sort style; a negative index appends.
int CComboBox::InsertString(int index, const wchar_t* text)
{
    auto* c = as<QComboBox>(this);
    if (!c || index > c->count()) return CB_ERR;
    const int at = index < 0 ? c->count() : index;
    const int current = c->currentIndex();
    c->insertItem(at, toQ(text ? text : L""), QVariant::fromValue<qulonglong>(0));
    // Qt selects the first item put into an empty list, so a missing selection is restored.
    if (current < 0) c->setCurrentIndex(-1);
    return at;
}

int CComboBox::DeleteString(UINT index)
{
    auto* c = as<QComboBox>(this);
    if (!c || int(index) >= c->count()) return CB_ERR;
    c->removeItem(int(index));
    // The result is the number of items left, not the index removed.
    return c->count();
}

void CComboBox::ResetContent()
{
    if (auto* c = as<QComboBox>(this)) c->clear();
}

int CComboBox::GetCount() const
{
    auto* c = as<QComboBox>(this);
    return c ? c->count() : CB_ERR;
}

int CComboBox::GetCurSel() const
{
    auto* c = as<QComboBox>(this);
    return c && c->currentIndex() >= 0 ? c->currentIndex() : CB_ERR;
}

int CComboBox::SetCurSel(int index)
{
    auto* c = as<QComboBox>(this);
    if (!c) return CB_ERR;
    // An index outside the list clears the selection rather than leaving the old one in place.
    if (index < 0 || index >= c->count()) {
        c->setCurrentIndex(-1);
        return index == -1 ? -1 : CB_ERR;
    }
    c->setCurrentIndex(index);
    return index;
}

int CComboBox::GetLBText(int index, CString& text) const
{
    auto* c = as<QComboBox>(this);
    if (!c || index < 0 || index >= c->count()) return CB_ERR;
    // The caller's string is written only after the checks, so it keeps its content when CB_ERR is
    // returned.
    text = fromQ(c->itemText(index));
    return text.GetLength();
}

int CComboBox::GetLBTextLen(int index) const
{
    CString t;
    return GetLBText(index, t);
}

DWORD_PTR CComboBox::GetItemData(int index) const
{
    auto* c = as<QComboBox>(this);
    if (!c || index < 0 || index >= c->count()) return DWORD_PTR(CB_ERR);
    return DWORD_PTR(c->itemData(index).toULongLong());
}

int CComboBox::SetItemData(int index, DWORD_PTR data)
{
    auto* c = as<QComboBox>(this);
    if (!c || index < 0 || index >= c->count()) return CB_ERR;
    c->setItemData(index, QVariant::fromValue<qulonglong>(data));
    return 0;
}

int CComboBox::FindString(int after, const wchar_t* prefix) const
{
    auto* c = as<QComboBox>(this);
    if (!c || !prefix) return CB_ERR;
    const QString p = toQ(prefix);
    const int n = c->count();
    for (int k = 1; k <= n; ++k) {
        // The search starts behind "after" and looks at that item last: with 5 items and after 2
        // the order is 3, 4, 0, 1, 2. An empty list skips the loop, so there is no division by
        // zero.
        const int i = (after + k + n) % n;   // after -1: from the start; wraps like Windows
        if (c->itemText(i).startsWith(p, Qt::CaseInsensitive)) return i;
    }
    return CB_ERR;
}

int CComboBox::FindStringExact(int after, const wchar_t* text) const
{
    auto* c = as<QComboBox>(this);
    if (!c || !text) return CB_ERR;
    const QString t = toQ(text);
    const int n = c->count();
    for (int k = 1; k <= n; ++k) {
        const int i = (after + k + n) % n;
        // Compares the whole text ignoring case, where FindString accepts a matching beginning.
        if (QString::compare(c->itemText(i), t, Qt::CaseInsensitive) == 0) return i;
    }
    return CB_ERR;
}

int CComboBox::SelectString(int after, const wchar_t* prefix)
{
    const int i = FindString(after, prefix);
    // A failed search leaves the current selection alone.
    if (i != CB_ERR) SetCurSel(i);
    return i;
}

BOOL CComboBox::GetDroppedState() const
{
    auto* c = as<QComboBox>(this);
    return c && c->view() && c->view()->isVisible();
}

void CComboBox::ShowDropDown(BOOL show)
{
    if (auto* c = as<QComboBox>(this)) show ? c->showPopup() : c->hidePopup();
}

int CTabCtrl::InsertItem(int index, const wchar_t* text)
{
    // TabControl declares no Q_OBJECT, so qobject_cast cannot be used on it and the tab methods
    // use dynamic_cast.
    auto* t = dynamic_cast<TabControl*>(widget());
    if (!t || index < 0) return -1;
    const bool first = t->bar->count() == 0;
    // The first tab becomes current at once, which would otherwise reach the parent as
    // TCN_SELCHANGE.
    t->quiet = true;
    const int at = t->bar->insertTab(std::min(index, t->bar->count()), toQ(MnemonicText(text ? text : L"")));
    t->quiet = false;
    // The first tab switches tabHeight from the font estimate to the real size hint, so the bar
    // and the frame need a new layout.
    if (first) {
        t->layoutBar();
        t->update();
    }
    return at;
}

BOOL CTabCtrl::DeleteItem(int index)
{
    auto* t = dynamic_cast<TabControl*>(widget());
    if (!t || index < 0 || index >= t->bar->count()) return FALSE;
    // Removing the current tab makes Qt pick another; the parent is not told, so callers have to
    // update their page themselves.
    t->quiet = true;
    t->bar->removeTab(index);
    t->quiet = false;
    return TRUE;
}

BOOL CTabCtrl::DeleteAllItems()
{
    auto* t = dynamic_cast<TabControl*>(widget());
    if (!t) return FALSE;
    t->quiet = true;
    while (t->bar->count()) t->bar->removeTab(0);
    t->quiet = false;
    return TRUE;
}

int CTabCtrl::GetItemCount() const
{
    auto* t = dynamic_cast<TabControl*>(widget());
    return t ? t->bar->count() : 0;
}

int CTabCtrl::GetCurSel() const
{
    auto* t = dynamic_cast<TabControl*>(widget());
    return t ? t->bar->currentIndex() : -1;
}

int CTabCtrl::SetCurSel(int index)
{
    auto* t = dynamic_cast<TabControl*>(widget());
    if (!t || index < 0 || index >= t->bar->count()) return -1;
    const int previous = t->bar->currentIndex();
    // Changes the tab without TCN_SELCHANGE and returns the earlier index, so the caller must
    // switch the page itself.
    t->setCurrentQuietly(index);
    return previous;
}

int CTabCtrl::GetCurFocus() const
{
    // Qt moves the focus item with the selection.
    return GetCurSel();
}

void CTabCtrl::SetCurFocus(int index)
{
    auto* t = dynamic_cast<TabControl*>(widget());
    // Unlike SetCurSel this leaves quiet off, so a real change of tab notifies the parent.
    if (t && index >= 0 && index < t->bar->count()) t->bar->setCurrentIndex(index);
}

BOOL CTabCtrl::GetItemRect(int index, CRect* r) const
{
    auto* t = dynamic_cast<TabControl*>(widget());
    if (!t || !r || index < 0 || index >= t->bar->count()) return FALSE;
    // QRect's right and bottom are the last pixels inside, while CRect's lie just beyond, hence
    // the added 1: a tab at 0 and 50 wide has right() 49 and gives 50. The bar sits at the
    // control's origin, so no offset is needed.
    const QRect q = t->bar->tabRect(index);
    *r = CRect(q.left(), q.top(), q.right() + 1, q.bottom() + 1);
    return TRUE;
}

void CTabCtrl::AdjustRect(BOOL larger, CRect* r) const
{
    auto* t = dynamic_cast<TabControl*>(widget());
    if (!t || !r) return;
    // Converts between the control's rectangle and its page area. With tabs 24 high, top is 26,
    // and a 300 by 200 control gives the page area 2, 26, 298, 198; "larger" does the reverse.
    const int top = t->tabHeight() + 2;
    if (larger) r->InflateRect(2, top, 2, 2);
    else r->DeflateRect(2, top, 2, 2);
}
