/*
 * Supplies the program's strings, either from compiled-in tables searched by id or from a language
 * .ini file loaded at run time. A thread-local kind and module, set for a scope by
 * CMultiResHelper, decide which of the two LoadResString uses. The loaded language, program module
 * and picker are shared by the whole process in one LanguageState behind a mutex. SetLanguage or
 * SelectLanguage chooses a code and Load fills the tables; the lookups then return copies, so a
 * later Load cannot pull a string from under a caller. Date and time formatting stand apart from
 * this at the end.
 */
#include "platform/multires.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <mutex>
#include <unordered_map>

#include "platform/diag.h"
#include "platform/ini.h"
#include "platform/stringpath.h"

namespace fs = std::filesystem;

const wchar_t* FindResString(HINSTANCE module, UINT id)
{
    if (!module) return nullptr;
    const StringEntry* begin = module->strings;
    const StringEntry* end = begin + module->count;
    // Binary search: a module's entries must be sorted by ascending id, or ids that are present
    // may not be found.
    auto it = std::lower_bound(begin, end, id, [](const StringEntry& e, UINT v) { return e.id < v; });
    return (it != end && it->id == id) ? it->text : nullptr;
}

namespace {

struct Current
{
    int kind = RES_PROGRAM_DEFAULTS;
    HINSTANCE instance = nullptr;
};
// One per thread, so a resource scope opened on one thread does not change lookups on another.
thread_local Current t_current;

struct LanguageState
{
    // Not recursive: a method that holds it must not call another that locks it. SetLanguage, for
    // one, takes no lock itself, since IsLanguageSet and Load each do.
    mutable std::mutex mutex;
    CString code;                           // empty: no language loaded
    std::string problem;                    // why the last load failed
    std::unordered_map<UINT, CString> messages;
    std::unordered_map<UINT, std::map<CString, CString>> dialogTexts;
    std::map<CString, CString> texts;       // [Texts], unescaped: English -> translation
    HINSTANCE program = nullptr;
    CMultiRes::Picker picker = nullptr;
};

LanguageState& state()
{
    static LanguageState s;
    return s;
}

// "it_IT.UTF-8" -> "it"; "C" and "POSIX" mean no preference.
CString localeLanguage()
{
    // The first variable that is set and not empty decides, even when it states no preference:
    // LC_ALL=C hides LANG=it_IT.UTF-8 and the result is empty.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (!v || !*v) continue;
        std::string s(v);
        if (s == "C" || s == "POSIX" || s.rfind("C.", 0) == 0) return L"";
        return FromUtf8(s.substr(0, s.find_first_of("_.@")));
    }
    return L"";
}

} // namespace

// Saves the thread's current kind and module for the destructor to restore. Scopes may nest, but
// must end in reverse order and on the thread that opened them.
CMultiResHelper::CMultiResHelper(int kind, HINSTANCE instance, bool)
    : m_prevKind(t_current.kind), m_prevInstance(t_current.instance)
{
    t_current.kind = kind;
    t_current.instance = instance;
}

CMultiResHelper::~CMultiResHelper()
{
    t_current.kind = m_prevKind;
    t_current.instance = m_prevInstance;
}

int CurrentResKind()
{
    return t_current.kind;
}

HINSTANCE CurrentResModule()
{
    // Any other kind, or a RES_MODULE scope with a null instance, falls back to the program's
    // module, which is itself null until SetProgramModule is called.
    if (t_current.kind == RES_MODULE && t_current.instance) return t_current.instance;
    return MultiRes().ProgramModule();
}

bool LoadResString(UINT id, CString& out)
{
    // The two sources differ on empty strings: an empty language message returns false, while an
    // empty table entry counts as found.
    if (t_current.kind == RES_LANGUAGE) {
        out = MultiRes().GetMessage(id);
        return !out.empty();
    }
    const wchar_t* s = FindResString(CurrentResModule(), id);
    out = s ? s : L"";
    return s != nullptr;
}

CMultiRes::CMultiRes() = default;

CMultiRes& CMultiRes::Instance()
{
    static CMultiRes instance;
    return instance;
}

CMultiRes& MultiRes()
{
    return CMultiRes::Instance();
}

