// The shipped language files against English: every message id, the same conversions in each
// format string, a translation of every literal text of every dialog template and of every text
// the code shows in a message box, and report labels that keep the report's columns.  A failure lists what is missing as lines to paste
// into the language file.  Also the translation of templates and the choice of language.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "code_texts.h"
#include "platform/ini.h"
#include "platform/multires.h"
#include "platform/stringpath.h"
#include "platform/textutil.h"
#include "platform/ui/dlgtemplate.h"
#include "support/profile.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using tellan::test::ScopedEnv;
using tellan::test::TempDir;

namespace {

// The language files are read from lang below this directory, and its parent is the root that the
// scans for dialog templates and code texts walk.
const fs::path kResources = tellan::test::sourceResources();

// The conversions of a format string in order ("%d", "%-5.2f", ...); "%%" prints a '%' and is
// none; a '%' that starts no conversion shows as "%?" so that it must match too.
std::vector<std::string> conversions(const CString& text)
{
    // Reads as a second '%', or else flags, width, precision, length and conversion letter. It is
    // static, so the costly construction happens once.
    static const std::wregex conversion(LR"(%(%|[-+ #0]*(\*|\d+)?(\.(\*|\d+)?)?(hh|h|ll|l|L|j|z|t)?[diouxXeEfFgGaAcsSpn]))");
    std::vector<std::string> out;
    // i stands on a '%' at the start of each pass, and both branches move it forward, so the loop
    // ends.
    for (std::size_t i = text.find(L'%'); i != CString::npos; i = text.find(L'%', i)) {
        std::wsmatch m;
        // The match refers into this string, so it needs a name and must outlive m.
        const std::wstring rest = text.substr(i);
        // match_continuous ties the match to this '%'. Without it, the stray '%' of "Error (%) %d"
        // would find the later %d, and i would then advance by the wrong amount.
        if (std::regex_search(rest, m, conversion, std::regex_constants::match_continuous)) {
            // "%%" is left out of the list but still consumed whole below; otherwise its second
            // half in "100%%d" would be read as the conversion %d.
            if (m.str() != L"%%") out.push_back(ToUtf8(m.str()));
            i += std::size_t(m.length());
        } else {
            // One character is skipped, not more, since a real conversion may follow at once. Text
            // such as "100% done" does not get here: a space is a valid flag, so it yields "% d",
            // just as printf would read it.
            out.push_back("%?");
            ++i;
        }
    }
    return out;
}

// Makes the list readable in a failure message; "none" keeps an empty list from looking like a
// blank.
std::string joined(const std::vector<std::string>& v)
{
    std::string s;
    for (const auto& c : v) s += (s.empty() ? "" : " ") + c;
    return s.empty() ? "none" : s;
}

// Reads a section into a map, so that lookups go by key and the failure lists come out sorted.
// Callers treat an empty value like an absent one.
std::map<CString, CString> entries(CIni& ini, const wchar_t* section)
{
    std::map<CString, CString> out;
    CStringArray keys;
    ini.GetEntryNames(keys, section);
    for (const auto& k : keys) out[k] = ini.GetProfileStringW(section, k.c_str());
    return out;
}

// English is left out because it is the yardstick. The result is sorted, as directory order is
// unspecified and reports should not change from run to run. With no file the loops over it would
// check nothing, which the first test guards against.
std::vector<fs::path> languageFiles()
{
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(kResources / "lang"))
        if (e.path().extension() == ".ini" && e.path().stem() != "en") out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// Every dialog template of the source tree, by template id: the texts a language translates
// (caption and control texts with a letter in them; not "@id" messages, icon ids or font faces).
std::map<UINT, std::vector<CString>> templateTexts(std::vector<std::string>& errors)
{
    std::map<UINT, std::vector<CString>> out;
    const fs::path root = kResources.parent_path();
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        // Names that start with "build" or a dot are not entered. The continue alone would skip
        // the entry but still descend into it, so the pending recursion has to be switched off
        // first.
        if (it->is_directory() && (name.rfind("build", 0) == 0 || name[0] == '.')) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->path().extension() != ".dlg") continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const tellan::ui::TemplateFile file = tellan::ui::ParseTemplates(text.str(), "any", it->path().string());
        // Parse errors are collected over all files and left to the caller, so one bad template
        // does not hide the texts of the others.
        errors.insert(errors.end(), file.errors.begin(), file.errors.end());
        for (const auto& [id, d] : file.dialogs) {
            // An id found in several files gets one common list, since a language file has one
            // section per dialog id.
            auto& texts = out[id];
            // Drops "@15025" (a message id) and texts without a letter such as "..." or "50", and
            // keeps a repeated text once. The linear search preserves the template's order, so the
            // lines to paste follow the dialog.
            auto add = [&](const CString& t) {
                if (t.empty() || t[0] == L'@' || std::none_of(t.begin(), t.end(), [](wchar_t c) { return std::iswalpha(c); }))
                    return;
                if (std::find(texts.begin(), texts.end(), t) == texts.end()) texts.push_back(t);
            };
            add(d.caption);
            // The text of an icon control is the icon's id, not words to translate.
            for (const auto& c : d.controls)
                if (c.kind != "icon") add(c.text);
        }
    }
    return out;
}

