// A Qt application for the dialog tests and a way to act inside a modal dialog's loop.
#pragma once

#include <QApplication>
#include <QTimer>
#include <functional>

#include "platform/ui/dialog.h"

namespace tellan::test {

inline QApplication& app()
{
    static int argc = 1;
    static char name[] = "test_ui";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

// Runs the dialog modally and calls `act` once its window is shown (inside the modal loop).
inline INT_PTR runModal(CDialog& dialog, std::function<void(CDialog&)> act)
{
    app();
    auto* timer = new QTimer;
    timer->setInterval(5);
    bool done = false;
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
        if (done || !dialog.m_hWnd || !dialog.IsWindowVisible()) return;
        done = true;
        timer->stop();
        act(dialog);
    });
    timer->start();
    const INT_PTR result = dialog.DoModal();
    delete timer;
    return result;
}

} // namespace tellan::test
