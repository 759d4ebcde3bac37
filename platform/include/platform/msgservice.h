// Message boxes and the save-file dialog go through one service, so that tests can answer
// them and read back exactly what a user would have seen.
#pragma once

#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/wintypes.h"

// Message box types and answers, with their Windows values.
enum : UINT
{
    MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5,
    MB_ICONSTOP = 0x10, MB_ICONERROR = 0x10, MB_ICONHAND = 0x10, MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40,
    MB_ICONASTERISK = 0x40,
    MB_TYPEMASK = 0xF, MB_ICONMASK = 0xF0,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

namespace tellan {

// Marks an English text that reaches a message box by way of a table, a variable or a function
// rather than as the argument of AfxMessageBox: the language files' test gathers these, the
// texts and kText... constants given to AfxMessageBox and the formats given to TranslateText,
// and asks every language for a translation of each.
constexpr const wchar_t* MessageText(const wchar_t* english)
{
    return english;
}

class PLATFORM_CORE_EXPORT MessageService
{
public:
    virtual ~MessageService();
    // Shows text with the caption and the MB_ type; returns the ID answer.
    virtual int MessageBox(HWND owner, const CString& text, const CString& caption, UINT type) = 0;
    // Asks for a file to save; path holds the proposed name and receives the choice.
    // filter uses the "Text files (*.txt)|*.txt||" form.  False when the user cancelled.
    virtual bool SaveFileDialog(HWND owner, CString& path, const CString& filter, const CString& defExt) = 0;
};

// The service in use: the one installed by the user interface, else a headless one that
// prints messages on standard error and answers IDOK / cancel.
PLATFORM_CORE_EXPORT MessageService& Messages();
PLATFORM_CORE_EXPORT void SetMessageService(MessageService* service); // nullptr: headless

// A service that tests script: answers are taken in order (default IDOK / cancel when none
// is queued), and everything shown is recorded.
class PLATFORM_CORE_EXPORT ScriptedMessages : public MessageService
{
public:
    struct Shown
    {
        CString text, caption;
        UINT type;
        UINT icon() const { return type & MB_ICONMASK; }
    };

    ScriptedMessages();             // installs itself
    ~ScriptedMessages() override;   // restores the previous service

    void QueueAnswer(int id);
    void QueueSavePath(const CString& path);   // empty: the user cancels
    std::vector<Shown> shown() const;
    std::vector<CString> saveRequests() const; // proposed names, in order
    // The filter and the default extension of each save-file dialog, in order.
    std::vector<std::pair<CString, CString>> saveFilters() const;
    void clear();

    int MessageBox(HWND owner, const CString& text, const CString& caption, UINT type) override;
    bool SaveFileDialog(HWND owner, CString& path, const CString& filter, const CString& defExt) override;

private:
    mutable std::mutex m_mutex;
    std::deque<int> m_answers;
    std::deque<CString> m_paths;
    std::vector<Shown> m_shown;
    std::vector<CString> m_saveRequests;
    std::vector<std::pair<CString, CString>> m_saveFilters;
    MessageService* m_previous;
};

} // namespace tellan

// The framework's message box: the active service with the program's caption.  The text shows
// in the current language when its language file translates it (CMultiRes::Text), else as given.
PLATFORM_CORE_EXPORT int AfxMessageBox(const wchar_t* text, UINT type = MB_OK);
// Language message id (kind 2 resources), as the calibration library shows its messages.
PLATFORM_CORE_EXPORT int AfxMessageBox(UINT messageId, UINT type = MB_OK);
