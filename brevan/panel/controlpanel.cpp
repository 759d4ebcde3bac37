/*
 * Runs the modal panel window around CControlPanelCore: commands, slider events, timers and
 * samples arrive here and go on to the core, which reaches the controls through the Controls
 * adapter. CPanelSampleSink posts samples from the acquisition thread to the window and bounds how
 * many may wait, and OnSignalSample gives each place back. OnInitDialog prepares the list and the
 * sink's window before it starts the core. The close button and the close timer both end in
 * closingSequence.
 */
#include "brevan/panel/controlpanel.h"

#include "brevan/panel/gaindlg.h"
#include "platform/gdi/targets.h"

namespace {

// The command controls of the panel, all handled by its core.
const int kCommands[] = {
    IDC_PANEL_SWITCH_1,  IDC_PANEL_SWITCH_28, IDC_PANEL_SWITCH_25, IDC_PANEL_SWITCH_6,   IDC_PANEL_SWITCH_27,
    IDC_PANEL_SWITCH_26, IDC_PANEL_GROUP_A1,  IDC_PANEL_GROUP_A2,  IDC_PANEL_GROUP_A3,   IDC_PANEL_GROUP_B1,
    IDC_PANEL_GROUP_B2,  IDC_PANEL_GROUP_B3,  IDC_PANEL_GROUP_C2,  IDC_PANEL_GROUP_C1,   IDC_PANEL_MODE_C3,
    IDC_PANEL_MODE_C4,   IDC_PANEL_PARAM_854, IDC_PANEL_RADIO_0,   IDC_PANEL_RADIO_1,    IDC_PANEL_RADIO_4,
    IDC_PANEL_O2_RANGE,  IDC_PANEL_RAW,       IDC_PANEL_SET_CH4,   IDC_PANEL_SET_CO,     IDC_PANEL_SET_O2,
    IDC_PANEL_SET_RATE,  IDC_PANEL_SEND_DOSIMETER,
};

COLORREF windowColour()
{
    return GetSysColor(COLOR_WINDOW);
}

void erase(CBackingWidget& frame)
{
    const COLORREF c = windowColour();
    frame.backingImage().fill(QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
}

} // namespace

// A null window makes Post refuse samples. The count restarts at 0 because samples still queued
// for an earlier window no longer matter to the new one.
void CPanelSampleSink::SetWindow(HWND h)
{
    m_hWnd.store(h);
    m_nInFlight.store(0);
}

bool CPanelSampleSink::Post(UINT message, std::uintptr_t wParam, std::intptr_t lParam)
{
    const HWND h = m_hWnd.load();
    // The test and the increment are separate steps. AcquisitionState::post calls this under its
    // mutex, so two of its posts cannot both take the last free place.
    if (!h || m_nInFlight.load() >= kMaxInFlight) return false;
    // Counted before the post: the window may take the sample before PostMessage returns.
    m_nInFlight.fetch_add(1);
    if (::PostMessage(h, message, WPARAM(wParam), LPARAM(lParam))) return true;
    // No message was queued, so no handler will give this place back; without this, failed posts
    // would use up the limit.
    Handled();
    return false;
}

void CPanelSampleSink::Handled()
{
    // A sample posted before SetWindow cleared the count can still arrive afterwards. Stopping at
    // 0 keeps the unsigned count from wrapping to 4294967295, at which Post would refuse further
    // samples. A failed exchange reloads n, and the loop tries again with that value.
    std::uint32_t n = m_nInFlight.load();
    while (n > 0 && !m_nInFlight.compare_exchange_weak(n, n - 1)) {
    }
}

// The core's view of the dialog's controls, by id.
class CControlPanel::Controls final : public CPanelControls
{
public:
    explicit Controls(CDialog& dialog) : m_dialog(dialog) {}

