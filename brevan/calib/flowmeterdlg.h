// The flowmeter calibration dialog (template 15034): the results table, six columns and no
// rows, shown while the device runs its flowmeter calibration.  It exchanges nothing with the
// device; OK and Cancel close it.
#pragma once

#include "brevan/brevan_api.h"
#include "flowmeter.h"
#include "platform/ui/combolist.h"
#include "platform/ui/dialog.h"

class BREVAN_API CFlowmetercalib : public CDialog
{
public:
    enum : UINT { IDD = brevan::IDD_FLOWMETER_CALIB };

    explicit CFlowmetercalib(CWnd* parent = nullptr);

    void DoDataExchange(CDataExchange* dx) override;
    // The table's six columns with their language headers.
    BOOL OnInitDialog() override;

    CComboList m_table;
};
