// Dialog templates: the parser of template files, the store of compiled-in files, and the
// conversion of dialog units with the dialog font's metrics.
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "platform/diag.h"
#include "platform/gdi/dc.h"
#include "platform/multires.h"
#include "platform/stringpath.h"
#include "platform/ui/controls.h"
#include "platform/ui/dlgtemplate.h"
#include "ui_p.h"

namespace tellan::ui {

bool ControlTemplate::has(const char* style) const
{
    return std::find(styles.begin(), styles.end(), style) != styles.end();
}

std::string ControlTemplate::value(const char* name, const std::string& fallback) const
{
    const std::string prefix = std::string(name) + "=";
    for (const auto& s : styles)
        if (s.rfind(prefix, 0) == 0) return s.substr(prefix.size());
    return fallback;
}

bool DialogTemplate::has(const char* style) const
{
    return std::find(styles.begin(), styles.end(), style) != styles.end();
}

namespace {

struct Token
{
    std::string text;
    bool quoted = false;
};

// Splits a line into words and quoted texts; ';' outside quotes starts a comment.
bool tokenize(const std::string& line, std::vector<Token>& out, std::string& error)
{
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') { ++i; continue; }
        if (c == ';') break;
        if (c == '"') {
            Token t;
            t.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char ch = line[i++];
                if (ch == '"') { closed = true; break; }
                if (ch == '\\' && i < line.size()) {
                    const char e = line[i++];
                    switch (e) {
                    case 'n': ch = '\n'; break;
                    case 't': ch = '\t'; break;
                    case '"': ch = '"'; break;
                    case '\\': ch = '\\'; break;
                    default: error = std::string("unknown escape \\") + e; return false;
                    }
                }
                t.text += ch;
            }
            if (!closed) { error = "unterminated text"; return false; }
            out.push_back(std::move(t));
            continue;
        }
        if (c == '=') { out.push_back({"=", false}); ++i; continue; }
        Token t;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '"' && line[i] != ';' &&
               (line[i] != '=' || !t.text.empty()))
        {
            // "limit=30" is one word; a lone '=' separates a key from its value.
            t.text += line[i++];
        }
        out.push_back(std::move(t));
    }
    return true;
}

bool toInt(const std::string& s, int& v)
{
    if (s.empty()) return false;
    size_t pos = 0;
    try {
        const long long x = std::stoll(s, &pos, 10);
        if (pos != s.size() || x < INT32_MIN || x > INT32_MAX) return false;
        v = int(x);
        return true;
    } catch (...) {
        return false;
    }
}

const char* const kCommonStyles[] = {"group", "tabstop", "notab", "disabled", "hidden"};
const char* const kDialogStyles[] = {"caption", "sysmenu", "modalframe", "appwindow", "child", "visible", "minimizebox"};

} // namespace