// A text can be a key of a language file.
bool usableAsKey(const CString& t)
{
    // In an INI line '=' ends the key, a line break ends the entry, ';' and '[' start a comment or
    // a section, and outer blanks are lost to trimming. The text must not be empty, because front
    // and back need a character: templateTexts drops empty texts, and the message box test checks
    // for them first.
    return t.find_first_of(L"=\r\n") == CString::npos && t.front() != L';' && t.front() != L'[' &&
           !std::iswspace(t.front()) && !std::iswspace(t.back());
}

} // namespace

TEST(LanguageFiles, HaveEveryEnglishMessageWithTheSameConversions)
{
    CIni en((kResources / "lang/en.ini").wstring());
    const auto english = entries(en, L"Messages");
    // An empty English table would let every comparison below pass without checking anything.
    ASSERT_FALSE(english.empty());
    ASSERT_FALSE(languageFiles().empty()) << "no language besides English in " << kResources / "lang";
    for (const fs::path& file : languageFiles()) {
        CIni ini(file.wstring());
        EXPECT_FALSE(ini.GetProfileStringW(L"Language", L"Name").empty())
            << file.filename() << ": [Language] Name= is what the language picker shows";
        const auto mine = entries(ini, L"Messages");
        std::string missing, mismatched;
        // The walk goes over the English ids, so an id that exists in the translation alone is not
        // reported.
        for (const auto& [id, text] : english) {
            auto it = mine.find(id);
            if (it == mine.end() || it->second.empty()) {
                // The line has the form of an entry, with the English text as the value to
                // replace.
                missing += "  " + ToUtf8(id) + "=" + ToUtf8(text) + "\n";
                continue;
            }
            // Order counts as well as kind: the code passes its arguments in the English order, so
            // "%s di %d" for "%d of %s" would read the wrong ones.
            if (conversions(text) != conversions(it->second))
                mismatched += "  " + ToUtf8(id) + ": English has " + joined(conversions(text)) + ", this file " +
                              joined(conversions(it->second)) + "\n";
        }
        EXPECT_TRUE(missing.empty()) << file.filename() << " lacks these messages of en.ini ([Messages], English "
                                     << "text shown):\n" << missing;
        EXPECT_TRUE(mismatched.empty()) << file.filename() << ": format strings whose conversions differ:\n" << mismatched;
    }
}

