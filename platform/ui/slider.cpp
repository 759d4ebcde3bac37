// Sliders on QSlider, with the trackbar's notifications.
#include "platform/ui/slider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QSlider>
#include <QWheelEvent>

#include "platform/ui/controls.h"
#include "ui_p.h"

using namespace tellan::ui;
using namespace tellan::ui::detail;

namespace {

class SliderWidget final : public QSlider
{
public:
    SliderWidget(Qt::Orientation o, QWidget* parent) : QSlider(o, parent)
    {
        setPageStep(std::max(1, (maximum() - minimum()) / 5));
        connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) { onAction(action); });
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QSlider::paintEvent(e);
        if (const HWND h = HandleFromWidget(this)) NotifyParent(h, NM_CUSTOMDRAW);
    }

    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton) m_held = true;
        QSlider::mousePressEvent(e);
    }

    void mouseReleaseEvent(QMouseEvent* e) override
    {
        const bool dragged = isSliderDown();
        QSlider::mouseReleaseEvent(e);
        if (e->button() != Qt::LeftButton || !m_held) return;
        m_held = false;
        const HWND h = HandleFromWidget(this);
        if (!h) return;
        if (dragged) scroll(TB_THUMBPOSITION);
        scroll(TB_ENDTRACK);
        if (HandleFromWidget(this)) NotifyParent(h, NM_RELEASEDCAPTURE);
    }

    // A wheel step ends its scroll at once, as a key does: the parent acts on the end code.
    void wheelEvent(QWheelEvent* e) override
    {
        const int before = sliderPosition();
        QSlider::wheelEvent(e);
        if (sliderPosition() != before) scroll(TB_ENDTRACK);
    }

    void keyReleaseEvent(QKeyEvent* e) override
    {
        QSlider::keyReleaseEvent(e);
        if (e->isAutoRepeat()) return;
        switch (e->key()) {
        case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Up: case Qt::Key_Down:
        case Qt::Key_PageUp: case Qt::Key_PageDown: case Qt::Key_Home: case Qt::Key_End:
            scroll(TB_ENDTRACK);
            break;
        default: break;
        }
    }

private:
    void onAction(int action)
    {
        switch (action) {
        case SliderSingleStepAdd: scroll(TB_LINEDOWN); break;
        case SliderSingleStepSub: scroll(TB_LINEUP); break;
        case SliderPageStepAdd: scroll(TB_PAGEDOWN); break;
        case SliderPageStepSub: scroll(TB_PAGEUP); break;
        case SliderToMinimum: scroll(TB_TOP); break;
        case SliderToMaximum: scroll(TB_BOTTOM); break;
        case SliderMove: scroll(TB_THUMBTRACK); break;
        default: break;
        }
    }

    // The parent hears of the move with the position the slider has now (the action has been
    // applied to sliderPosition, which GetPos reads).
    void scroll(UINT code)
    {
        const HWND h = HandleFromWidget(this);
        const HWND parent = h ? parentOf(h) : nullptr;
        if (!parent) return;
        const WORD pos = WORD(sliderPosition());
        const UINT message = orientation() == Qt::Horizontal ? WM_HSCROLL : WM_VSCROLL;
        ::SendMessage(parent, message, MAKEWPARAM(WORD(code), pos), LPARAM(reinterpret_cast<std::uintptr_t>(h)));
    }

    bool m_held = false;
};

SliderWidget* sliderOf(const CWnd* wnd)
{
    return dynamic_cast<SliderWidget*>(wnd->widget());
}

MadeControl makeSlider(const ControlSpec& s)
{
    auto* w = new SliderWidget(s.tpl.has("vertical") ? Qt::Vertical : Qt::Horizontal, s.parent);
    if (s.tpl.has("autoticks")) w->setTickPosition(QSlider::TicksBelow);
    w->setGeometry(s.rect.left, s.rect.top, s.rect.Width(), s.rect.Height());
    return {w, std::make_unique<CSliderCtrl>(), true};
}

[[maybe_unused]] const bool g_registered = [] {
    RegisterControlKind("slider", makeSlider, {"vertical", "autoticks"});
    return true;
}();

} // namespace

void CSliderCtrl::SetRange(int min, int max, BOOL)
{
    if (SliderWidget* s = sliderOf(this)) {
        s->setRange(min, std::max(min, max));
        s->setPageStep(std::max(1, (s->maximum() - s->minimum()) / 5));
    }
}

void CSliderCtrl::SetRangeMin(int min, BOOL redraw)
{
    SetRange(min, GetRangeMax(), redraw);
}

void CSliderCtrl::SetRangeMax(int max, BOOL redraw)
{
    SetRange(GetRangeMin(), max, redraw);
}

void CSliderCtrl::GetRange(int& min, int& max) const
{
    min = GetRangeMin();
    max = GetRangeMax();
}

int CSliderCtrl::GetRangeMin() const
{
    SliderWidget* s = sliderOf(this);
    return s ? s->minimum() : 0;
}

int CSliderCtrl::GetRangeMax() const
{
    SliderWidget* s = sliderOf(this);
    return s ? s->maximum() : 0;
}

void CSliderCtrl::SetPos(int pos)
{
    if (SliderWidget* s = sliderOf(this)) s->setValue(pos);   // QSlider keeps it in range
}

int CSliderCtrl::GetPos() const
{
    SliderWidget* s = sliderOf(this);
    return s ? s->sliderPosition() : 0;
}

void CSliderCtrl::SetTicFreq(int freq)
{
    if (SliderWidget* s = sliderOf(this)) s->setTickInterval(std::max(0, freq));
}

int CSliderCtrl::GetTicFreq() const
{
    SliderWidget* s = sliderOf(this);
    return s ? s->tickInterval() : 0;
}

int CSliderCtrl::SetLineSize(int size)
{
    SliderWidget* s = sliderOf(this);
    if (!s) return 0;
    const int previous = s->singleStep();
    s->setSingleStep(std::max(1, size));
    return previous;
}

int CSliderCtrl::GetLineSize() const
{
    SliderWidget* s = sliderOf(this);
    return s ? s->singleStep() : 0;
}

int CSliderCtrl::SetPageSize(int size)
{
    SliderWidget* s = sliderOf(this);
    if (!s) return 0;
    const int previous = s->pageStep();
    s->setPageStep(std::max(1, size));
    return previous;
}

int CSliderCtrl::GetPageSize() const
{
    SliderWidget* s = sliderOf(this);
    return s ? s->pageStep() : 0;
}
