// Pages of the engine's gallery.  Each unit registers its pages with a static GalleryPages
// object; the gallery program renders every page into the output folder.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace gallery {

struct Page
{
    std::string name;                                   // file stem: <name>.png / <name>.pdf
    std::function<bool(const std::string& outDir)> render; // writes its files; false on failure
};

std::vector<Page>& pages();

struct Register
{
    Register(std::string name, std::function<bool(const std::string&)> render)
    {
        pages().push_back({std::move(name), std::move(render)});
    }
};

} // namespace gallery
