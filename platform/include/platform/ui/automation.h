// Scripted tours of a program's dialogs, for demonstrations and end-to-end tests: a program
// that takes a script runs it on its user-interface thread while its dialogs run as usual.
//
// A script is text, one step per line ('#' starts a comment).  Steps act on the active
// dialog (the top modal one), wait for conditions, never for a fixed time, and fail after
// the step's time-out (default 20 s, "timeout SECONDS" changes it):
//
//     wait-dialog ID          until the active dialog has template ID
//     click ID                press the control ID of the active dialog (must be enabled)
//     key NAME                a key to the focused control: Return, Escape, Tab, Alt+X, ...
//     syscommand ID           a system menu command to the active dialog
//     close                   the close box of the active dialog
//     wait-enabled ID...      until these controls of the active dialog are enabled
//     expect-enabled ID...    fail unless these controls are enabled
//     expect-disabled ID...   fail unless these controls are disabled
//     expect-text ID "TEXT"   fail unless the control shows TEXT
//     select ID "TEXT"        choose the combo box entry TEXT
//     check ID ROW COLUMN     click the middle of a list's cell (toggles a check cell)
//     pause MS                show the window for a while (demonstrations only)
//     shot FILE               screenshot of the active dialog's window, as the screen shows
//                             it, into FILE (PNG); prints "screenshot: FILE"
//     print "TEXT"            prints TEXT
//     quit [CODE]             ends the program with CODE (default 0)
//
// Each step prints "tour: STEP" on standard output.  A failed step prints "tour: failed: ..."
// on standard error and ends the program with exit code 3.
#pragma once

#include <string>

#include "platform_gui_export.h"

namespace tellan::ui {

// Starts the script of `path` on the running application's event loop.  False (with a
// message on standard error) when the file cannot be read or a step is not understood.
PLATFORM_GUI_EXPORT bool StartTour(const std::string& path);
PLATFORM_GUI_EXPORT bool StartTourText(const std::string& text, const std::string& name);

} // namespace tellan::ui
