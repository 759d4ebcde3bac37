#include "graph/g_errors.h"

#include "g_engine_p.h"

CInvalidArgException::CInvalidArgException(const char* what) : std::invalid_argument(what) {}
CInvalidArgException::~CInvalidArgException() = default;

std::unique_ptr<CBitmap> gdiCopyBitmap(HBITMAP bmp)
{
    CBitmap* src = CBitmap::FromHandle(bmp);
    BITMAP bm{};
    if (!src || !src->GetBitmap(&bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0) return nullptr;
    auto copy = std::make_unique<CBitmap>();
    if (!copy->CreateBitmap(bm.bmWidth, bm.bmHeight, bm.bmPlanes, bm.bmBitsPixel, nullptr)) return nullptr;
    CDC from, to;
    from.CreateCompatibleDC(nullptr);
    to.CreateCompatibleDC(nullptr);
    CBitmap* oldFrom = from.SelectObject(src);
    CBitmap* oldTo = to.SelectObject(copy.get());
    to.BitBlt(0, 0, bm.bmWidth, bm.bmHeight, &from, 0, 0, SRCCOPY);
    from.SelectObject(oldFrom);
    to.SelectObject(oldTo);
    return copy;
}

void gdiDrawBitmap(CDC* dc, CBitmap& bmp, int x, int y)
{
    BITMAP bm{};
    if (!bmp.GetBitmap(&bm)) return;
    CDC mem;
    if (!mem.CreateCompatibleDC(dc)) return;
    CBitmap* old = mem.SelectObject(&bmp);
    dc->BitBlt(x, y, bm.bmWidth, bm.bmHeight, &mem, 0, 0, SRCCOPY);
    mem.SelectObject(old);
}
