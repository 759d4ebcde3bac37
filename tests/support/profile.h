// A private profile environment: what a test program needs so that no profile file of the build
// tree or of the user is read or written.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tellan::test {

// The source tree's resources/: the shipped profile files and lang/.
std::filesystem::path sourceResources();

// In a temporary directory: the program directory (TELLAN_PROGRAM_DIR), its lang/ with the
// source tree's language files (TELLAN_LANG_DIR, language English) and a system profile file
// (TELLAN_SYSTEM_INI, not made).  For one test or a whole program; the environment it replaced
// comes back when it goes.
class PrivateProfile
{
public:
    // shipped: profile files of the source tree (e.g. "Default.bld") copied into the program
    // directory.
    explicit PrivateProfile(std::initializer_list<const char*> shipped = {});

    const Dir& program() const { return m_program; }
    std::filesystem::path systemIni() const { return m_root.path() / "system.ini"; }
    std::filesystem::path langDir() const { return m_program.path() / "lang"; }

private:
    TempDir m_root;
    Dir m_program;
    ScopedEnv m_programDir;
    ScopedEnv m_systemIni;
    ScopedEnv m_langDir;
    ScopedEnv m_lang;
};

} // namespace tellan::test
