// Renders every registered page: graph_gallery [FOLDER] (default: ./gallery); --help says so.
#include <CLI/CLI.hpp>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "gallery.h"

std::vector<gallery::Page>& gallery::pages()
{
    // Built on the first call, so static Register objects in other units can add pages before
    // main, whatever order the units initialise in.
    static std::vector<Page> all;
    return all;
}

int main(int argc, char** argv)
{
    // The gallery only renders into files: it needs no display.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    CLI::App cli{"Renders every page of the charting engine's gallery into a folder."};
    std::string out = "gallery";
    cli.add_option("folder", out, "where the pages go")->capture_default_str();
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = cli.exit(e);
        // --help also arrives as an exception, with code 0; real usage errors give 2, distinct
        // from 1 for failed pages.
        return code == 0 ? 0 : 2;   // bad usage
    }
    // Reads QT_QPA_PLATFORM while constructing, so the variable must be set before this.
    QGuiApplication app(argc, argv);
    std::filesystem::create_directories(out);
    auto& all = gallery::pages();
    // Registration order across units is unspecified; sorting gives distinct names a repeatable
    // order.
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    int failed = 0;
    for (const auto& page : all) {
        // A false result is only counted, so later pages still render.
        const bool ok = page.render(out);
        std::printf("%-32s %s\n", page.name.c_str(), ok ? "ok" : "FAILED");
        failed += ok ? 0 : 1;
    }
    std::printf("%zu pages in %s\n", all.size(), out.c_str());
    return failed ? 1 : 0;
}
