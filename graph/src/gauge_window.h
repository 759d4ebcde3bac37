// The window forms of the gauges' and the pie's Draw: the client area of a window that shows
// a backing image.
#pragma once

#include "platform/gdi/targets.h"
#include "platform/ui/wnd.h"
#include "platform/wintypes.h"

namespace gauge_detail {

// The backing widget behind a window handle, through the registry of live windows; null when
// the handle is not one of ours (never a cast of the handle).
inline CBackingWidget* backing_widget(HWND wnd)
{
    return tellan::ui::BackingWidgetFromHandle(wnd);
}

} // namespace gauge_detail
