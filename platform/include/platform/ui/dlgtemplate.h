// Dialog templates: what a dialog holds, in dialog units, read from template files.
//
// Template files ("*.dlg", UTF-8) are compiled into the deliverable that owns them as Qt
// resources under ":/tellan/dialogs/<module>/" (qt_add_resources with PREFIX
// "/tellan/dialogs/<module>"), together with their icon images, and found by template id.  The format, one
// item per line; blank lines and lines starting with ';' or '#' are ignored:
//
//     [dialog 102]                          ; a template and its id
//     size    = 247 180                     ; width and height in dialog units
//     caption = "Tellan Device Manager"     ; "@15030": language message 15030
//     font    = 8 "MS Shell Dlg"            ; point size and face
//     style   = caption sysmenu modalframe appwindow
//     ; kind        id     x    y    cx   cy   text             styles
//     groupbox      -1     17   16   71   40   "Communication"
//     combobox      1001   31   31   48   52   ""               dropdownlist vscroll
//     defpushbutton 1      95   141  58   16   "Close"
//
//     [icon 128]
//     file = test.xpm                       ; an image beside the template file
//
// Texts are double-quoted with \" \\ \n \t escapes; '&' marks a mnemonic ("&&" is an '&').
// Literal texts are English.  Another language translates them in its language file, one
// section per template id, keyed by the English text as the template has it (mnemonic
// included); a text without a translation stays as it is:
//
//     [Dialog 102]
//     Tellan Device Manager=Gestione dispositivi Tellan
//     Control Panel=Pannello di &controllo
//
// So a text that is to be translated holds no '=' or line break and does not begin with ';' or
// '[' (give such a text as an "@id" language message instead).  FindTemplate returns the
// template translated into the current language.
// Dialog styles: caption, sysmenu, modalframe, appwindow (shown in the task bar), child (no
// frame: a page inside another dialog), visible.
// Control kinds: pushbutton, defpushbutton, checkbox, radiobutton, groupbox, ltext, rtext,
// ctext, icon (text = icon id), edittext, combobox, tabcontrol, ownerdraw (a frame whose
// client area keeps a backing image, drawn through Graph by handle); more kinds register with
// RegisterControlKind (controls.h).
// Control styles: group (starts a group: radio buttons are exclusive within one), tabstop,
// notab, disabled, hidden, pushlike; edits: readonly, password, number, right, center,
// multiline, limit=N; combo boxes: dropdownlist, dropdown, sort, vscroll; statics: noprefix,
// sunken, border.  A style word a kind does not know is a load error.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/wintypes.h"
#include "platform_gui_export.h"

class QFont;

namespace tellan::ui {

struct PLATFORM_GUI_EXPORT ControlTemplate
{
    std::string kind;
    int id = -1;
    int x = 0, y = 0, cx = 0, cy = 0;   // dialog units
    CString text;
    std::vector<std::string> styles;
    bool has(const char* style) const;
    // Value of a "name=value" style, or fallback.
    std::string value(const char* name, const std::string& fallback = {}) const;
};

struct PLATFORM_GUI_EXPORT DialogTemplate
{
    UINT id = 0;
    int cx = 0, cy = 0;                 // dialog units
    CString caption;
    int pointSize = 8;
    CString face = L"MS Shell Dlg";
    std::vector<std::string> styles;
    std::vector<ControlTemplate> controls;
    std::string module;                 // the deliverable that owns it
    bool has(const char* style) const;
};

// One parse: templates and icon files by id, and errors as "file:line: message".
struct TemplateFile
{
    std::map<UINT, DialogTemplate> dialogs;
    std::map<UINT, std::string> icons;
    std::vector<std::string> errors;
};
PLATFORM_GUI_EXPORT TemplateFile ParseTemplates(const std::string& text, const std::string& module,
                                                const std::string& fileName);

// Registers a module's template file text (the compiled-in files do this when loaded).
PLATFORM_GUI_EXPORT void RegisterTemplateText(const char* module, const char* fileName, const char* text);
// The template with that id, in the current language: the current resource module's own first
// (a module's ids are its own), then any other module's.  Null when none has it; load errors go to the diagnostics.
PLATFORM_GUI_EXPORT const DialogTemplate* FindTemplate(UINT id);
// Path of an icon file (a Qt resource path) by id, empty when none.
PLATFORM_GUI_EXPORT std::string FindIconFile(UINT id);
// Every load error so far (tests check that the shipped files have none).
PLATFORM_GUI_EXPORT std::vector<std::string> TemplateErrors();

// The font a template asks for: "MS Shell Dlg" (and "MS Sans Serif") is the system's UI sans
// font (DejaVu Sans where the platform names none), at the point size of the template, in
// pixels of the screen's logical resolution as Windows rounds it.
PLATFORM_GUI_EXPORT QFont DialogFont(const CString& face, int pointSize);
// Dialog base units of a font, as Windows derives them: the average width of the 52 Latin
// letters, rounded, and the character height.
PLATFORM_GUI_EXPORT CSize DialogBaseUnits(const QFont& font);
// Dialog units to pixels: x and widths * base.cx / 4, y and heights * base.cy / 8, each
// rounded as MulDiv does (a rectangle's position and size are converted independently).
PLATFORM_GUI_EXPORT CRect DialogUnitsToPixels(int x, int y, int cx, int cy, CSize base);

} // namespace tellan::ui
