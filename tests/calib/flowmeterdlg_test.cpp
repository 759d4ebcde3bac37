// The flowmeter calibration dialog run by COrvikPFT::ExecFlowmeterCalibration against the
// simulated device: its empty six-column table, what reaches the device, and the port closed
// whichever way the dialog is dismissed.
#include <QApplication>
#include <QTableWidget>
#include <QTimer>
#include <functional>
#include <optional>

#include "calib_fixture.h"
#include "flowmeterdlg.h"
#include "platform/ui/wnd.h"

namespace tellan::test {
namespace {

// Watches for the active modal dialog; the first one seen is probed, then sent `message` with
// `wParam` as a user's click would.
class ModalCloser
{
public:
    // Create it before the call that opens the dialog: that call does not return until the dialog
    // ends, and the timer does its work from inside the modal event loop.
    ModalCloser(UINT message, WPARAM wParam, std::function<void(CDialog&)> probe = {})
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, message, wParam, probe = std::move(probe)] {
            auto* d = dynamic_cast<CDialog*>(ui::WindowFromHandle(ui::HandleFromWidget(QApplication::activeModalWidget())));
            // A nonzero `shown` also serves as the latch: later ticks return here, so one closer
            // handles one dialog and a second dialog needs a new closer.
            if (!d || !d->IsWindowVisible() || shown) return;
            // Set before the probe runs, so a tick arriving while the probe is busy can't start it
            // again.
            shown = d->templateId();
            if (probe) probe(*d);
            // Posted rather than sent, so the timer's handler returns before the dialog acts on
            // it. A failed ASSERT inside the probe leaves only the probe, so the message still
            // goes out and the test doesn't hang.
            d->PostMessage(message, wParam, 0);
        });
        m_timer.start(20);
    }
    UINT shown = 0;

private:
    QTimer m_timer;
};

class FlowmeterDialog : public CalibFixture
{
};

TEST_F(FlowmeterDialog, ShowsSixEmptyCentredColumnsAndSendsNothingToTheDevice)
{
    COrvikPFT device;
    ASSERT_TRUE(device.OpenCommunicationPort(nullptr, 3));
    m_sim.clearCommands();

    struct Column { int width; const char* header; };
    const Column expected[] = {
        {60, "Stroke"}, {58, "Volume (L)"}, {60, "Insp. flow (L/s)"},
        {60, "Exp. flow (L/s)"}, {58, "Volume (L)"}, {60, "Error (%)"},
    };
    std::vector<std::string> atShow;
    // The probe holds references to `device`, `expected` and `atShow`, which are declared earlier
    // and so outlive the closer.
    ModalCloser closer(WM_COMMAND, IDOK, [&](CDialog& d) {
        atShow = kinds();
        EXPECT_EQ(d.GetWindowText(), L"Flowmeter Calibration");
        auto* dlg = dynamic_cast<CFlowmetercalib*>(&d);
        ASSERT_NE(dlg, nullptr);
        CComboList& table = dlg->m_table;
        EXPECT_EQ(table.GetListStyles(), 3u);
        EXPECT_EQ(table.GetItemCount(), 0);
        ASSERT_EQ(table.GetColumnCount(), int(std::size(expected)));
        // The header's text and alignment are read from the Qt widget behind the list, as the user
        // sees them.
        auto* widget = qobject_cast<QTableWidget*>(ui::WidgetFromHandle(table.m_hWnd));
        ASSERT_NE(widget, nullptr);
        for (int c = 0; c < table.GetColumnCount(); ++c) {
            SCOPED_TRACE(c);
            EXPECT_EQ(table.GetColumnWidth(c), expected[c].width);
            EXPECT_EQ(table.GetCellKind(c), CL_KIND_TEXT);
            const QTableWidgetItem* header = widget->horizontalHeaderItem(c);
            ASSERT_NE(header, nullptr);
            EXPECT_EQ(header->text().toStdString(), expected[c].header);
            // The mask removes the vertical flags, leaving just the horizontal alignment to
            // compare.
            EXPECT_EQ(Qt::Alignment(header->textAlignment()) & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        }
        EXPECT_TRUE(device.IsPortOpen());
    });

    EXPECT_TRUE(device.ExecFlowmeterCalibration(7));   // the number plays no part
    EXPECT_EQ(closer.shown, CFlowmetercalib::IDD);
    // Test 4 started before the dialog showed; the dialog itself sent nothing.
    EXPECT_EQ(atShow, (std::vector<std::string>{"StartTest", "ModeChange"}));
    // Compared again after the call has returned, so dismissing the dialog and closing the port
    // must not add a command either.
    EXPECT_EQ(kinds(), atShow);
    ASSERT_FALSE(m_sim.commands().empty());
    EXPECT_EQ(m_sim.commands().front().code, 4);
    EXPECT_FALSE(device.IsPortOpen());
}

TEST_F(FlowmeterDialog, OkCancelAndTheCloseBoxEachEndTheCalibrationAndCloseThePort)
{
    struct Dismissal { const char* name; UINT message; WPARAM wParam; };
    const Dismissal dismissals[] = {
        {"OK", WM_COMMAND, IDOK}, {"Cancel", WM_COMMAND, IDCANCEL}, {"close box", WM_CLOSE, 0}};
    // One device serves all three passes, so each pass after the first also shows that the port
    // can be opened again after a calibration.
    COrvikPFT device;
    for (const Dismissal& how : dismissals) {
        SCOPED_TRACE(how.name);
        ASSERT_TRUE(device.OpenCommunicationPort(nullptr, 3));
        m_sim.clearCommands();
        ModalCloser closer(how.message, how.wParam);
        // Cancel and the close box count as success too: the result tells that the calibration
        // ran, not which button ended it.
        EXPECT_TRUE(device.ExecFlowmeterCalibration(0));
        EXPECT_EQ(closer.shown, CFlowmetercalib::IDD);
        EXPECT_FALSE(device.IsPortOpen());
        // Test 4 is still the running one on the simulator after the dialog has gone, so no
        // dismissal stops it.
        EXPECT_EQ(m_sim.runningTest(), std::optional<std::uint16_t>(4));
    }
}

TEST_F(FlowmeterDialog, NoDialogWhenTheDeviceDoesNotStartTheTest)
{
    // Expected to find nothing. Should a dialog appear in either half, it is cancelled instead of
    // blocking the run, and `shown` becomes nonzero and fails the check below.
    ModalCloser closer(WM_COMMAND, IDCANCEL);
    {
        COrvikPFT device;   // no port
        EXPECT_FALSE(device.ExecFlowmeterCalibration(0));
        EXPECT_TRUE(m_sim.commands().empty());
    }
    COrvikPFT device;
    ASSERT_TRUE(device.OpenCommunicationPort(nullptr, 3));
    devsim::Faults f;
    f.noAnswer = true;
    m_sim.setFaults(f);
    EXPECT_FALSE(device.ExecFlowmeterCalibration(0));
    m_sim.clearFaults();
    EXPECT_EQ(closer.shown, 0u);
    EXPECT_TRUE(device.IsPortOpen());   // still the caller's to close
    device.ClosePort();
}

} // namespace
} // namespace tellan::test