CString CMultiRes::LanguageDir()
{
    if (const char* env = std::getenv("TELLAN_LANG_DIR"); env && *env) return FromUtf8(env);
    CString dir = CStringPath::ProgramDir();
    return dir + L"/lang";
}

// Parses into local tables and swaps them in only at the end, so a file that is refused leaves the
// previous language in use and changes only the problem text.
bool CMultiRes::Load(const CString& code)
{
    const CString path = LanguageDir() + L"/" + code + L".ini";
    auto& s = state();
    // Takes the mutex itself, so it may be called only before the lock at the end of Load.
    auto fail = [&](const std::string& why) {
        std::lock_guard lock(s.mutex);
        s.problem = ToUtf8(path) + " " + why;
        return false;
    };
    if (std::string problem = CIni::FileProblem(path); !problem.empty()) return fail(problem);
    CIni ini(path);
    CStringArray keys;
    ini.GetEntryNames(keys, L"Messages");
    std::unordered_map<UINT, CString> messages;
    for (const auto& key : keys) {
        wchar_t* end = nullptr;
        const unsigned long id = std::wcstoul(key.c_str(), &end, 10);
        // The whole key must be a number above zero: "12a" and "0" are skipped. "7" and "07" are
        // the same id, and the one read later wins.
        if (end && *end == 0 && id > 0) messages[UINT(id)] = ini.GetProfileStringW(L"Messages", key.c_str());
    }
    if (messages.empty()) {
        std::error_code ec;
        return fail(fs::file_size(fs::path(ToUtf8(path)), ec) == 0 && !ec ? "is empty"
                                                                          : "has no numbered entries in [Messages]");
    }
    // Templates keep their texts literal; a language other than theirs translates them here.
    std::unordered_map<UINT, std::map<CString, CString>> dialogTexts;
    CStringArray sections;
    ini.GetSectionNames(sections);
    for (const auto& section : sections) {
        // Seven is the length of "Dialog ", matched in any letter case; a name no longer than that
        // has no id. "dialog 120" yields 120, while "Dialog 120x" is dropped by the check on end
        // below.
        if (section.size() <= 7 || wcsncasecmp(section.c_str(), L"Dialog ", 7) != 0) continue;
        wchar_t* end = nullptr;
        const unsigned long id = std::wcstoul(section.c_str() + 7, &end, 10);
        if (!end || *end || id == 0) continue;
        ini.GetEntryNames(keys, section.c_str());
        auto& texts = dialogTexts[UINT(id)];
        for (const auto& key : keys) texts[key] = ini.GetProfileStringW(section.c_str(), key.c_str());
    }
    // The code's own texts; a translation that would fill in other arguments than the English
    // format is dropped (the English text shows) and said once.
    std::map<CString, CString> texts;
    ini.GetEntryNames(keys, L"Texts");
    for (const auto& key : keys) {
        // Keys are written escaped because an .ini key cannot span lines; lookups use the real
        // text, so both sides are unescaped here.
        const CString english = UnescapeText(key);
        const CString translated = UnescapeText(ini.GetProfileStringW(L"Texts", key.c_str()));
        if (translated.empty()) continue;
        if (Conversions(english) != Conversions(translated)) {
            warnOnce(ToUtf8(path) + ": [Texts] " + ToUtf8(key) +
                     ": not used, its conversions differ from the English text's");
            continue;
        }
        // emplace keeps the first of two keys that unescape to the same English text.
        texts.emplace(english, translated);
    }
    // All tables change under one lock, so a single lookup sees the old language or the new one.
    // Two lookups in a row may still fall on either side of a switch.
    std::lock_guard lock(s.mutex);
    s.code = code;
    s.messages = std::move(messages);
    s.dialogTexts = std::move(dialogTexts);
    s.texts = std::move(texts);
    s.problem.clear();
    return true;
}

CString CMultiRes::PreferredLanguage()
{
    if (const char* env = std::getenv("TELLAN_LANG"); env && *env) return FromUtf8(env);
    return localeLanguage();
}