TEST(LanguageFiles, TranslateEveryTextOfTheDialogTemplates)
{
    std::vector<std::string> errors;
    const auto templates = templateTexts(errors);
    // The message after << is evaluated only when the check fails, and then errors has a first
    // element.
    EXPECT_TRUE(errors.empty()) << errors.front();
    // A known id proves that the scan reached the templates; an empty scan would otherwise satisfy
    // everything that follows.
    ASSERT_TRUE(templates.count(102)) << "the device manager's main dialog template was not found";
    // Whether a text can be a key does not depend on the language, so this is settled once, before
    // the files are opened.
    std::string unusable;
    for (const auto& [id, texts] : templates)
        for (const CString& t : texts)
            if (!usableAsKey(t)) unusable += "  dialog " + std::to_string(id) + ": \"" + ToUtf8(t) + "\"\n";
    EXPECT_TRUE(unusable.empty()) << "texts that a language file cannot key (give them as \"@id\" language messages):\n"
                                  << unusable;

    for (const fs::path& file : languageFiles()) {
        CIni ini(file.wstring());
        std::string missing, mismatched;
        for (const auto& [id, texts] : templates) {
            // Dialog 102, for example, has its translations in the section "Dialog 102", with the
            // English text as key.
            const CString section = L"Dialog " + std::to_wstring(id);
            const auto mine = entries(ini, section.c_str());
            std::string lines;
            for (const CString& t : texts) {
                // Reported above already; asking for a translation here would demand an entry that
                // cannot be written.
                if (!usableAsKey(t)) continue;
                auto it = mine.find(t);
                if (it == mine.end() || it->second.empty()) lines += "  " + ToUtf8(t) + "=\n";
                else if (conversions(t) != conversions(it->second))
                    mismatched += "  [" + ToUtf8(section) + "] " + ToUtf8(t) + ": English has " + joined(conversions(t)) +
                                  ", this file " + joined(conversions(it->second)) + "\n";
            }
            // The section header goes in only when the dialog lacks something, so the list can be
            // pasted as it stands.
            if (!lines.empty()) missing += "  [" + ToUtf8(section) + "]\n" + lines;
        }
        EXPECT_TRUE(missing.empty()) << file.filename() << " lacks translations of these dialog texts:\n" << missing;
        EXPECT_TRUE(mismatched.empty()) << file.filename() << ": dialog texts whose conversions differ:\n" << mismatched;
    }
}

// Shown only when no language file could be loaded: no translation can reach them.
const std::set<CString> kShownWithoutLanguage = {L"Risorse non caricate"};

TEST(LanguageFiles, TranslateEveryTextTheCodeShowsInAMessageBox)
{
    // The scan starts at the parent of the resources, the same root that the template search uses.
    const tellan::test::CodeTexts code = tellan::test::scanSourceTree(kResources.parent_path());
    std::string problems;
    for (const auto& p : code.problems) problems += "  " + p + "\n";
    EXPECT_TRUE(problems.empty()) << "message texts that the language files cannot translate:\n" << problems;
    // One text of each way to reach a message box, so that a scan that finds nothing cannot pass.
    for (const wchar_t* known : {L"Please insert a value between 0 and 60000 msec!",   // a literal
                                 L"Communication Error.\nPlease check communication port.",   // a kText constant
                                 L"Transmit data failed",   // MessageText
                                 L"The report could not be saved.\n%s: %s",   // TranslateText
                                 L"&Yes"})   // a button
        EXPECT_TRUE(code.texts.count(known)) << "not found in the sources: " << ToUtf8(CMultiRes::EscapeText(known));

    std::string unusable;
    // The empty check has to come first, for usableAsKey looks at the first character. The escaped
    // form is tested because that is what the file holds: a line break has become a backslash and
    // an n, and no longer rules the text out.
    for (const auto& [text, where] : code.texts)
        if (text.empty() || !usableAsKey(CMultiRes::EscapeText(text)))
            unusable += "  " + where + ": \"" + ToUtf8(CMultiRes::EscapeText(text)) + "\"\n";
    EXPECT_TRUE(unusable.empty()) << "texts that a language file cannot key:\n" << unusable;

    for (const fs::path& file : languageFiles()) {
        CIni ini(file.wstring());
        std::map<CString, CString> mine;
        // Keys and values are both unescaped, so from here on they compare directly with the texts
        // as the code holds them at run time.
        for (const auto& [key, value] : entries(ini, L"Texts")) mine[CMultiRes::UnescapeText(key)] = CMultiRes::UnescapeText(value);
        std::string missing, mismatched, stale;
        for (const auto& [text, where] : code.texts) {
            if (kShownWithoutLanguage.count(text)) continue;
            auto it = mine.find(text);
            if (it == mine.end() || it->second.empty()) missing += "  " + ToUtf8(CMultiRes::EscapeText(text)) + "=\n";
            else if (conversions(text) != conversions(it->second))
                mismatched += "  " + ToUtf8(CMultiRes::EscapeText(text)) + ": English has " + joined(conversions(text)) +
                              ", this file " + joined(conversions(it->second)) + "\n";
        }
        // The opposite direction: entries whose English text the scan did not find. After a
        // wording change in the code, the old key shows up here and the new one among the missing.
        for (const auto& [text, translation] : mine)
            if (!code.texts.count(text)) stale += "  " + ToUtf8(CMultiRes::EscapeText(text)) + "\n";
        EXPECT_TRUE(missing.empty()) << file.filename() << " lacks translations of these texts of the code ([Texts]):\n" << missing;
        EXPECT_TRUE(mismatched.empty()) << file.filename() << ": [Texts] whose conversions differ:\n" << mismatched;
        EXPECT_TRUE(stale.empty()) << file.filename() << ": [Texts] that no code shows (changed or gone):\n" << stale;
    }
}

