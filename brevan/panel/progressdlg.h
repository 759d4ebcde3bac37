// The progress of the work before the control panel opens (template 15036): the step under
// way, and a Cancel that skips the remaining steps.  It ends by itself when the work ends.
#pragma once

#include "brevan/panel/preparation.h"
#include "platform/ui/dialog.h"

class CPanelProgressDlg : public CDialog
{
public:
    enum : UINT { IDD = 15036 };
    enum : int { IDC_PROGRESS_STEP = 15037, IDC_PROGRESS_COUNT = 15038 };
    static constexpr UINT_PTR kPollTimer = 1;
    static constexpr UINT kPollMs = 50;

    CPanelProgressDlg(CPanelPreparation& work, CWnd* parent);

    BOOL OnInitDialog() override;
    void OnOK() override;
    // Cancel, Escape and the close box: the remaining steps are skipped; the dialog ends as
    // soon as the step under way has given up.
    void OnCancel() override;
    void OnTimer(UINT_PTR id) override;

private:
    void showStep();
    CPanelPreparation& m_work;
    int m_nShown = -1;
};
