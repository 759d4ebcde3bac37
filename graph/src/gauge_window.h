// The window forms of the gauges' and the pie's Draw: the client area of a window that shows
// a backing image.
#pragma once

#include "platform/gdi/targets.h"
#include "platform/wintypes.h"

namespace gauge_detail {

// The backing widget behind a window handle; null when the handle is not one.
inline CBackingWidget* backing_widget(HWND wnd)
{
    if (!wnd) return nullptr;
    return dynamic_cast<CBackingWidget*>(reinterpret_cast<QWidget*>(wnd));
}

} // namespace gauge_detail
