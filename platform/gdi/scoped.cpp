/*
 * Scope guards that change a drawing context and undo it on destruction, one for a single selected
 * object, one for the whole state.
 */
#include "platform/gdi/scoped.h"

#include "gdi_p.h"

namespace tellan::gdi {

ScopedSelect::ScopedSelect(CDC* dc, CGdiObject* obj) : m_dc(dc)
{
    select(lockObject(obj));
}

ScopedSelect::ScopedSelect(CDC* dc, int stockObject) : m_dc(dc)
{
    select(stockData(stockObject));
}

void ScopedSelect::select(const std::shared_ptr<GdiData>& obj)
{
    HDC d = m_dc ? m_dc->m_hDC : nullptr;
    if (!d || !obj) return;
    std::shared_ptr<GdiData>* slot = nullptr;
    switch (obj->kind)
    {
    case Kind::Pen:
        slot = &d->st.pen;
        break;
    case Kind::Brush:
        slot = &d->st.brush;
        break;
    case Kind::Font:
        slot = &d->st.font;
        break;
    case Kind::Bitmap:
        slot = &d->st.bitmap;
        break;
    default:
        return;
    }
    // Holding a share keeps the earlier object alive until the destructor reselects it.
    std::shared_ptr<GdiData> prev = *slot;
    m_dc->SelectObject(wrapperFor(obj));
    // If the slot doesn't hold obj now, m_prev stays null and nothing is restored.
    m_selected = *slot == obj;
    if (m_selected) m_prev = std::move(prev);
}

ScopedSelect::~ScopedSelect()
{
    if (m_prev && m_dc) m_dc->SelectObject(wrapperFor(m_prev));
}

ScopedSaveDC::ScopedSaveDC(CDC* dc) : m_dc(dc), m_index(dc ? dc->SaveDC() : 0) {}

ScopedSaveDC::~ScopedSaveDC()
{
    // Passing the depth, say 2, not -1, still finds this save if a later one stayed open.
    if (m_dc && m_index > 0) m_dc->RestoreDC(m_index);
}

} // namespace tellan::gdi