// The scan itself, on a small source: what it reads, what it must refuse.
TEST(LanguageFiles, CodeTextsAreReadAsTheCompilerReadsThem)
{
    tellan::test::CodeTextScanner scanner;
    // Adjacent literals on two lines must be joined, with their escapes resolved. The apostrophe
    // in 100'000 is a digit separator and must not be taken for the start of a character literal,
    // and the call in the comment must not count.
    scanner.scan("a.h", "inline constexpr const wchar_t* kTextTwoParts = L\"First, \"\n"
                        "    L\"second.\\n\\\"Quoted\\\"\";\n"
                        "constexpr long kBig = 100'000; // AfxMessageBox(L\"In a comment\")\n");
    // Uses the constant from a.h, so names have to carry over from one scanned file to the next.
    // kTextNowhere is defined in neither, and the text joined with path has no fixed form that
    // could be looked up.
    scanner.scan("b.cpp", "/* AfxMessageBox(L\"Commented out\"); */\n"
                          "void f(bool b) {\n"
                          "  AfxMessageBox(L\"Plain\", MB_OK);\n"
                          "  AfxMessageBox(b ? kTextTwoParts : kTextNowhere);\n"
                          "  AfxMessageBox((L\"Joined \" + path).c_str());\n"
                          "  s.Format(TranslateText(L\"Saved %s\").c_str(), p); AfxMessageBox(s.c_str());\n"
                          "  const wchar_t* t = tellan::MessageText(L\"Chosen\\tthere\");\n"
                          "  AfxMessageBox(LR\"(Raw \\n)\");\n"
                          "}\n");
    const tellan::test::CodeTexts found = scanner.result();
    std::set<CString> texts;
    for (const auto& [text, where] : found.texts) texts.insert(text);
    // The raw literal keeps its backslash and n as two characters, while \t in the ordinary one
    // becomes a tab. The two texts in comments and the joined one are absent.
    EXPECT_EQ(texts, (std::set<CString>{L"First, second.\n\"Quoted\"", L"Plain", L"Saved %s", L"Chosen\tthere", L"Raw \\n"}));
    EXPECT_EQ(found.texts.at(L"Plain"), "b.cpp:3");
    ASSERT_EQ(found.problems.size(), 2u);
    EXPECT_NE(found.problems[0].find("b.cpp:5:"), std::string::npos) << found.problems[0];   // joined from parts
    EXPECT_NE(found.problems[1].find("b.cpp:4: kTextNowhere"), std::string::npos) << found.problems[1];
}

