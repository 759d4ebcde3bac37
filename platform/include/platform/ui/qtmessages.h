// The message service on Qt: message boxes and the save-file dialog, modal to the owner
// window (or, without one, to the active dialog).  Calls from other threads are carried out
// on the user-interface thread, which they wait for.
#pragma once

#include "platform/msgservice.h"
#include "platform_gui_export.h"

namespace tellan::ui {

class PLATFORM_GUI_EXPORT QtMessages : public MessageService
{
public:
    int MessageBox(HWND owner, const CString& text, const CString& caption, UINT type) override;
    // Asks before overwriting an existing file; the filter "Text Files (*.txt)|*.txt||" shows
    // the described names; defExt is added to a name typed without an extension.
    bool SaveFileDialog(HWND owner, CString& path, const CString& filter, const CString& defExt) override;
};

// "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||" -> Qt's ";;"-separated filter list.
PLATFORM_GUI_EXPORT CString QtFileFilter(const CString& windowsFilter);

} // namespace tellan::ui
