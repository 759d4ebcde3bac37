// Paths in the program directory.
#pragma once

#include "platform/wintypes.h"

// The directory that holds the program's profile files: the executable's directory, unless
// TELLAN_PROGRAM_DIR (environment) or SetProgramDir (command line) say otherwise.  An installed
// program (its shipped files in <prefix>/share/tellan) and a copy that cannot write beside itself
// use $XDG_DATA_HOME/tellan (by default ~/.local/share/tellan), seeded from the shipped files.
class PLATFORM_CORE_EXPORT CStringPath
{
public:
    CStringPath();                                      // the program directory
    const CString& FromFile(const wchar_t* filePath);   // the file's directory
    const CString& SetCurrentDir();                     // chdir to it
    // out = directory + "/" + name (+ "." + ext); returns out.
    CString& BuildFileName(CString& out, const wchar_t* name, const wchar_t* ext = nullptr) const;
    const CString& GetDir() const { return m_dir; }

    static CString ProgramDir();
    // ProgramDir without a copy, for the per-sample paths: valid on the calling thread until
    // its next call.
    static const CString& ProgramDirRef();
    static void SetProgramDir(const std::wstring& dir);
    // Copies the shipped profile files (*.ini, *.bld) and language files (lang/*.ini) that dir
    // lacks; a file already in dir is never replaced.  False when a copy failed.
    static bool SeedDirectory(const std::wstring& shipped, const std::wstring& dir);

private:
    CString m_dir;
};

namespace tellan {
// Where the program directory of an executable in exeDir lies, and the directory of shipped files
// that seeds it (empty: nothing to seed).  This is what ProgramDir uses when neither
// SetProgramDir nor TELLAN_PROGRAM_DIR decides.
struct ProgramPlacement
{
    std::wstring dir;
    std::wstring seedFrom;
};
PLATFORM_CORE_EXPORT ProgramPlacement placeProgramDir(const std::wstring& exeDir);
} // namespace tellan

PLATFORM_CORE_EXPORT bool FileExist(const wchar_t* path);

// UTF-8 <-> wide conversions for file names and the system's own text.  A byte that is not part
// of valid UTF-8 becomes U+DC80..U+DCFF and converts back to itself, so that a name taken from
// the environment or the command line reaches the same file whatever its bytes.
PLATFORM_CORE_EXPORT std::string ToUtf8(const std::wstring& w);
PLATFORM_CORE_EXPORT std::wstring FromUtf8(const std::string& s);
