// The multi-language resource facility: compiled-in string tables per module, language files
// with messages and captions, and the scoped switch of the current resource source.
#pragma once

#include <cstddef>
#include <map>
#include <vector>

#include "platform/wintypes.h"

struct StringEntry
{
    UINT id;
    const wchar_t* text;
};

// One module's resources.  Each deliverable defines one (see TELLAN_DEFINE_STRING_TABLE) and
// passes its address wherever the system passes a module instance.
struct ResModule
{
    const char* name;           // "Test", "Brevan", "Graph"
    const StringEntry* strings; // sorted by id
    std::size_t count;
    const wchar_t* profile;     // file name of the module's default profile file, in the program
                                // directory; nullptr: "<program file name>.ini"
};

// Defines `HINSTANCE fn()` returning a module built from a sorted StringEntry array.
#define TELLAN_DEFINE_STRING_TABLE(fn, modname, table, profile)                                  \
    HINSTANCE fn()                                                                               \
    {                                                                                            \
        static const ResModule module{modname, table, sizeof(table) / sizeof(table[0]), profile}; \
        return &module;                                                                          \
    }

// Looks id up in one module's table; nullptr when the module lacks it.
PLATFORM_CORE_EXPORT const wchar_t* FindResString(HINSTANCE module, UINT id);

// Resource source kinds of CMultiResHelper.
enum : int
{
    RES_PROGRAM_DEFAULTS = 0, // the program's own table and its default profile file
    RES_LANGUAGE = 2,         // language messages and dialog captions
    RES_MODULE = 3,           // the given module's own string table
};

// Makes one resource source current for its lifetime (per thread), restoring the previous one.
class PLATFORM_CORE_EXPORT CMultiResHelper
{
public:
    CMultiResHelper(int kind, HINSTANCE instance = nullptr, bool unused = false);
    ~CMultiResHelper();
    CMultiResHelper(const CMultiResHelper&) = delete;
    CMultiResHelper& operator=(const CMultiResHelper&) = delete;

private:
    int m_prevKind;
    HINSTANCE m_prevInstance;
};

// Loads string `id` from the current resource source: the program's table (kind 0), the
// language messages (kind 2) or the given module's table (kind 3).  Missing: false, empty text.
PLATFORM_CORE_EXPORT bool LoadResString(UINT id, CString& out);
PLATFORM_CORE_EXPORT int CurrentResKind();
PLATFORM_CORE_EXPORT HINSTANCE CurrentResModule();

// The process-wide facility.
class PLATFORM_CORE_EXPORT CMultiRes
{
public:
    // Loads the language resources for a program (SetLanguage) or a library (SetDLSLanguage):
    // the language file of the chosen language, "<lang dir>/<code>.ini".  The chosen language is
    // TELLAN_LANG, else the locale's (LC_ALL, LC_MESSAGES, LANG), else English; a locale whose
    // file is missing falls back to English.  False when no language file can be read.
    bool SetLanguage(HINSTANCE program, int a, int b);
    // The language SetLanguage looks for first: TELLAN_LANG, else the locale's; empty for none.
    static CString PreferredLanguage();
    bool SetDLSLanguage(HINSTANCE library, int a, int b);
    // Lets the user pick one of the available languages; false when none was picked.
    bool SelectLanguage(int a, HWND owner);

    bool IsLanguageSet() const;
    CString LanguageCode() const;
    // Why the last language file tried could not be loaded ("<dir>/xx.ini does not exist", "...
    // is empty", "... has no [Messages]"); empty after a load that worked.
    std::string LoadProblem() const;
    // Language message or caption `id`; empty text and a diagnostic when it is missing.
    CString GetMessage(UINT id) const;
    // Translations of a dialog template's literal texts (caption and controls), from section
    // "Dialog <template id>" of the language file: each key is a text as the template has it,
    // its value the text to show.  Empty when the language has none for that template.
    std::map<CString, CString> DialogTexts(UINT templateId) const;
    // A text the code shows (a message box's text, the format it is filled from, a button): its
    // translation from section "Texts" of the language file, else the text itself.  Keys are the
    // English texts as the code has them and values their translations, both written with the
    // escapes \n (line break), \t (tab) and \\ (backslash).  A translation whose conversions
    // ("%d", "%s", ...) differ from the English text's is not used, so that filling it in cannot
    // read the wrong arguments.
    CString Text(const CString& english) const;
    // A text as a line of section "Texts" writes it, and back.
    static CString EscapeText(const CString& text);
    static CString UnescapeText(const CString& written);
    // The conversions of a format text in order ("%d", "%-5.2f"); "%%" is none, and a '%' that
    // starts no conversion counts as "%?" so that it must be kept too.
    static std::vector<CString> Conversions(const CString& text);
    // Codes of the language files present, sorted.
    CStringArray AvailableLanguages() const;

    // The program's own module: the source of kind 0.
    void SetProgramModule(HINSTANCE program);
    HINSTANCE ProgramModule() const;

    // Where language files are looked for: TELLAN_LANG_DIR, else "<program dir>/lang".
    static CString LanguageDir();
    // The user interface installs the picker; headless, SelectLanguage picks the first
    // available language only when TELLAN_LANG_PICK names it.
    using Picker = CString (*)(const CStringArray& codes, HWND owner);
    void SetPicker(Picker picker);
    // Forgets the loaded language (tests).
    void Reset();

    static CMultiRes& Instance();

private:
    CMultiRes();
    bool Load(const CString& code);
};

PLATFORM_CORE_EXPORT CMultiRes& MultiRes();

// MultiRes().Text(english): what a call site uses for a text it formats before showing it, so
// that the language translates the format and the call site fills it in.
PLATFORM_CORE_EXPORT CString TranslateText(const wchar_t* english);

// Date and time texts for axis labels.
class PLATFORM_CORE_EXPORT CIntl
{
public:
    // v: a Julian day number, formatted as "dd/mm/yyyy".
    static CString FormatDate(CIntl& intl, long v);
    // seconds -> "h:mm:ss"; style 0 drops the seconds ("h:mm"), 1 or more keeps them.
    static CString FormatTime(CIntl& intl, long seconds, int style);
};
PLATFORM_CORE_EXPORT CIntl& Intl();