    void CheckDlgButton(int id, bool checked) override { m_dialog.CheckDlgButton(id, checked ? BST_CHECKED : BST_UNCHECKED); }
    bool IsDlgButtonChecked(int id) const override { return m_dialog.IsDlgButtonChecked(id) == BST_CHECKED; }
    void SetDlgItemText(int id, const CString& text) override { m_dialog.SetDlgItemText(id, text.c_str()); }
    CString GetDlgItemText(int id) const override
    {
        CString text;
        m_dialog.GetDlgItemText(id, text);
        return text;
    }
    void EnableDlgItem(int id, bool enable) override
    {
        if (CWnd* c = m_dialog.GetDlgItem(id)) c->EnableWindow(enable);
    }
    void SetSliderRange(int id, int min, int max) override { slider(id).SetRange(min, max, TRUE); }
    void SetSliderTicFreq(int id, int freq) override { slider(id).SetTicFreq(freq); }
    void SetSliderPos(int id, int pos) override { slider(id).SetPos(pos); }
    int GetSliderPos(int id) const override { return slider(id).GetPos(); }
    void Invalidate(int id) override
    {
        // Id 0 stands for the dialog itself.
        if (id == 0) m_dialog.Invalidate(TRUE);
        else if (CWnd* c = m_dialog.GetDlgItem(id)) c->Invalidate(TRUE);
    }
    void DrawOnItem(int id, const DrawFn& draw) override
    {
        // Draws over what the control already shows, whereas RedrawItem erases the backing image
        // first.
        if (CBackingWidget* frame = tellan::ui::BackingWidgetFromHandle(m_dialog.GetDlgItemHandle(id))) {
            CClientDC dc(frame);
            draw(dc, frame->clientRect());
        }
    }
    void RedrawItem(int id, const DrawFn& draw) override
    {
        if (CBackingWidget* frame = tellan::ui::BackingWidgetFromHandle(m_dialog.GetDlgItemHandle(id))) {
            erase(*frame);
            CClientDC dc(frame);
            draw(dc, frame->clientRect());
        }
    }

private:
    // A view of the slider control; one that is missing answers 0 and ignores writes.
    CSliderCtrl& slider(int id) const
    {
        // One view serves all sliders and is pointed at another control by each call, so the
        // returned reference must be used before the next call to slider().
        m_view.SubclassHandle(m_dialog.GetDlgItemHandle(id));
        return m_view;
    }
    CDialog& m_dialog;
    mutable CSliderCtrl m_view;
};

CControlPanel::CControlPanel(CWnd* parent, CDravo* link, CDevice* port)
    : CDialog(IDD, parent), m_pParent(parent), m_pLink(link), m_pPort(port),
      m_controls(std::make_unique<Controls>(*this)),
      m_core(std::make_unique<CControlPanelCore>(link, port, *m_controls, m_list))
{
    m_list.SetDevice(port, link);
    onMessage(WM_SIGNAL_SAMPLE, [this](WPARAM w, LPARAM l) { return OnSignalSample(w, l); });
    onCommand(IDC_PANEL_CLOSE, [this] { OnClosePanel(); });
    onCommand(IDC_PANEL_GAIN, [this] { OpenGainDialog(); });
    for (int id : kCommands) onCommand(UINT(id), [this, id] { OnPanelCommand(id); });
    for (int slider : {IDC_PANEL_CH4_TRIMMER, IDC_PANEL_CO_TRIMMER, IDC_PANEL_O2_TRIMMER, IDC_PANEL_TIMER_RATE}) {
        // The edit fields follow their sliders whenever these are drawn.
        onNotify(UINT(slider), NM_CUSTOMDRAW, [this, slider](NMHDR*, LRESULT* result) {
            onSliderDrawn(slider);
            *result = 0;
        });
        onNotify(UINT(slider), NM_RELEASEDCAPTURE, [this, slider](NMHDR*, LRESULT* result) {
            *result = 0;
            // The mouse release can be reported while the dialog is ending; the core is then left
            // alone.
            if (!m_core || ended()) return;
            m_core->OnSliderReleased(slider);
            showStatus();
        });
    }
}

CControlPanel::~CControlPanel()
{
    // Nothing may reach the core or the list once they go: the thread is joined first, and
    // a window still standing goes before the members it would call.
    m_sink.SetWindow(nullptr);
    // With the core gone, handlers that test m_core return early if DestroyWindow still causes
    // messages to reach them.
    m_core.reset();
    DestroyWindow();
}

void CControlPanel::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    const std::pair<int, CWnd*> controls[] = {
        {IDC_PANEL_SWITCH_1, &m_btnSwitch1},   {IDC_PANEL_SWITCH_28, &m_btnSwitch28},
        {IDC_PANEL_SWITCH_25, &m_btnSwitch25}, {IDC_PANEL_SWITCH_6, &m_btnSwitch6},
        {IDC_PANEL_SWITCH_27, &m_btnSwitch27}, {IDC_PANEL_SWITCH_26, &m_btnSwitch26},
        {IDC_PANEL_GROUP_A1, &m_btnGroupA1},   {IDC_PANEL_GROUP_A2, &m_btnGroupA2},
        {IDC_PANEL_GROUP_A3, &m_btnGroupA3},   {IDC_PANEL_GROUP_B1, &m_btnGroupB1},
        {IDC_PANEL_GROUP_B2, &m_btnGroupB2},   {IDC_PANEL_GROUP_B3, &m_btnGroupB3},
        {IDC_PANEL_GROUP_C2, &m_btnGroupC2},   {IDC_PANEL_GROUP_C1, &m_btnGroupC1},
        {IDC_PANEL_MODE_C4, &m_btnModeC4},     {IDC_PANEL_PARAM_854, &m_btnParam854},
        {IDC_PANEL_O2_RANGE, &m_btnO2Range},   {IDC_PANEL_RAW, &m_btnRaw},
        {IDC_PANEL_CH4_TRIMMER, &m_sliderCH4}, {IDC_PANEL_CO_TRIMMER, &m_sliderCO},
        {IDC_PANEL_O2_TRIMMER, &m_sliderO2},   {IDC_PANEL_TIMER_RATE, &m_sliderRate},
    };
    for (const auto& [id, control] : controls) DDX_Control(dx, id, *control);
}

