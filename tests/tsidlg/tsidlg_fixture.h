// What the system information dialog tests share: the simulated device and the scripted message
// service of the session tests (tsi_fixture.h), records set on the device field by field, and a
// way to act inside the dialog's modal loop.
#pragma once

#include <functional>
#include <string_view>

#include <QTimer>

#include "platform/ui/dialog.h"
#include "support/gui.h"
#include "tsi_fixture.h"
#include "tsidlg/child_pages.h"
#include "tsidlg/tsi_dlg.h"

namespace tellan::test {

// Runs the dialog modally and calls act once its window is shown.  A dialog that act leaves
// open is ended with kLeftOpen, so that a failed check cannot hang the test.
inline constexpr int kLeftOpen = 99;
inline INT_PTR runModal(CDialog& dialog, std::function<void(CDialog&)> act)
{
    QTimer timer;
    timer.setInterval(5);
    bool done = false;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (done || !dialog.m_hWnd || !dialog.IsWindowVisible()) return;
        done = true;
        timer.stop();
        act(dialog);
        if (!dialog.ended()) dialog.EndDialog(kLeftOpen);
    });
    timer.start();
    return dialog.DoModal();
}

// A field of a record, by its name in the shared layout, in the device's byte order.
template <std::size_t N>
void setField(std::array<std::uint8_t, N>& record, std::string_view name, std::int64_t value)
{
    const std::span<const records::Field> fields =
        N == records::kSystemInfoSize ? std::span<const records::Field>(records::kSystemInfoFields)
                                      : std::span<const records::Field>(records::kMachineInfoFields);
    const records::Field* f = records::findField(fields, name);
    ASSERT_NE(f, nullptr) << name;
    records::writeNumber(record, *f, value, records::Order::Device);
}

class TsiDialog : public SimFixture
{
protected:
    // The dialog on a port, with the fixed clock.
    std::unique_ptr<CTsiDlg> dialog(int port = 3, tsi::CTsiSession::PortFactory factory = {})
    {
        return std::make_unique<CTsiDlg>(port, nullptr, tsi::FixedClock(kFixedTime), std::move(factory));
    }

    static CString text(CWnd* window, int id)
    {
        CString t;
        if (window) window->GetDlgItemText(id, t);
        return t;
    }
    static void click(CDialog& d, int id)
    {
        CButton b;
        b.SubclassHandle(d.GetDlgItemHandle(id));
        b.Click();
    }
};

} // namespace tellan::test
