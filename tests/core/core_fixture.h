// A private profile environment for every test, its program directory seeded with the shipped
// profile files, and the English language resources loaded, so that messages read as a user
// would see them.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "brevan_strings.h"
#include "platform/ini.h"
#include "platform/multires.h"
#include "platform/stringpath.h"
#include "support/profile.h"

namespace tellan::test {

class CoreFixture : public ::testing::Test
{
protected:
    CoreFixture() : m_dir(m_profile.program())
    {
        MultiRes().SetDLSLanguage(brevanResModule(), 1, 0);
    }

    std::filesystem::path path(const std::string& name) const { return m_dir.path() / name; }
    std::wstring file(const std::string& name) const { return m_dir.file(name); }
    bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }
    std::string read(const std::string& name) const { return m_dir.read(name); }
    void write(const std::string& name, const std::string& text) const { m_dir.write(name, text); }
    // CalibPFT.ini made from the shipped default set.
    void seedPrivate() const
    {
        std::filesystem::copy_file(sourceResources() / "Default.bld", path("CalibPFT.ini"),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // Removes one section from a file of the program directory.
    void eraseSection(const std::string& name, const wchar_t* section) const
    {
        std::string text = read(name), out;
        const std::string header = "[" + ToUtf8(section) + "]";
        bool skip = false;
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(pos, end - pos);
            if (!line.empty() && line[0] == '[') skip = line == header;
            if (!skip) out += line + "\n";
            pos = end + 1;
        }
        write(name, out);
    }

    PrivateProfile m_profile{"Default.bld", "Device.bld", "Signals.ini"};
    const Dir& m_dir; // the program directory
};

} // namespace tellan::test
