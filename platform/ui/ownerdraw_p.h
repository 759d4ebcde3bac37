// The owner-drawn frame: a window that keeps a backing image, which its parent dialog draws
// when asked with WM_DRAWITEM (after it is shown or resized, and after Invalidate).
#pragma once

#include "platform/gdi/targets.h"

namespace tellan::ui::detail {

class OwnerDrawFrame final : public CBackingWidget
{
public:
    explicit OwnerDrawFrame(QWidget* parent);
    // Asks the owner to draw soon; requests made before it does are one.  erase: the image
    // is filled with the window colour first.
    void requestDraw(bool erase);
    // Draws now (what the request does when it runs).
    void drawNow();

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    bool m_pending = false;
    bool m_erase = false;
};

} // namespace tellan::ui::detail
