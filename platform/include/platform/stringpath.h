// Paths in the program directory.
#pragma once

#include "platform/wintypes.h"

// The directory that holds the program's profile files: the executable's directory, unless
// TELLAN_PROGRAM_DIR (environment) or SetProgramDir (command line) say otherwise.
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
    static void SetProgramDir(const std::wstring& dir);

private:
    CString m_dir;
};

PLATFORM_CORE_EXPORT bool FileExist(const wchar_t* path);

// UTF-8 <-> wide conversions for file names and the system's own text.
PLATFORM_CORE_EXPORT std::string ToUtf8(const std::wstring& w);
PLATFORM_CORE_EXPORT std::wstring FromUtf8(const std::string& s);
