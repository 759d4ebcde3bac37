// COrvikPFT::ExecControlPanel with the user interface: the work before the panel runs off the
// user-interface thread with a progress dialog once it takes a while, then the panel runs.
#include <set>

#include "brevan/orvikpft.h"
#include "brevan/panel/controlpanel.h"
#include "brevan/panel/preparation.h"
#include "library.h"
#include "platform/multires.h"
#include "progressdlg.h"

namespace {

// A device that answers gets through the steps well within this; only a slow or silent one
// shows the progress dialog.
constexpr unsigned kProgressDelayMs = 400;

// Devices whose panel is running (user-interface thread only).  The panel reads the device's
// link until it closes, and closes the port when it ends; a second panel on the same device,
// started from inside the first one's event loop, would delete that link under it.
std::set<const COrvikPFT*>& runningPanels()
{
    static std::set<const COrvikPFT*> devices;
    return devices;
}

struct RunningPanel
{
    explicit RunningPanel(const COrvikPFT* d) : device(d) { runningPanels().insert(device); }
    ~RunningPanel() { runningPanels().erase(device); }
    RunningPanel(const RunningPanel&) = delete;
    RunningPanel& operator=(const RunningPanel&) = delete;
    const COrvikPFT* device;
};

} // namespace

bool IsControlPanelRunning(const COrvikPFT* device)
{
    return device && runningPanels().count(device) != 0;
}

bool COrvikPFT::ExecControlPanel(CWnd* parent)
{
    brevan::LibraryResources scope;
    if (!IsPortOpen() || IsControlPanelRunning(this)) return false;
    const RunningPanel running(this);
    // The dialogs' captions and headers are language messages; a host that loaded no language
    // gets the library's default one.
    if (!MultiRes().IsLanguageSet()) MultiRes().SetDLSLanguage(brevanResModule(), 0, 0);
    CPanelPreparation work(*this);
    work.Start();
    if (!work.Wait(kProgressDelayMs)) {
        CMultiResHelper language(RES_LANGUAGE);
        CPanelProgressDlg progress(work, parent);
        progress.DoModal();
    }
    while (!work.Wait(100)) {
        // Without a window to show (no application), the steps run out on their own.
    }
    if (work.Cancelled()) {
        ClosePort(); // the cancel closed the link under the step in progress
        return false;
    }
    if (!work.Succeeded()) return false;

    INT_PTR result = -1;
    {
        CMultiResHelper language(RES_LANGUAGE);
        CControlPanel panel(parent, m_pDravo, m_pDevice);
        result = panel.DoModal();
    }
    if (result == -1) EndTest(); // no panel could be shown: the test started for it ends
    ClosePort();
    return result != -1;
}
