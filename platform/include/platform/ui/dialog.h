// Dialogs with MFC's life cycle, laid out from templates (dlgtemplate.h).
//
//     class CMyDlg : public CDialog {
//     public:
//         CMyDlg(CWnd* parent) : CDialog(200, parent) { onCommand(1000, [this] { OnGo(); }); }
//         BOOL OnInitDialog() override { CDialog::OnInitDialog(); ...; return TRUE; }
//         void DoDataExchange(CDataExchange* dx) override { DDX_Text(dx, 1001, m_name); DDV_MaxChars(dx, m_name, 10); }
//     };
//     CMyDlg dlg(parent);
//     if (dlg.DoModal() == IDOK) ...
//
// DoModal makes the window from the template, runs OnInitDialog, shows it modally and returns
// the code given to EndDialog (-1 when the template is missing or there is no application).
// The window is destroyed when DoModal returns; the object stays.  Create makes a modeless
// window; a template with the "child" style makes a page without a frame inside its parent.
//
// Keyboard: Enter sends the default button's command (IDOK when there is none; nothing when
// the default button is disabled), or presses the focused push button; Escape and the close
// box send IDCANCEL; Tab walks the tab stops in template order; Alt with a mnemonic presses or
// focuses its control; Alt+Space opens the system menu.
#pragma once

#include "platform/msgservice.h"
#include "platform/ui/controls.h"
#include "platform/ui/dlgtemplate.h"
#include "platform/ui/wnd.h"

class QDialog;

class PLATFORM_GUI_EXPORT CDialog : public CWnd
{
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    virtual INT_PTR DoModal();
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    void EndDialog(int result);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(class CDataExchange* dx);
    // Runs DoDataExchange; on a failed field shows its message, focuses the field and returns
    // FALSE.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    // The default push button; SetDefID moves the default to another button.
    DWORD GetDefID() const;
    void SetDefID(UINT id);
    void GotoDlgCtrl(CWnd* control);
    void NextDlgCtrl();
    void PrevDlgCtrl();
    // Dialog units to pixels with this dialog's font.
    void MapDialogRect(CRect* r) const;
    CSize baseUnits() const;
    UINT templateId() const { return m_nIDTemplate; }
    const tellan::ui::DialogTemplate* dialogTemplate() const { return m_template; }
    // The result given to EndDialog; true between EndDialog and the window's destruction.
    bool ended() const { return m_ended; }

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnClose() override;
    void OnSysCommand(UINT id, LPARAM lParam) override;
    BOOL DestroyWindow() override;

protected:
    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;

private:
    bool build(bool modal, CWnd* parent);
    void destroyWidget();
    const tellan::ui::DialogTemplate* m_template = nullptr;
    QDialog* m_dialog = nullptr;        // owned while the window exists
    QWidget* m_page = nullptr;          // a child dialog's widget
    int m_result = -1;
    bool m_ended = false;
    bool m_inModal = false;
    CSize m_base;
    UINT m_defId = 0;
};

// Data exchange between a dialog's controls and its members.
class PLATFORM_GUI_EXPORT CDataExchange
{
public:
    CDataExchange(CDialog* dialog, BOOL saveAndValidate);
    BOOL m_bSaveAndValidate;
    CDialog* m_pDlgWnd;

    // The control about to be exchanged; Fail refers to it.
    HWND PrepareCtrl(int id);
    HWND PrepareEditCtrl(int id);
    // Ends the exchange as failed (after the caller has shown its message).
    [[noreturn]] void Fail();

    HWND m_idLastControl = nullptr;
    bool m_bEditLastControl = false;
};

// Text fields.  Numbers: a text that is not a number shows the framework's message
// ("Please enter an integer.", ...) and fails.
PLATFORM_GUI_EXPORT void DDX_Text(CDataExchange* dx, int id, CString& value);
PLATFORM_GUI_EXPORT void DDX_Text(CDataExchange* dx, int id, int& value);
PLATFORM_GUI_EXPORT void DDX_Text(CDataExchange* dx, int id, UINT& value);
PLATFORM_GUI_EXPORT void DDX_Text(CDataExchange* dx, int id, long& value);
PLATFORM_GUI_EXPORT void DDX_Text(CDataExchange* dx, int id, double& value);
PLATFORM_GUI_EXPORT void DDX_Check(CDataExchange* dx, int id, int& value);
// The index of the checked radio button of the group that starts at id (-1: none).
PLATFORM_GUI_EXPORT void DDX_Radio(CDataExchange* dx, int id, int& value);
PLATFORM_GUI_EXPORT void DDX_CBIndex(CDataExchange* dx, int id, int& index);
PLATFORM_GUI_EXPORT void DDX_CBString(CDataExchange* dx, int id, CString& value);
// Binds a member wrapper to the control (once; later exchanges leave it).
PLATFORM_GUI_EXPORT void DDX_Control(CDataExchange* dx, int id, CWnd& control);
// Validation right after the field's DDX_Text: on load it limits the edit to count characters;
// on save a longer text shows "Please enter no more than N characters." and fails.
PLATFORM_GUI_EXPORT void DDV_MaxChars(CDataExchange* dx, const CString& value, int count);
PLATFORM_GUI_EXPORT void DDV_MinMaxInt(CDataExchange* dx, int value, int min, int max);
PLATFORM_GUI_EXPORT void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT min, UINT max);
PLATFORM_GUI_EXPORT void DDV_MinMaxDouble(CDataExchange* dx, const double& value, double min, double max);
