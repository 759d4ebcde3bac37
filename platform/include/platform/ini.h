// Profile files: sectioned key=value text files, read and written the way Windows profile
// files behave for the callers (case-insensitive names, defaults for anything missing).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/wintypes.h"

// One object per use, normally on the stack.  Reads are served from a process-wide parsed copy
// of the file that is re-read when the file's stamp (size, mtime, inode) changes, or while the
// file is so fresh that a change might not show in its stamp; while the kernel's change notices
// report nothing at all since the last check, the stamp need not even be asked for.  Every write replaces the file
// atomically, under a lock shared by every process, and keeps each line it does not change byte
// for byte (comments, lines not understood, line endings), the file's encoding and its
// byte-order mark.  Only regular files (directly or through symbolic links) of at most
// kMaxFileBytes are profile files: anything else, and a file that exists but cannot be read,
// reads as empty and is never written over.
class PLATFORM_CORE_EXPORT CIni
{
public:
    CIni();                                   // the running program's default profile file
    explicit CIni(const wchar_t* path);
    explicit CIni(const std::wstring& path);
    explicit CIni(std::wstring&& path);
    ~CIni();
    CIni(const CIni&) = delete;
    CIni& operator=(const CIni&) = delete;

    void UseSystemFile();                     // the system-wide profile file shared by all programs
    void ForceWriteDefaults(bool on = true);  // a read of a missing key also writes its default

    // Section and key either both as string-resource ids (current resource source) or both as text.
    int GetProfileIntW(UINT section, UINT key, int def);
    int GetProfileIntW(const wchar_t* section, const wchar_t* key, int def);
    long GetProfileLong(UINT section, UINT key, long def);
    CString GetProfileStringW(UINT section, UINT key, const wchar_t* def = L"");
    CString GetProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* def = L"");

    bool WriteProfileInt(UINT section, UINT key, int value);
    bool WriteProfileInt(const wchar_t* section, const wchar_t* key, int value);
    bool WriteProfileStringW(UINT section, UINT key, const wchar_t* value);
    bool WriteProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* value);

    // Key names of the section in file order; returns their count (0 for a missing section).
    int GetEntryNames(CStringArray& names, UINT section);
    int GetEntryNames(CStringArray& names, const wchar_t* section);
    // Section names in file order.
    int GetSectionNames(CStringArray& names);

    bool Erase();                             // the file becomes empty

    // Names the parsed copy that reads are served from now (after the usual check of the file):
    // it changes whenever the file is read afresh or written, so that a caller may keep what it
    // derived from the file for as long as the revision stays the same.
    unsigned long long Revision();

    const std::wstring& GetPath() const { return m_path; }

    // Where the default and the system profile files live.  The system file is TELLAN_SYSTEM_INI,
    // else $XDG_CONFIG_HOME/tellan/system.ini, else ~/.config/tellan/system.ini; without any of
    // them there is none (empty: reads give the defaults, writes fail).
    static std::wstring DefaultProfilePath();
    static std::wstring SystemProfilePath();

    // Benchmarks and tests only: serve every read by parsing the file afresh.
    static void SetCacheEnabled(bool on);
    // The last write error in the calling thread (errno), 0 after a successful write.  Besides
    // the system's own: ENOTSUP, not a regular file; EFBIG, larger than kMaxFileBytes; EILSEQ, a
    // value that the file's encoding cannot hold; EINVAL, a name that the file could not give
    // back; ENOENT for an object without a file (no system profile file).
    static int LastWriteError();
    // "does not exist", "is not a regular file", ... for a LastWriteError value.
    static std::string ErrorText(int err);
    // 0 when the path names a readable profile file, else why not (ENOENT, EACCES, EISDIR,
    // ENOTSUP, EFBIG, ...); FileProblem says it in words ("does not exist", "cannot be read
    // (Permission denied)", "is not a regular file", ...), empty for a usable file.
    static int FileError(const std::wstring& path);
    static std::string FileProblem(const std::wstring& path);

    static constexpr long kMaxFileBytes = 4L << 20; // ample for any profile file

    struct Doc; // parsed file; public only so that the implementation's helpers can name it

private:
    std::shared_ptr<const Doc> doc();
    template <class Change> bool mutate(Change&& change);
    // Views, so that a look-up by text allocates nothing.
    int getInt(std::wstring_view section, std::wstring_view key, long long def, long long lo, long long hi);
    CString getString(std::wstring_view section, std::wstring_view key, const wchar_t* def);
    bool writeString(std::wstring_view section, std::wstring_view key, const std::wstring& value);

    std::wstring m_path;
    std::string m_file;        // m_path as the system sees it
    bool m_forceDefaults = false;
    long long m_checkedNs = 0; // when this object last compared the cached copy with the file
    std::shared_ptr<const Doc> m_doc; // the copy last served, while the cache is unchanged
    unsigned long long m_generation = 0;
};
