// Renders every registered page: gallery [output folder] (default: ./gallery).
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "gallery.h"

std::vector<gallery::Page>& gallery::pages()
{
    static std::vector<Page> all;
    return all;
}

int main(int argc, char** argv)
{
    // The gallery only renders into files: it needs no display.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    const std::string out = argc > 1 ? argv[1] : "gallery";
    std::filesystem::create_directories(out);
    auto& all = gallery::pages();
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    int failed = 0;
    for (const auto& page : all) {
        const bool ok = page.render(out);
        std::printf("%-32s %s\n", page.name.c_str(), ok ? "ok" : "FAILED");
        failed += ok ? 0 : 1;
    }
    std::printf("%zu pages in %s\n", all.size(), out.c_str());
    return failed ? 1 : 0;
}
