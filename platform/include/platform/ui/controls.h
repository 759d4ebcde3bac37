// Controls of dialog templates and their MFC wrappers.  A dialog makes each control of its
// template with the factory of the control's kind; the wrapper classes below refer to a
// control by handle (GetDlgItem returns one, DDX_Control binds a member to one), so a wrapper
// whose control is gone does nothing and answers like an empty control.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/dlgtemplate.h"
#include "platform/ui/wnd.h"

class QWidget;
class CDialog;

enum : int { CB_ERR = -1, CB_ERRSPACE = -2, LB_ERR = -1 };

class PLATFORM_GUI_EXPORT CButton : public CWnd
{
public:
    int GetCheck() const;
    void SetCheck(int check);
    UINT GetState() const;   // BST_CHECKED, and 0x0004 while pushed
    // Presses the button as a click would (BN_CLICKED to the parent); nothing when disabled.
    void Click();
};

class PLATFORM_GUI_EXPORT CStatic : public CWnd
{
public:
    HICON SetIcon(HICON icon);
    HICON GetIcon() const;
};

class PLATFORM_GUI_EXPORT CEdit : public CWnd
{
public:
    void SetLimitText(UINT max);   // 0: the default, 30000 characters
    void LimitText(int max = 0) { SetLimitText(UINT(max)); }
    UINT GetLimitText() const;
    BOOL SetReadOnly(BOOL readOnly = TRUE);
    void SetSel(int start, int end, BOOL noScroll = FALSE);
    void ReplaceSel(const wchar_t* text, BOOL canUndo = FALSE);
};

class PLATFORM_GUI_EXPORT CComboBox : public CWnd
{
public:
    int AddString(const wchar_t* text);        // index, or CB_ERR
    int InsertString(int index, const wchar_t* text);
    int DeleteString(UINT index);              // remaining count, or CB_ERR
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;                     // CB_ERR when nothing is selected
    int SetCurSel(int index);                  // -1 clears; CB_ERR when out of range
    int GetLBText(int index, CString& text) const;   // length, or CB_ERR
    int GetLBTextLen(int index) const;
    DWORD_PTR GetItemData(int index) const;    // CB_ERR when out of range
    int SetItemData(int index, DWORD_PTR data);
    int FindString(int after, const wchar_t* prefix) const;       // case-insensitive prefix
    int FindStringExact(int after, const wchar_t* text) const;    // case-insensitive
    int SelectString(int after, const wchar_t* prefix);
    BOOL GetDroppedState() const;
    void ShowDropDown(BOOL show = TRUE);
};

// Tab control: the tabs and the frame below them.  The pages are separate child dialogs that
// the owner places and shows (TCN_SELCHANGE tells it when the user picks another tab).
class PLATFORM_GUI_EXPORT CTabCtrl : public CWnd
{
public:
    int InsertItem(int index, const wchar_t* text);   // index, or -1
    BOOL DeleteItem(int index);
    BOOL DeleteAllItems();
    int GetItemCount() const;
    int GetCurSel() const;
    int SetCurSel(int index);                          // previous selection, or -1
    int GetCurFocus() const;
    void SetCurFocus(int index);
    BOOL GetItemRect(int index, CRect* r) const;
    // Display area of a window rectangle (larger = FALSE), or the reverse.
    void AdjustRect(BOOL larger, CRect* r) const;
};

namespace tellan::ui {

// What a control factory gets: the control's template, the dialog's pixel rectangle for it
// and the dialog (for its font, base units and window).  It returns the widget (a child of
// `parent`) and the wrapper that FromHandle answers for it; the dialog registers both.
struct ControlSpec
{
    const ControlTemplate& tpl;
    CRect rect;          // pixels in the dialog's client area
    QWidget* parent;
    CDialog& dialog;
};
struct MadeControl
{
    QWidget* widget = nullptr;
    std::unique_ptr<CWnd> wrapper;
    bool tabStopByDefault = false;
};
using ControlFactory = std::function<MadeControl(const ControlSpec&)>;
// The style words the kind accepts besides the common ones (group, tabstop, notab, disabled,
// hidden).
PLATFORM_GUI_EXPORT void RegisterControlKind(const std::string& kind, ControlFactory factory,
                                             std::vector<std::string> styles = {});
PLATFORM_GUI_EXPORT bool IsControlKind(const std::string& kind);
PLATFORM_GUI_EXPORT bool ControlKindAccepts(const std::string& kind, const std::string& style);
PLATFORM_GUI_EXPORT MadeControl MakeControl(const ControlSpec& request);

// Converts a template text with '&' mnemonics to Qt's form (the same, but "&&" stays literal
// and a lone trailing '&' is dropped); noprefix texts double every '&'.
PLATFORM_GUI_EXPORT CString MnemonicText(const CString& text, bool noPrefix = false);

} // namespace tellan::ui