BOOL CControlPanel::OnInitDialog()
{
    // The base call comes first because it runs DoDataExchange, which attaches the button and
    // slider members to their controls.
    CDialog::OnInitDialog();
    // The list's member takes the control's check notifications.
    m_list.SubclassDlgItem(IDC_PANEL_LIST, this);
    m_list.InsertSignalColumns();
    // Post refuses samples without a window, so the sink needs its handle before InitPanel
    // receives the sink.
    m_sink.SetWindow(m_hWnd);
    m_core->InitPanel(m_sink);
    SetTimer(kStatusTimer, kStatusMs);
    UpdateStatusLine();
    return TRUE;
}

void CControlPanel::OnOK()
{
    // Enter in an edit field presses its Set button; otherwise Enter does nothing.  The field
    // is the dialog's own focus child (the key came to this window, active or not).
    QWidget* w = widget();
    CWnd* focus = w ? CWnd::FromHandle(tellan::ui::HandleFromWidget(w->focusWidget())) : nullptr;
    if (!focus || focus->GetParent() != this) return;
    // SetButtonOf gives 0 for a control without a Set button, and Enter then has no effect.
    if (const int set = CControlPanelCore::SetButtonOf(focus->GetDlgCtrlID()))
        if (auto* button = static_cast<CButton*>(GetDlgItem(set))) button->Click();
}

void CControlPanel::OnPanelCommand(int id)
{
    if (!m_core || ended()) return;
    m_core->OnCommand(id);
    showStatus();
}