// Report.<code>.ini: the keys of Report.ini, Windows-1252 text, and labels in the length range of
// the English ones, so that every value keeps its column.
TEST(LanguageFiles, ReportLabelsMatchTheEnglishOnes)
{
    // Lengths 7 and 14 share range 1 (8 / 8 and 15 / 8), and 15 starts range 2 (16 / 8). One
    // character more can thus matter, as from 6 to 7, where several elsewhere do not.
    auto range = [](std::size_t n) { return n <= 6 ? 0 : (n + 1) / 8; };   // 0-6, 7-14, 15-22, ...
    CIni en((kResources / "Report.ini").wstring());
    int found = 0;
    for (const auto& e : fs::directory_iterator(kResources)) {
        const std::string name = e.path().filename().string();
        // Report.ini itself begins with "Report." and ends in ".ini", so it has to be excluded by
        // name.
        if (name.rfind("Report.", 0) != 0 || name == "Report.ini" || e.path().extension() != ".ini") continue;
        ++found;
        CIni ini(e.path().wstring());
        std::string problems;
        for (const wchar_t* section : {L"REPORT", L"BOXTYPE"}) {
            for (const auto& [key, english] : entries(en, section)) {
                const CString mine = ini.GetProfileStringW(section, key.c_str());
                const std::string where = "  [" + ToUtf8(section) + "] " + ToUtf8(key);
                if (mine.empty()) {
                    problems += where + " missing (English: " + ToUtf8(english) + ")\n";
                    continue;
                }
                // A character without a place in the code page does not survive the trip to bytes
                // and back, so the result differs from the label.
                if (S2U(U2S(mine).c_str()) != mine) problems += where + " has characters outside Windows-1252\n";
                // The length rule applies to the REPORT section without its HEADER keys; the
                // BOXTYPE texts are checked for presence and characters alone.
                if (CString(section) == L"REPORT" && key.rfind(L"HEADER", 0) != 0 && range(mine.size()) != range(english.size()))
                    problems += where + ": \"" + ToUtf8(mine) + "\" (" + std::to_string(mine.size()) +
                                " characters) moves its value out of column; English has " +
                                std::to_string(english.size()) + "\n";
            }
        }
        EXPECT_TRUE(problems.empty()) << name << ":\n" << problems;
    }
    // Without this, a directory with no translated labels would pass silently.
    EXPECT_GT(found, 0) << "no translated report labels in " << kResources;
}

// Checks the helper that the comparisons above rely on: if it overlooked a conversion, faulty
// translations would go unnoticed.
TEST(LanguageFiles, FormatConversionsAreFound)
{
    EXPECT_EQ(conversions(L"Rank %d"), std::vector<std::string>{"%d"});
    EXPECT_EQ(conversions(L"%-5.2f of %s, 100%%"), (std::vector<std::string>{"%-5.2f", "%s"}));
    EXPECT_EQ(conversions(L"Error (%)"), std::vector<std::string>{"%?"});
    EXPECT_EQ(conversions(L"%ld %lu"), (std::vector<std::string>{"%ld", "%lu"}));
    EXPECT_NE(conversions(L"%d %s"), conversions(L"%s %d"));
}

namespace {
// A private language directory and the environment that chooses from it.
class LanguageChoice : public ::testing::Test
{
protected:
    // Runs after the members below are set up, so whatever language an earlier test left in the
    // shared MultiRes object is dropped with the new environment already in place.
    LanguageChoice() { MultiRes().Reset(); }
    ~LanguageChoice() override { MultiRes().Reset(); }
    // Must stay ahead of m_langDir, whose initializer reads its path.
    TempDir m_dir;
    ScopedEnv m_langDir{"TELLAN_LANG_DIR", m_dir.path().string()};
    // This and the three locale variables below are cleared so that the settings of the machine
    // running the tests cannot choose the language.
    ScopedEnv m_lang{"TELLAN_LANG", std::nullopt};
    ScopedEnv m_all{"LC_ALL", std::nullopt};
    ScopedEnv m_messages{"LC_MESSAGES", std::nullopt};
    ScopedEnv m_locale{"LANG", std::nullopt};
};
} // namespace

