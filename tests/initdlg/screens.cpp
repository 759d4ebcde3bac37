// Screenshots of the password and initialization dialogs from real windows, for the docs:
//     xvfb-run -a build/default/bin/initdlg_screens --out docs/screenshots
// A scripted tour chooses a model as a technician would and takes each shot from the screen.
#include <CLI/CLI.hpp>
#include <QApplication>
#include <string>

#include "initdlg/init_dialogs.h"
#include "platform/ui/automation.h"

namespace {

// With something typed, so that the shot shows it hidden.
class ShotPassword : public CDlgPassword
{
public:
    ShotPassword() : CDlgPassword(nullptr, tellan::tsi::ServicePassword::Default()) {}
    BOOL OnInitDialog() override
    {
        CDlgPassword::OnInitDialog();
        SetDlgItemText(kIdPassword, L"service");
        return TRUE;
    }
};

} // namespace

int main(int argc, char** argv)
{
    CLI::App cli("Screenshots of the device manager's password and initialization dialogs");
    std::string out = "docs/screenshots";
    cli.add_option("--out", out, "Directory of password.png and initialization.png");
    cli.set_version_flag("--version", TELLAN_VERSION);
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return cli.exit(e) == 0 ? 0 : 2;   // --help and --version: 0; a bad option: 2
    }

    QApplication app(argc, argv);
    const std::string tour =
        "wait-dialog 133\n"
        "shot \"" + out + "/password.png\"\n"
        "click 2\n"
        "wait-dialog 132\n"
        "select 1068 \"P20420-02-10 Orvik PFT\"\n"
        "shot \"" + out + "/initialization.png\"\n"
        "click 2\n";
    if (!tellan::ui::StartTourText(tour, "screens")) return 1;

    ShotPassword password;
    password.DoModal();
    tellan::tsi::SystemInfo system{};
    tellan::tsi::MachineInfo machine{};
    CDlgInitialization initialization(&system, &machine);
    initialization.DoModal();
    return 0;
}
