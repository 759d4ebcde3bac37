// Drawing targets: the caller's image, a PDF printer, a window's backing image.
#include <QPaintEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QResizeEvent>

#include "gdi_p.h"
#include "platform/gdi/targets.h"

using namespace tellan::gdi;

namespace {

// The HDC keeps a pointer to the image and to its pixels, so the image must outlive it and must
// not be reassigned or resized meanwhile.
HDC__* rasterDC(QImage& image, bool mono)
{
    auto* d = new HDC__(HDC__::Type::Image);
    d->mono = mono;
    // Nothing to draw on: draw on a scratch pixel instead of failing every call.
    QImage& target = image.isNull() ? d->scratch : image;
    if (image.isNull())
        target = QImage(1, 1, QImage::Format_RGB32);
    // These three formats are drawn in place. Another format, such as Format_RGB888, is converted
    // to RGB32 in the caller's own image, which keeps the new format afterwards.
    switch (target.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied: break;
    default: target = target.convertToFormat(QImage::Format_RGB32); break;
    }
    d->image = &target;
    // bits() detaches an image that shares its pixels, so copies made earlier stay unchanged.
    d->bits = target.bits();
    d->bpl = target.bytesPerLine();
    d->width = target.width();
    d->height = target.height();
    return d;
}

} // namespace

CImageDC::CImageDC(QImage& image, bool monochrome)
{
    m_hDC = m_hAttribDC = rasterDC(image, monochrome);
}

CImageDC::~CImageDC() = default;

CPrinterDC::CPrinterDC(QPdfWriter& writer, bool monochrome)
{
    auto* d = new HDC__(HDC__::Type::Printer);
    d->writer = &writer;
    d->printing = true;
    d->mono = monochrome;
    m_hDC = m_hAttribDC = d;
    m_bPrinting = TRUE;
    // Begins painting on the writer now instead of at the first drawing call.
    d->painter();
}

CPrinterDC::~CPrinterDC() = default;

// ---- the backing widget

CBackingWidget::CBackingWidget(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A QImage with a zero side is null, hence the minimum of one pixel each way.
    m_image = QImage(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    m_image.fill(toQColor(GetSysColor(COLOR_WINDOW)));
}

CBackingWidget::~CBackingWidget() = default;

void CBackingWidget::setPaintHandler(PaintHandler handler)
{
    m_handler = std::move(handler);
}

CRect CBackingWidget::clientRect() const
{
    return CRect(0, 0, m_image.width(), m_image.height());
}

void CBackingWidget::redraw()
{
    if (!m_handler)
        return;
    CClientDC dc(this);
    m_handler(&dc, clientRect());
}

void CBackingWidget::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.drawImage(event->rect().topLeft(), m_image, event->rect());
}

void CBackingWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // An open client DC draws into the current image; it is resized when that DC ends.
    if (m_openDCs > 0 || size() == m_image.size())
        return;
    QImage next(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    next.fill(toQColor(GetSysColor(COLOR_WINDOW)));
    {
        // The block ends the painter before the image is handed over.
        QPainter p(&next);
        p.drawImage(0, 0, m_image);
    }
    m_image = next;
    redraw();
    update();
}

CClientDC::CClientDC(CBackingWidget* widget) : m_widget(widget)
{
    if (!widget)
        return;
    // A hidden widget gets its resize event only when shown: draw at its current size.
    if (widget->m_openDCs == 0 && widget->size() != widget->m_image.size() && !widget->size().isEmpty()) {
        // Growing from 100 x 100 to 300 x 200 keeps the old pixels at the top left and leaves the
        // rest in the window colour.
        QImage next(widget->size(), QImage::Format_RGB32);
        next.fill(toQColor(GetSysColor(COLOR_WINDOW)));
        QPainter p(&next);
        p.drawImage(0, 0, widget->m_image);
        p.end();
        widget->m_image = next;
    }
    // Counted after the replacement above: from here on the image stays put, and nested DCs share
    // it.
    ++widget->m_openDCs;
    m_hDC = m_hAttribDC = rasterDC(widget->m_image, false);
}

CClientDC::~CClientDC()
{
    // The HDC goes first, because the resize below replaces the image it points into.
    DeleteDC();
    if (!m_widget)
        return;
    --m_widget->m_openDCs;
    m_widget->update();
    if (m_widget->m_openDCs == 0 && m_widget->size() != m_widget->m_image.size()) {
        // Qt's own resize event was ignored while a DC was open, so it is repeated here by hand.
        QResizeEvent ev(m_widget->size(), m_widget->m_image.size());
        m_widget->resizeEvent(&ev);
    }
}
