// Scoped state of a drawing context: an object selected for a block and a saved device state,
// both undone when the block ends, early returns and exceptions included.
#pragma once

#include <memory>

#include "platform/gdi/dc.h"
#include "platform_gui_export.h"

namespace tellan::gdi {

// Selects a pen, brush, font or bitmap (or a stock object) into `dc` for the guard's life; the
// object that was selected before comes back at its end.  The guard holds that object, so it
// comes back even when its wrapper was destroyed meanwhile.  A null object, one of the wrong
// kind or a bitmap refused by the DC selects nothing and restores nothing.
class PLATFORM_GUI_EXPORT ScopedSelect
{
public:
    ScopedSelect(CDC* dc, CGdiObject* obj);
    ScopedSelect(CDC* dc, int stockObject);
    ~ScopedSelect();
    ScopedSelect(const ScopedSelect&) = delete;
    ScopedSelect& operator=(const ScopedSelect&) = delete;

    // Whether the object was selected.
    bool selected() const { return m_selected; }

private:
    void select(const std::shared_ptr<GdiData>& obj);

    CDC* m_dc;
    std::shared_ptr<GdiData> m_prev;
    bool m_selected = false;
};

// SaveDC for the guard's life, RestoreDC(index) at its end: objects, colours, modes, alignment,
// clipping and position come back as they were.
class PLATFORM_GUI_EXPORT ScopedSaveDC
{
public:
    explicit ScopedSaveDC(CDC* dc);
    ~ScopedSaveDC();
    ScopedSaveDC(const ScopedSaveDC&) = delete;
    ScopedSaveDC& operator=(const ScopedSaveDC&) = delete;

    // The depth SaveDC returned (0: nothing was saved, nothing will be restored).
    int index() const { return m_index; }

private:
    CDC* m_dc;
    int m_index;
};

} // namespace tellan::gdi