// The first language loaded stays: later calls only update the program module and return true.
// With LANG=xx_YY and no usable xx.ini it falls back to "en"; with TELLAN_LANG=xx it returns false
// instead.
bool CMultiRes::SetLanguage(HINSTANCE program, int, int)
{
    if (program) SetProgramModule(program);
    if (IsLanguageSet()) return true;
    const CString wanted = PreferredLanguage();
    if (!wanted.empty() && Load(wanted)) return true;
    // An explicit TELLAN_LANG is a choice, not a preference: no silent fallback.
    if (std::getenv("TELLAN_LANG") && *std::getenv("TELLAN_LANG")) return false;
    return Load(L"en");
}

bool CMultiRes::SetDLSLanguage(HINSTANCE, int a, int b)
{
    // Libraries share the process's language; load it if the program has not.
    return SetLanguage(nullptr, a, b);
}

bool CMultiRes::SelectLanguage(int, HWND owner)
{
    const CStringArray codes = AvailableLanguages();
    if (codes.empty()) return false;
    Picker picker;
    {
        // The picker is copied out and called without the lock, because it may ask for texts while
        // it runs and those lookups take the same mutex.
        std::lock_guard lock(state().mutex);
        picker = state().picker;
    }
    CString picked;
    if (picker) picked = picker(codes, owner);
    else if (const char* env = std::getenv("TELLAN_LANG_PICK"); env && *env) picked = FromUtf8(env);
    // An empty choice means cancelled. A code not in the list is refused before Load, so the
    // current language and problem text stay untouched.
    if (picked.empty() || std::find(codes.begin(), codes.end(), picked) == codes.end()) return false;
    return Load(picked);
}

bool CMultiRes::IsLanguageSet() const
{
    std::lock_guard lock(state().mutex);
    return !state().code.empty();
}

CString CMultiRes::LanguageCode() const
{
    std::lock_guard lock(state().mutex);
    return state().code;
}

std::string CMultiRes::LoadProblem() const
{
    std::lock_guard lock(state().mutex);
    return state().problem;
}

CString CMultiRes::GetMessage(UINT id) const
{
    {
        std::lock_guard lock(state().mutex);
        auto it = state().messages.find(id);
        if (it != state().messages.end()) return it->second;
    }
    // The lock has ended with the block above, so whatever the report calls may use this class
    // again.
    const std::string subject = "language message " + std::to_string(id) + " missing";
    criticalAssert(subject.c_str(), "multires", __LINE__);
    return L"";
}

std::map<CString, CString> CMultiRes::DialogTexts(UINT templateId) const
{
    std::lock_guard lock(state().mutex);
    auto it = state().dialogTexts.find(templateId);
    return it != state().dialogTexts.end() ? it->second : std::map<CString, CString>{};
}

CString CMultiRes::Text(const CString& english) const
{
    std::lock_guard lock(state().mutex);
    auto it = state().texts.find(english);
    // An untranslated text comes back as it was passed in, so callers need no check of their own.
    return it != state().texts.end() ? it->second : english;
}

CString TranslateText(const wchar_t* english)
{
    return MultiRes().Text(english ? english : L"");
}