TEST_F(LanguageChoice, TellanLangThenTheLocaleThenEnglish)
{
    // Just these two files are there, which is why de_DE has to fall back to English in the table
    // below.
    for (const char* code : {"en", "it"}) fs::copy_file(kResources / "lang" / (std::string(code) + ".ini"), m_dir.path() / (std::string(code) + ".ini"));
    struct Case
    {
        const char* tellanLang;   // "": not set
        const char* lang;
        const char* expected;
    };
    // TELLAN_LANG beats the locale in both directions: en over it_IT, and it over C.UTF-8. Of the
    // locale only the language part decides, so it_CH gives it as well.
    const Case cases[] = {
        {"", "it_IT.UTF-8", "it"}, {"", "it_CH", "it"},        {"en", "it_IT.UTF-8", "en"}, {"it", "C.UTF-8", "it"},
        {"", "de_DE.UTF-8", "en"}, {"", "", "en"},             {"", "C", "en"},
    };
    for (const Case& c : cases) {
        // Starts each row from an unloaded state, so that the result of the row before cannot pass
        // for this one's.
        MultiRes().Reset();
        ScopedEnv lang("TELLAN_LANG", c.tellanLang);
        ScopedEnv locale("LANG", c.lang);
        ASSERT_TRUE(MultiRes().SetLanguage(nullptr, 1, 0)) << c.tellanLang << " / " << c.lang;
        EXPECT_EQ(ToUtf8(MultiRes().LanguageCode()), c.expected) << c.tellanLang << " / " << c.lang;
    }
    EXPECT_EQ(MultiRes().AvailableLanguages(), (CStringArray{L"en", L"it"}));
}

TEST_F(LanguageChoice, TemplatesShowTheCurrentLanguage)
{
    // Dialog 9901 has one control for each situation: a label used twice, a message id, an icon id
    // and a text without translation. Dialog 9902 has a message id as its caption.
    tellan::ui::RegisterTemplateText("LanguageTest", "language_test.dlg",
                                     "[icon 9128]\nfile = x.xpm\n"
                                     "[dialog 9901]\nsize = 100 50\ncaption = \"Hello\"\n"
                                     "ltext -1 1 1 40 8 \"Name:\"\n"
                                     "ltext 1001 1 11 40 8 \"Name:\"\n"
                                     "pushbutton 1002 1 21 40 14 \"@15025\"\n"
                                     "icon -1 50 1 20 20 \"9128\"\n"
                                     "ltext -1 1 31 40 8 \"Untranslated\"\n"
                                     "[dialog 9902]\nsize = 10 10\ncaption = \"@15030\"\n");
    m_dir.write("en.ini", "[Messages]\n15025=Port\n15030=Panel\n");
    // The entries with the value Bad are traps: they match a message id or an icon id literally,
    // and would show up if such texts were looked up in the dialog section.
    m_dir.write("it.ini", "[Messages]\n15025=Porta\n15030=Pannello\n"
                          "[Dialog 9901]\nHello=Ciao\nName:=Nome:\n@15025=Bad\n9128=Bad\n"
                          "[Dialog 9902]\n@15030=Bad\n");
    ScopedEnv lang("TELLAN_LANG", "it");
    ASSERT_TRUE(MultiRes().SetLanguage(nullptr, 1, 0));
    const tellan::ui::DialogTemplate* it = tellan::ui::FindTemplate(9901);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->caption, L"Ciao");
    // Fatal, as the checks below index the five controls.
    ASSERT_EQ(it->controls.size(), 5u);
    EXPECT_EQ(it->controls[0].text, L"Nome:");
    EXPECT_EQ(it->controls[1].text, L"Nome:");
    EXPECT_EQ(it->controls[2].text, L"@15025");   // a language message already
    EXPECT_EQ(it->controls[3].text, L"9128");     // an icon id, not a text
    EXPECT_EQ(it->controls[4].text, L"Untranslated");
    EXPECT_EQ(tellan::ui::FindTemplate(9902)->caption, L"@15030");
    // Asking again gives the same object, so a pointer taken earlier stays comparable and no new
    // copy is made per call.
    EXPECT_EQ(tellan::ui::FindTemplate(9901), it) << "one translated copy per language";

    // Another language: the English template again, and the copy a live dialog holds stays whole.
    MultiRes().Reset();
    // Overrides the same variable as lang above; being declared later, it is undone first.
    ScopedEnv english("TELLAN_LANG", "en");
    ASSERT_TRUE(MultiRes().SetLanguage(nullptr, 1, 0));
    const tellan::ui::DialogTemplate* en = tellan::ui::FindTemplate(9901);
    ASSERT_NE(en, nullptr);
    EXPECT_EQ(en->caption, L"Hello");
    EXPECT_EQ(en->controls[0].text, L"Name:");
    // The Italian pointer is read again after the switch, so Reset must not free or rewrite the
    // translated templates.
    EXPECT_EQ(it->caption, L"Ciao");
}