TemplateFile ParseTemplates(const std::string& text, const std::string& module, const std::string& fileName)
{
    TemplateFile file;
    DialogTemplate* dialog = nullptr;
    UINT iconId = 0;
    bool inIcon = false;
    int lineNo = 0;
    size_t pos = 0;
    auto fail = [&](const std::string& message) {
        file.errors.push_back(fileName + ":" + std::to_string(lineNo) + ": " + message);
    };
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == ';' || line[first] == '#') {
            if (end == text.size()) break;
            continue;
        }
        if (line[first] == '[') {
            const size_t close = line.find(']', first);
            std::vector<Token> t;
            std::string error;
            if (close == std::string::npos || !tokenize(line.substr(first + 1, close - first - 1), t, error) || t.size() != 2) {
                fail("a section is [dialog ID] or [icon ID]");
                dialog = nullptr;
                inIcon = false;
                continue;
            }
            int id = 0;
            if (!toInt(t[1].text, id) || id <= 0) {
                fail("bad id '" + t[1].text + "'");
                dialog = nullptr;
                inIcon = false;
                continue;
            }
            dialog = nullptr;
            inIcon = false;
            if (t[0].text == "dialog") {
                if (file.dialogs.count(UINT(id))) {
                    fail("dialog " + std::to_string(id) + " is defined twice");
                    continue;
                }
                dialog = &file.dialogs[UINT(id)];
                dialog->id = UINT(id);
                dialog->module = module;
            } else if (t[0].text == "icon") {
                inIcon = true;
                iconId = UINT(id);
            } else {
                fail("unknown section kind '" + t[0].text + "'");
            }
            continue;
        }
        std::vector<Token> t;
        std::string error;
        if (!tokenize(line, t, error)) { fail(error); continue; }
        if (!dialog && !inIcon) { fail("line outside a [dialog] or [icon] section"); continue; }
        if (t.size() >= 2 && t[1].text == "=" && !t[1].quoted) {
            const std::string key = t[0].text;
            std::vector<Token> v(t.begin() + 2, t.end());
            if (inIcon) {
                if (key == "file" && v.size() == 1) file.icons[iconId] = v[0].text;
                else fail("an icon has one key: file = NAME");
                continue;
            }
            if (key == "size") {
                if (v.size() != 2 || !toInt(v[0].text, dialog->cx) || !toInt(v[1].text, dialog->cy) || dialog->cx <= 0 || dialog->cy <= 0)
                    fail("size = WIDTH HEIGHT");
            } else if (key == "caption") {
                if (v.size() != 1 || !v[0].quoted) fail("caption = \"TEXT\"");
                else dialog->caption = FromUtf8(v[0].text);
            } else if (key == "font") {
                if (v.size() != 2 || !toInt(v[0].text, dialog->pointSize) || !v[1].quoted || dialog->pointSize <= 0)
                    fail("font = POINTS \"FACE\"");
                else dialog->face = FromUtf8(v[1].text);
            } else if (key == "style") {
                for (const auto& w : v) {
                    if (std::find_if(std::begin(kDialogStyles), std::end(kDialogStyles), [&](const char* s) { return w.text == s; }) ==
                        std::end(kDialogStyles))
                        fail("unknown dialog style '" + w.text + "'");
                    else dialog->styles.push_back(w.text);
                }
            } else {
                fail("unknown key '" + key + "'");
            }
            continue;
        }
        if (inIcon) { fail("an icon has one key: file = NAME"); continue; }
        // kind id x y cx cy "text" styles...
        if (t.size() < 7 || !t[6].quoted) {
            fail("a control is: KIND ID X Y CX CY \"TEXT\" [STYLES]");
            continue;
        }
        ControlTemplate c;
        c.kind = t[0].text;
        if (!IsControlKind(c.kind)) { fail("unknown control kind '" + c.kind + "'"); continue; }
        if (!toInt(t[1].text, c.id) || !toInt(t[2].text, c.x) || !toInt(t[3].text, c.y) || !toInt(t[4].text, c.cx) ||
            !toInt(t[5].text, c.cy) || c.cx < 0 || c.cy < 0)
        {
            fail("bad number in control '" + c.kind + "'");
            continue;
        }
        c.text = FromUtf8(t[6].text);
        bool ok = true;
        for (size_t i = 7; i < t.size(); ++i) {
            const std::string& w = t[i].text;
            const std::string name = w.substr(0, w.find('='));
            const bool common = std::find_if(std::begin(kCommonStyles), std::end(kCommonStyles), [&](const char* s) { return name == s; }) !=
                                std::end(kCommonStyles);
            if (t[i].quoted || (!common && !ControlKindAccepts(c.kind, name))) {
                fail("style '" + w + "' does not apply to " + c.kind);
                ok = false;
                continue;
            }
            c.styles.push_back(w);
        }
        if (!ok) continue;
        if (c.id != IDC_STATIC) {
            const bool dup = std::any_of(dialog->controls.begin(), dialog->controls.end(), [&](const ControlTemplate& o) { return o.id == c.id; });
            if (dup) { fail("control id " + std::to_string(c.id) + " is used twice in dialog " + std::to_string(dialog->id)); continue; }
        }
        dialog->controls.push_back(std::move(c));
    }
    for (auto it = file.dialogs.begin(); it != file.dialogs.end(); ++it)
        if (it->second.cx <= 0 || it->second.cy <= 0)
            file.errors.push_back(fileName + ": dialog " + std::to_string(it->first) + " has no size");
    return file;
}

