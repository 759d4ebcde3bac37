// Screenshots of the system information dialog's two pages, from real windows, against the
// simulated device:  xvfb-run -a build/default/bin/tsi_screenshots docs/screenshots
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>
#include <QApplication>

#include "devsim/simulator.h"
#include "platform/ui/app.h"
#include "platform/ui/automation.h"
#include "tsidlg/tsi_dlg.h"

int main(int argc, char** argv)
{
    CLI::App cli("Screenshots of the system information dialog's pages (tsi-device-info.png, tsi-statistics.png)");
    std::string dir;
    cli.add_option("directory", dir, "where the PNG files go")->required();
    // Returns from main on a bad command line or on --help, before a QApplication exists, so
    // neither needs a display.
    CLI11_PARSE(cli, argc, argv);

    QApplication app(argc, argv);
    tellan::ui::InstallServices();
    tellan::devsim::Simulator sim;
    if (!sim.start()) return 1;
    // The simulator must have started by now, because its slave path is what the name COM3 leads
    // to.
    tellan::devsim::ScopedPort com3("COM3", sim.slavePath());
    const std::string tour = "wait-dialog 130\n"
                             "shot " + dir + "/tsi-device-info.png\n"
                             "key Alt+S\n"
                             "shot " + dir + "/tsi-statistics.png\n"
                             "click 1\n";
    // Started before the dialog, because RunSystemInformation blocks until it closes. The tour's
    // last step, the click on control 1 (IDOK), is what closes it.
    if (!tellan::ui::StartTourText(tour, "screenshots")) return 1;
    return RunSystemInformation(3, nullptr) == IDOK ? 0 : 1;
}
