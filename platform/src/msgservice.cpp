/*
 * Sends message boxes and save-file dialogs to the service installed in g_service, or to a
 * headless one when none is installed. The AfxMessageBox overloads find the text and caption
 * through MultiRes, then call whatever Messages() returns at that moment. ScriptedMessages
 * installs itself on construction, answers from queues filled beforehand and records what it was
 * asked, with one mutex guarding queues and records.
 */
#include "platform/msgservice.h"

#include <atomic>
#include <cstdio>

#include "platform/multires.h"
#include "platform/stringpath.h"

namespace tellan {

MessageService::~MessageService() = default;

namespace {

// Headless: say it on standard error and take the safe answer.
class HeadlessMessages final : public MessageService
{
public:
    int MessageBox(HWND, const CString& text, const CString& caption, UINT type) override
    {
        std::fprintf(stderr, "[%s] %s\n", ToUtf8(caption).c_str(), ToUtf8(text).c_str());
        // The mask drops the icon and default-button bits, so MB_YESNO | MB_ICONQUESTION still
        // reaches the MB_YESNO case.
        switch (type & MB_TYPEMASK) {
        case MB_YESNO: return IDNO;
        case MB_OKCANCEL:
        case MB_YESNOCANCEL:
        case MB_RETRYCANCEL: return IDCANCEL;
        default: return IDOK;
        }
    }
    bool SaveFileDialog(HWND, CString&, const CString&, const CString&) override { return false; }
};

HeadlessMessages g_headless;
// Not owned: an installed service must stay alive until it is replaced. Null selects g_headless.
std::atomic<MessageService*> g_service{nullptr};

} // namespace

MessageService& Messages()
{
    MessageService* s = g_service.load();
    return s ? *s : g_headless;
}

void SetMessageService(MessageService* service)
{
    g_service = service;
}

ScriptedMessages::ScriptedMessages() : m_previous(g_service.load())
{
    SetMessageService(this);
}

// Puts back the service found at construction, so nested objects must be destroyed in reverse
// order; otherwise g_service could be left pointing at a destroyed one.
ScriptedMessages::~ScriptedMessages()
{
    SetMessageService(m_previous);
}

void ScriptedMessages::QueueAnswer(int id)
{
    std::lock_guard lock(m_mutex);
    m_answers.push_back(id);
}

void ScriptedMessages::QueueSavePath(const CString& path)
{
    std::lock_guard lock(m_mutex);
    m_paths.push_back(path);
}

std::vector<ScriptedMessages::Shown> ScriptedMessages::shown() const
{
    std::lock_guard lock(m_mutex);
    return m_shown;
}

std::vector<std::pair<CString, CString>> ScriptedMessages::saveFilters() const
{
    std::lock_guard lock(m_mutex);
    return m_saveFilters;
}

std::vector<CString> ScriptedMessages::saveRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_saveRequests;
}

void ScriptedMessages::clear()
{
    std::lock_guard lock(m_mutex);
    m_answers.clear();
    m_paths.clear();
    m_shown.clear();
    m_saveRequests.clear();
    m_saveFilters.clear();
}

int ScriptedMessages::MessageBox(HWND, const CString& text, const CString& caption, UINT type)
{
    std::lock_guard lock(m_mutex);
    m_shown.push_back({text, caption, type});
    // With the queue empty the answer is IDOK whatever buttons were asked for, unlike the headless
    // IDNO or IDCANCEL.
    if (m_answers.empty()) return IDOK;
    const int answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

bool ScriptedMessages::SaveFileDialog(HWND, CString& path, const CString& filter, const CString& defExt)
{
    std::lock_guard lock(m_mutex);
    // Recorded before the answer overwrites path, so the log holds the name the caller proposed.
    m_saveRequests.push_back(path);
    m_saveFilters.emplace_back(filter, defExt);
    if (m_paths.empty()) return false;
    CString answer = m_paths.front();
    m_paths.pop_front();
    // A queued empty path plays a cancelled dialog: it is used up, and the caller's path stays as
    // it was.
    if (answer.empty()) return false;
    path = answer;
    return true;
}

} // namespace tellan

namespace {
CString programCaption()
{
    HINSTANCE program = MultiRes().ProgramModule();
    return program ? FromUtf8(program->name) : CString(L"Tellan");
}
} // namespace

int AfxMessageBox(const wchar_t* text, UINT type)
{
    return tellan::Messages().MessageBox(nullptr, TranslateText(text), programCaption(), type);
}

int AfxMessageBox(UINT messageId, UINT type)
{
    // A language message is in the language already.
    return tellan::Messages().MessageBox(nullptr, MultiRes().GetMessage(messageId), programCaption(), type);
}