namespace {

struct Source
{
    std::string module, name, text, dir;
};

// A template with its texts in one language, and the translations it was made with.
struct Localized
{
    std::map<CString, CString> texts;
    DialogTemplate dialog;
};

struct Store
{
    std::mutex mutex;
    std::vector<Source> sources;
    bool scanned = false;
    bool dirty = true;
    std::map<std::string, std::map<UINT, DialogTemplate>> dialogs;   // by module
    std::map<std::string, std::map<UINT, std::string>> icons;        // resource paths
    std::vector<std::string> errors;
    // Translated copies, by module and id; kept while the templates are, since dialogs hold them.
    std::map<std::pair<std::string, UINT>, std::vector<std::unique_ptr<Localized>>> localized;
};

Store& store()
{
    static Store* s = new Store;
    return *s;
}

void scanResources(Store& s)
{
    if (s.scanned) return;
    s.scanned = true;
    QDirIterator it(QStringLiteral(":/tellan/dialogs"), {QStringLiteral("*.dlg")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QFileInfo info(path);
        s.sources.push_back({info.dir().dirName().toStdString(), path.toStdString(), f.readAll().toStdString(), info.dir().path().toStdString()});
        s.dirty = true;
    }
}

void parseAll(Store& s)
{
    scanResources(s);
    if (!s.dirty) return;
    s.dirty = false;
    s.dialogs.clear();
    s.icons.clear();
    s.errors.clear();
    s.localized.clear();
    for (const auto& src : s.sources) {
        TemplateFile f = ParseTemplates(src.text, src.module, src.name);
        for (auto& e : f.errors) {
            criticalAssert(e.c_str(), "dlgtemplate", __LINE__);
            s.errors.push_back(e);
        }
        auto& mine = s.dialogs[src.module];
        for (auto& [id, d] : f.dialogs) {
            if (mine.count(id)) {
                const std::string e = src.name + ": dialog " + std::to_string(id) + " is defined twice in module " + src.module;
                criticalAssert(e.c_str(), "dlgtemplate", __LINE__);
                s.errors.push_back(e);
                continue;
            }
            mine.emplace(id, std::move(d));
        }
        for (auto& [id, file] : f.icons) s.icons[src.module][id] = src.dir.empty() ? file : src.dir + "/" + file;
    }
}

// The template as the current language shows it: each literal text that the language file
// translates for this template id replaced ("@N" texts are language messages already).
const DialogTemplate* localize(Store& s, const DialogTemplate& t)
{
    std::map<CString, CString> texts = MultiRes().DialogTexts(t.id);
    if (texts.empty()) return &t;
    auto& copies = s.localized[{t.module, t.id}];
    for (const auto& c : copies)
        if (c->texts == texts) return &c->dialog;
    auto copy = std::make_unique<Localized>(Localized{std::move(texts), t});
    auto translate = [&](CString& text) {
        if (text.empty() || text[0] == L'@') return;
        if (auto it = copy->texts.find(text); it != copy->texts.end()) text = it->second;
    };
    translate(copy->dialog.caption);
    for (ControlTemplate& c : copy->dialog.controls)
        if (c.kind != "icon") translate(c.text);
    copies.push_back(std::move(copy));
    return &copies.back()->dialog;
}

std::string currentModuleName()
{
    HINSTANCE m = CurrentResModule();
    return m && m->name ? m->name : "";
}

} // namespace

void RegisterTemplateText(const char* module, const char* fileName, const char* text)
{
    auto& s = store();
    std::lock_guard lock(s.mutex);
    s.sources.push_back({module ? module : "", fileName ? fileName : "", text ? text : "", ""});
    s.dirty = true;
}

const DialogTemplate* FindTemplate(UINT id)
{
    auto& s = store();
    std::lock_guard lock(s.mutex);
    parseAll(s);
    const std::string mine = currentModuleName();
    if (auto m = s.dialogs.find(mine); m != s.dialogs.end())
        if (auto it = m->second.find(id); it != m->second.end()) return localize(s, it->second);
    for (auto& [module, dialogs] : s.dialogs)
        if (auto it = dialogs.find(id); it != dialogs.end()) return localize(s, it->second);
    return nullptr;
}

std::string FindIconFile(UINT id)
{
    auto& s = store();
    std::lock_guard lock(s.mutex);
    parseAll(s);
    const std::string mine = currentModuleName();
    if (auto m = s.icons.find(mine); m != s.icons.end())
        if (auto it = m->second.find(id); it != m->second.end()) return it->second;
    for (auto& [module, icons] : s.icons)
        if (auto it = icons.find(id); it != icons.end()) return it->second;
    return {};
}

std::vector<std::string> TemplateErrors()
{
    auto& s = store();
    std::lock_guard lock(s.mutex);
    parseAll(s);
    return s.errors;
}

namespace {
QString systemUiFamily()
{
    const QString general = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    static const QStringList generic = {QString(), QStringLiteral("Sans Serif"), QStringLiteral("sans-serif"), QStringLiteral("Sans"),
                                        QStringLiteral("Helvetica"), QStringLiteral("Arial")};
    if (generic.contains(general) || !QFontDatabase::hasFamily(general)) return QStringLiteral("DejaVu Sans");
    return general;
}
} // namespace

QFont DialogFont(const CString& face, int pointSize)
{
    QString family = detail::toQ(face);
    if (family.isEmpty() || family == QLatin1String("MS Shell Dlg") || family == QLatin1String("MS Shell Dlg 2") ||
        family == QLatin1String("MS Sans Serif"))
        family = systemUiFamily();
    QFont font(family);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int dpi = screen ? int(std::lround(screen->logicalDotsPerInchY())) : 96;
    // Windows asks for a character height of MulDiv(points, dpi, 72) pixels.
    font.setPixelSize(std::max(1, MulDiv(pointSize, dpi, 72)));
    return font;
}

CSize DialogBaseUnits(const QFont& font)
{
    const QFontMetrics fm(font);
    const int width = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return CSize((width / 26 + 1) / 2, fm.height());
}

CRect DialogUnitsToPixels(int x, int y, int cx, int cy, CSize base)
{
    const int left = MulDiv(x, base.cx, 4), top = MulDiv(y, base.cy, 8);
    return CRect(CPoint(left, top), CSize(MulDiv(cx, base.cx, 4), MulDiv(cy, base.cy, 8)));
}

} // namespace tellan::ui
