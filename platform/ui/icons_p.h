// Icons loaded from the compiled-in resources.
#pragma once

#include <QImage>

#include "platform/ui/wnd.h"

namespace tellan::ui::detail {
// The image of an icon handle (null image for a null handle).
QImage iconImage(HICON icon);
} // namespace tellan::ui::detail
