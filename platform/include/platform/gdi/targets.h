// What a CDC draws on: an image in memory, a window's backing image, a printer (PDF).
#pragma once

#include <functional>

#include <QImage>
#include <QWidget>

#include "platform/gdi/dc.h"

class QPdfWriter;

// Draws into the caller's image, which must outlive the DC and must not be copied or painted
// by anyone else while the DC exists.  Images that are not 32-bit are converted to
// Format_RGB32 first.  `monochrome` makes the DC report a two-colour device (NUMCOLORS 2).
class PLATFORM_GUI_EXPORT CImageDC : public CDC
{
public:
    explicit CImageDC(QImage& image, bool monochrome = false);
    ~CImageDC() override;
};

// A printer: drawing goes to the PDF writer, in its device units (its resolution is
// LOGPIXELSX/Y).  IsPrinting() is true.  The writer must outlive the DC; the first page is
// open from the start, StartPage after an EndPage opens the next one.
class PLATFORM_GUI_EXPORT CPrinterDC : public CDC
{
public:
    explicit CPrinterDC(QPdfWriter& writer, bool monochrome = false);
    ~CPrinterDC() override;
};

// A window that shows a backing image.  Code draws into the image through a CClientDC at
// any time; the widget repaints from the image.  When the widget is resized the image is
// resized (new area in COLOR_WINDOW) and the paint handler, if any, redraws it all.
class PLATFORM_GUI_EXPORT CBackingWidget : public QWidget
{
public:
    using PaintHandler = std::function<void(CDC* dc, const CRect& client)>;

    explicit CBackingWidget(QWidget* parent = nullptr);
    ~CBackingWidget() override;

    void setPaintHandler(PaintHandler handler);
    // Redraws the whole image through the paint handler now (WM_PAINT on an invalid window).
    void redraw();
    CRect clientRect() const;
    const QImage& backingImage() const { return m_image; }
    QImage& backingImage() { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class CClientDC;
    QImage m_image;
    PaintHandler m_handler;
    int m_openDCs = 0;
};

// Draws into a backing widget's image and schedules a repaint of the widget when it ends.
// The widget must outlive the DC.
class PLATFORM_GUI_EXPORT CClientDC : public CDC
{
public:
    explicit CClientDC(CBackingWidget* widget);
    ~CClientDC() override;

private:
    CBackingWidget* m_widget;
};