CString CMultiRes::EscapeText(const CString& text)
{
    CString out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        switch (c) {
        case L'\\': out += L"\\\\"; break;
        case L'\n': out += L"\\n"; break;
        case L'\t': out += L"\\t"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

// Undoes EscapeText. An escaped backslash is consumed as a pair, so backslash, backslash, n gives
// a backslash and an n, not a newline. A lone backslash at the end is kept.
CString CMultiRes::UnescapeText(const CString& written)
{
    CString out;
    out.reserve(written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        const wchar_t c = written[i];
        if (c != L'\\' || i + 1 == written.size()) {
            out.push_back(c);
            continue;
        }
        switch (written[++i]) {
        case L'n': out.push_back(L'\n'); break;
        case L't': out.push_back(L'\t'); break;
        case L'\\': out.push_back(L'\\'); break;
        default: out.push_back(L'\\'); out.push_back(written[i]); break; // not an escape: kept as written
        }
    }
    return out;
}

// Lists the printf conversions in order, each with its flags, width, precision and length. "%-5d
// of %s" gives "%-5d" and "%s"; "%%" adds nothing. Load compares whole lists, so a translation
// that reorders them or only changes a width is dropped too.
std::vector<CString> CMultiRes::Conversions(const CString& text)
{
    std::vector<CString> out;
    auto any = [&](std::size_t& i, const wchar_t* set) {
        while (i < text.size() && text[i] && std::wcschr(set, text[i])) ++i;
    };
    for (std::size_t i = text.find(L'%'); i != CString::npos; i = text.find(L'%', i)) {
        const std::size_t start = i++;
        if (i < text.size() && text[i] == L'%') {
            ++i;
            continue;
        }
        any(i, L"-+ #0");
        if (i < text.size() && text[i] == L'*') ++i;
        else any(i, L"0123456789");
        if (i < text.size() && text[i] == L'.') {
            ++i;
            if (i < text.size() && text[i] == L'*') ++i;
            else any(i, L"0123456789");
        }
        // "hh" and "ll" stand before "h" and "l"; otherwise only one letter would be taken and the
        // second would be read as the conversion.
        for (const wchar_t* length : {L"hh", L"h", L"ll", L"l", L"L", L"j", L"z", L"t"}) {
            if (text.compare(i, std::wcslen(length), length) == 0) {
                i += std::wcslen(length);
                break;
            }
        }
        // The test for a null character is needed because wcschr also finds the terminator of its
        // set.
        if (i < text.size() && text[i] && std::wcschr(L"diouxXeEfFgGaAcsSpn", text[i])) {
            ++i;
            out.push_back(text.substr(start, i - start));
        } else {
            // An incomplete conversion, such as the end of "50%", is listed as a marker so that it
            // still counts in the comparison. Scanning resumes just after its percent sign.
            out.push_back(L"%?");
            i = start + 1;
        }
    }
    return out;
}

CStringArray CMultiRes::AvailableLanguages() const
{
    CStringArray codes;
    std::error_code ec;
    // With the error code passed in, a missing directory gives an empty list instead of an
    // exception. Names are listed without being parsed, so Load may still refuse one.
    for (const auto& entry : fs::directory_iterator(fs::path(ToUtf8(LanguageDir())), ec))
        if (entry.path().extension() == ".ini") codes.push_back(FromUtf8(entry.path().stem().native()));
    std::sort(codes.begin(), codes.end());
    return codes;
}

void CMultiRes::SetProgramModule(HINSTANCE program)
{
    std::lock_guard lock(state().mutex);
    state().program = program;
}

HINSTANCE CMultiRes::ProgramModule() const
{
    std::lock_guard lock(state().mutex);
    return state().program;
}

void CMultiRes::SetPicker(Picker picker)
{
    std::lock_guard lock(state().mutex);
    state().picker = picker;
}

// Unloads the language so that SetLanguage will choose again; the program module, picker and last
// problem text are kept.
void CMultiRes::Reset()
{
    std::lock_guard lock(state().mutex);
    state().code.clear();
    state().messages.clear();
    state().dialogTexts.clear();
    state().texts.clear();
}

namespace {
// Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
void civilFromDays(long long z, int& y, unsigned& m, unsigned& d)
{
    // Shifts the count to start at 1 March of year 0, which puts the leap day last in each counted
    // year. Day 0 becomes 719468: era 4, doe 135080, yoe 369, doy 306, mp 10, hence 1 January, and
    // the year 1969 is raised to 1970 because the month is at most 2.
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long yy = (long long)yoe + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = int(yy + (m <= 2));
}
} // namespace

CString CIntl::FormatDate(CIntl&, long v)
{
    int y;
    unsigned m, d;
    civilFromDays((long long)v - 2440588, y, m, d); // Julian day 2440588 is 1970-01-01
    CString s;
    s.Format(L"%02u/%02u/%04d", d, m, y);
    return s;
}

CString CIntl::FormatTime(CIntl&, long seconds, int style)
{
    const bool negative = seconds < 0;
    // Negated as unsigned, since negating the smallest long would overflow. For -90 seconds t is
    // 90, giving "-0:01", or "-0:01:30" with a positive style. Hours do not wrap at 24.
    unsigned long t = negative ? 0ul - (unsigned long)seconds : (unsigned long)seconds;
    CString s;
    if (style <= 0) s.Format(L"%s%lu:%02lu", negative ? L"-" : L"", t / 3600, (t / 60) % 60);
    else s.Format(L"%s%lu:%02lu:%02lu", negative ? L"-" : L"", t / 3600, (t / 60) % 60, t % 60);
    return s;
}

CIntl& Intl()
{
    static CIntl intl;
    return intl;
}