TEST_F(LanguageChoice, CodeTextsShowTheirTranslationElseTheEnglish)
{
    m_dir.write("en.ini", "[Messages]\n15025=Port\n");
    m_dir.write("it.ini", "[Messages]\n15025=Porta\n"
                          "[Texts]\n"
                          "Saved.=Salvato.\n"
                          "Line one.\\nLine two\\\\three=Riga uno.\\nRiga due\\\\tre\n"
                          "Rank %d of %s=Grado %d di %s\n"
                          "Swapped %d of %s=Scambiato %s di %d\n"
                          "Lost %d=Perso\n"
                          "Empty=\n");
    ScopedEnv lang("TELLAN_LANG", "it");
    ASSERT_TRUE(MultiRes().SetLanguage(nullptr, 1, 0));
    struct Case
    {
        const wchar_t* english;
        const wchar_t* shown;
    };
    // A translation is used only if its conversions equal the English ones: "Scambiato %s di %d"
    // swaps them and "Perso" drops one, so both rows expect the English text. An empty entry
    // counts as none.
    for (const Case& c : {Case{L"Saved.", L"Salvato."},
                          Case{L"saved.", L"saved."},   // the text as the code has it, exactly
                          Case{L"Line one.\nLine two\\three", L"Riga uno.\nRiga due\\tre"},
                          Case{L"Rank %d of %s", L"Grado %d di %s"},
                          Case{L"Swapped %d of %s", L"Swapped %d of %s"},   // would read the wrong arguments
                          Case{L"Lost %d", L"Lost %d"},
                          Case{L"Empty", L"Empty"},
                          Case{L"Not translated", L"Not translated"}})
        EXPECT_EQ(MultiRes().Text(c.english), c.shown) << ToUtf8(c.english);

    // Back in English, the same key must give the text of the code again, with nothing left over
    // from the Italian table.
    MultiRes().Reset();
    ScopedEnv english("TELLAN_LANG", "en");
    ASSERT_TRUE(MultiRes().SetLanguage(nullptr, 1, 0));
    EXPECT_EQ(MultiRes().Text(L"Saved."), L"Saved.");
}

TEST(LanguageFiles, TextsEscapeAndConversionsAgreeWithTheTest)
{
    // Escaping and unescaping must cancel out. The hard cases are a text that already contains a
    // backslash and an n, which must not come back as a line break, and one that ends in a
    // backslash.
    for (const wchar_t* text : {L"", L"a\\b", L"Two\nlines\tand a tab", L"\\n is not a break", L"end\\"})
        EXPECT_EQ(CMultiRes::UnescapeText(CMultiRes::EscapeText(text)), text) << ToUtf8(text);
    EXPECT_EQ(CMultiRes::EscapeText(L"A\nB\\C"), L"A\\nB\\\\C");
    EXPECT_EQ(CMultiRes::UnescapeText(L"C:\\dir"), L"C:\\dir");   // not an escape: kept
    // The program has its own search for conversions, separate from the one in this file. The two
    // must agree on odd forms too, such as a lone '%', a '*' width or two-letter lengths, or a
    // translation could pass here and still be refused when shown.
    for (const wchar_t* text : {L"Rank %d", L"%-5.2f of %s, 100%%", L"Error (%)", L"%ld %lu %lld %.15g %ls", L"%", L"%*d %hhx"}) {
        std::vector<std::string> platform;
        for (const CString& c : CMultiRes::Conversions(text)) platform.push_back(ToUtf8(c));
        EXPECT_EQ(platform, conversions(text)) << ToUtf8(text);
    }
}