void CControlPanel::OnHScroll(UINT code, UINT, CWnd* bar)
{
    // Positions reported during a move are ignored; the core is told only when tracking ends.
    if (code != TB_ENDTRACK || !bar || !m_core || ended()) return;
    m_core->OnSliderReleased(bar->GetDlgCtrlID());
    showStatus();
}

// Left empty so that Escape cannot end the dialog without closingSequence.
void CControlPanel::OnCancel() {}

LRESULT CControlPanel::OnSignalSample(WPARAM wParam, LPARAM lParam)
{
    // Comes before the core test because the message took a place in Post whether or not it can
    // still be shown.
    m_sink.Handled();
    if (!m_core) return 0;
    ++m_nHandled;
    return m_core->OnSignalSample(wParam, lParam);
}

// Callers test ended() first, so this runs once. The core closes while the window still stands,
// then the sink loses its window so that later samples are refused, and EndDialog comes last.
void CControlPanel::closingSequence()
{
    KillTimer(kStatusTimer);
    m_core->Close();
    m_sink.SetWindow(nullptr);
    EndDialog(0);
}

void CControlPanel::OnClosePanel()
{
    if (ended()) return;
    closingSequence();
}

void CControlPanel::OnTimer(UINT_PTR id)
{
    if (id == kStatusTimer) {
        UpdateStatusLine();
        return;
    }
    if (id != kCloseTimer || ended()) return;
    // Windows timers repeat, so this one is removed before the closing work begins.
    KillTimer(kCloseTimer);
    closingSequence();
    // Posted and not sent, so the parent handles the command after this handler has returned.
    if (m_pParent && m_pParent->m_hWnd) ::PostMessage(m_pParent->m_hWnd, WM_COMMAND, MAKEWPARAM(kClosedCommand, 0), 0);
}

void CControlPanel::OnDrawItem(int id, DRAWITEMSTRUCT* item)
{
    if (id == IDC_PANEL_CHART && item && m_core) {
        // A full drawing on a clean control.
        if (CBackingWidget* frame = tellan::ui::BackingWidgetFromHandle(item->hwndItem)) {
            erase(*frame);
            CClientDC dc(frame);
            m_core->DrawChart(dc, frame->clientRect());
        }
    }
    CDialog::OnDrawItem(id, item);
}

void CControlPanel::OpenGainDialog()
{
    // The gain dialog works over the panel's own link and port. Its block ends before acquisition
    // is switched on again, so the dialog has already been destroyed by then.
    m_core->SetAcquire(false);
    {
        CModifyGainLBDlg dialog(nullptr, m_pLink, m_pPort);
        dialog.DoModal();
    }
    m_core->SetAcquire(true);
}

void CControlPanel::UpdateStatusLine()
{
    if (!m_core) return;
    // The text is kept so that showStatus can add a new command result without asking the core for
    // the status again.
    m_statusText = m_core->UpdateStatus().Text();
    showStatus();
}

void CControlPanel::showStatus()
{
    if (!m_core) return;
    CString text = m_statusText;
    if (!m_core->LastCommand().empty()) text += L"      " + m_core->LastCommand();
    SetDlgItemText(IDC_PANEL_STATUS, text.c_str());
}

std::uint64_t CControlPanel::SamplesDropped() const
{
    return m_core ? m_core->Acquisition().Refused() : 0;
}

void CControlPanel::onSliderDrawn(int slider)
{
    if (!m_core) return;
    const int pos = m_controls->GetSliderPos(slider);
    // A slider is also drawn again when the mouse passes over it; a value being typed into
    // the field stays until the slider really moves.
    const auto shown = m_shownPos.find(slider);
    // The first drawing finds no entry and always passes. If the slider is then drawn twice at
    // 120, only the first drawing reaches the core.
    if (shown != m_shownPos.end() && shown->second == pos) return;
    // Stored before the core is called, so a drawing at the same position that this call sets off
    // stops at the test above.
    m_shownPos[slider] = pos;
    m_core->OnSliderDrawn(slider);
}
