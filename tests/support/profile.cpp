/*
 * Gives a test its own program directory with copies of the shipped language files and points the
 * TELLAN_ variables at it, with English as the language.
 */
#include "support/profile.h"

namespace fs = std::filesystem;

namespace tellan::test {
namespace {

// Makes the program directory and its lang/ before the variables name them.
fs::path makeProgramDir(const fs::path& root)
{
    const fs::path program = root / "program";
    fs::create_directories(program / "lang");
    for (const auto& entry : fs::directory_iterator(sourceResources() / "lang"))
        if (entry.path().extension() == ".ini") fs::copy_file(entry.path(), program / "lang" / entry.path().filename());
    return program;
}

} // namespace

fs::path sourceResources()
{
    return TELLAN_SOURCE_RESOURCES;
}

PrivateProfile::PrivateProfile(std::initializer_list<const char*> shipped)
    : m_program(makeProgramDir(m_root.path())), m_programDir("TELLAN_PROGRAM_DIR", m_program.path().string()),
      m_systemIni("TELLAN_SYSTEM_INI", systemIni().string()), m_langDir("TELLAN_LANG_DIR", langDir().string()),
      m_lang("TELLAN_LANG", "en")
{
    // The directory exists by now, as m_program was built from makeProgramDir(). A name that is
    // not among the resources makes copy_file() throw.
    for (const char* name : shipped) fs::copy_file(sourceResources() / name, m_program.path() / name);
}

} // namespace tellan::test
