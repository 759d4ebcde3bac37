// A program directory of its own for every test, seeded with the shipped profile files, and
// the English language resources loaded, so that messages read as a user would see them.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "brevan_strings.h"
#include "platform/ini.h"
#include "platform/multires.h"
#include "platform/stringpath.h"
#include "test_support.h"

namespace tellan::test {

inline const std::filesystem::path kResources = TELLAN_SOURCE_RESOURCES;

// Sets an environment variable for a scope.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (m_old) ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else ::unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

class CoreFixture : public ::testing::Test
{
protected:
    CoreFixture()
        : m_programDir("TELLAN_PROGRAM_DIR", m_dir.path().string()),
          m_langDir("TELLAN_LANG_DIR", (kResources / "lang").string()), m_lang("TELLAN_LANG", "en")
    {
        for (const char* name : {"Default.bld", "Device.bld", "Signals.ini"})
            std::filesystem::copy_file(kResources / name, m_dir.path() / name);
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
        std::filesystem::copy_file(kResources / "Default.bld", path("CalibPFT.ini"),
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

    TempDir m_dir;

private:
    ScopedEnv m_programDir;
    ScopedEnv m_langDir;
    ScopedEnv m_lang;
};

} // namespace tellan::test
