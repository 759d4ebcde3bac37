// The list control with per-cell data and check cells, on QTableWidget.
#include "platform/ui/combolist.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <vector>

#include "platform/ui/controls.h"
#include "ui_p.h"

using namespace tellan::ui;
using namespace tellan::ui::detail;

namespace {

constexpr int kDataRole = Qt::UserRole + 1;

Qt::Alignment alignmentOf(int format)
{
    switch (format) {
    case LVCFMT_RIGHT: return Qt::AlignRight | Qt::AlignVCenter;
    case LVCFMT_CENTER: return Qt::AlignHCenter | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

class ComboListWidget;

// Check cells: the mark centred in the cell, toggled by a click or the space bar.
class CheckDelegate final : public QStyledItemDelegate
{
public:
    explicit CheckDelegate(ComboListWidget* list);
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* e, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index) override;

private:
    QRect markRect(const QStyleOptionViewItem& option) const;
    ComboListWidget* m_list;
};

class ComboListWidget final : public QTableWidget
{
public:
    explicit ComboListWidget(QWidget* parent) : QTableWidget(parent)
    {
        setItemDelegate(new CheckDelegate(this));
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setWordWrap(false);
        verticalHeader()->hide();
        verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
        horizontalHeader()->setHighlightSections(false);
        horizontalHeader()->setStretchLastSection(false);
        applyStyles();
    }

    struct Column
    {
        int kind = CL_KIND_TEXT;
        Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    };
    std::vector<Column> columns;
    DWORD styles = 0;
    DWORD extendedStyles = 0;
    CComboList* listener = nullptr;   // the object that subclassed the control

    bool isCheck(int column) const { return column >= 0 && column < int(columns.size()) && columns[size_t(column)].kind == CL_KIND_CHECK; }

    void applyStyles()
    {
        setShowGrid(styles & CLS_GRIDLINES);
        setSelectionBehavior(styles & CLS_FULLROWSELECT ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    }

    QTableWidgetItem* cell(int row, int column) const
    {
        if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return nullptr;
        return item(row, column);
    }

    QTableWidgetItem* makeCell(int column)
    {
        auto* it = new QTableWidgetItem;
        it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        it->setTextAlignment(columns[size_t(column)].align);
        it->setData(kDataRole, QVariant::fromValue<qulonglong>(0));
        return it;
    }

    // A check cell toggled by the user: the new state is stored before anyone hears of it.
    void userToggle(int row, int column)
    {
        QTableWidgetItem* it = cell(row, column);
        if (!it || !isCheck(column)) return;
        const DWORD oldData = DWORD(it->data(kDataRole).toULongLong());
        const DWORD newData = oldData == 1 ? 0 : 1;
        it->setData(kDataRole, QVariant::fromValue<qulonglong>(newData));
        CComboList* target = listener;
        if (!target) target = dynamic_cast<CComboList*>(WindowFromHandle(HandleFromWidget(this)));
        if (target) target->OnCheckChanged(row, column, oldData, newData);
    }
};

CheckDelegate::CheckDelegate(ComboListWidget* list) : QStyledItemDelegate(list), m_list(list) {}

QRect CheckDelegate::markRect(const QStyleOptionViewItem& option) const
{
    QStyleOptionButton box;
    QStyle* style = m_list->style();
    QRect r = style->subElementRect(QStyle::SE_CheckBoxIndicator, &box, m_list);
    r.moveCenter(option.rect.center());
    return r;
}

void CheckDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!m_list->isCheck(index.column())) return QStyledItemDelegate::paint(p, option, index);
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    opt.text.clear();
    QStyle* style = m_list->style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, p, m_list);
    QStyleOptionButton box;
    box.initFrom(m_list);
    box.rect = markRect(option);
    const bool on = index.data(kDataRole).toULongLong() == 1;
    box.state = (m_list->isEnabled() ? QStyle::State_Enabled : QStyle::State_None) | (on ? QStyle::State_On : QStyle::State_Off);
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, p, m_list);
}

bool CheckDelegate::editorEvent(QEvent* e, QAbstractItemModel*, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (!m_list->isCheck(index.column())) return false;
    switch (e->type()) {
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() != Qt::LeftButton || !option.rect.contains(me->position().toPoint())) return false;
        m_list->userToggle(index.row(), index.column());
        return true;
    }
    case QEvent::MouseButtonDblClick: return true;   // one toggle per click, not two
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key != Qt::Key_Space && key != Qt::Key_Select) return false;
        m_list->userToggle(index.row(), index.column());
        return true;
    }
    default: return false;
    }
}

ComboListWidget* listOf(const CWnd* wnd)
{
    return dynamic_cast<ComboListWidget*>(wnd->widget());
}

MadeControl makeComboList(const ControlSpec& s)
{
    auto* w = new ComboListWidget(s.parent);
    w->setGeometry(s.rect.left, s.rect.top, s.rect.Width(), s.rect.Height());
    return {w, std::make_unique<CComboList>(), true};
}

[[maybe_unused]] const bool g_registered = [] {
    RegisterControlKind("combolist", makeComboList);
    return true;
}();

} // namespace

CComboList::CComboList() = default;

CComboList::~CComboList()
{
    if (ComboListWidget* w = listOf(this); w && w->listener == this) w->listener = nullptr;
}

BOOL CComboList::SubclassDlgItem(UINT id, CWnd* parent)
{
    if (!parent) return FALSE;
    const HWND h = parent->GetDlgItemHandle(int(id));
    auto* w = dynamic_cast<ComboListWidget*>(WidgetFromHandle(h));
    if (!w) return FALSE;
    if (ComboListWidget* old = listOf(this); old && old != w && old->listener == this) old->listener = nullptr;
    SubclassHandle(h);
    w->listener = this;
    return TRUE;
}

int CComboList::InsertColumn(int column, const wchar_t* heading, int format, int width)
{
    ComboListWidget* w = listOf(this);
    if (!w || column < 0) return -1;
    const int at = std::min(column, w->columnCount());
    ComboListWidget::Column c;
    c.align = alignmentOf(format);
    w->columns.insert(w->columns.begin() + at, c);
    w->insertColumn(at);
    auto* header = new QTableWidgetItem(toQ(heading ? heading : L""));
    header->setTextAlignment(c.align);
    w->setHorizontalHeaderItem(at, header);
    for (int row = 0; row < w->rowCount(); ++row) w->setItem(row, at, w->makeCell(at));
    if (width >= 0) w->setColumnWidth(at, width);
    return at;
}

int CComboList::GetColumnCount() const
{
    ComboListWidget* w = listOf(this);
    return w ? w->columnCount() : 0;
}

BOOL CComboList::SetColumnWidth(int column, int width)
{
    ComboListWidget* w = listOf(this);
    if (!w || column < 0 || column >= w->columnCount()) return FALSE;
    if (width == LVSCW_AUTOSIZE_USEHEADER) {
        QHeaderView* header = w->horizontalHeader();
        const QString text = w->horizontalHeaderItem(column) ? w->horizontalHeaderItem(column)->text() : QString();
        width = header->fontMetrics().horizontalAdvance(text) + 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 8;
        // As a list view does, the last column takes the rest of the list's width.
        if (column == w->columnCount() - 1) {
            int used = 0;
            for (int c = 0; c < column; ++c) used += w->columnWidth(c);
            const int frame = 2 * w->frameWidth() + w->verticalScrollBar()->sizeHint().width();
            width = std::max(width, w->width() - frame - used);
        }
    }
    if (width < 0) return FALSE;
    w->setColumnWidth(column, width);
    return TRUE;
}

int CComboList::GetColumnWidth(int column) const
{
    ComboListWidget* w = listOf(this);
    return w && column >= 0 && column < w->columnCount() ? w->columnWidth(column) : 0;
}

BOOL CComboList::SetCellKind(int column, int kind)
{
    ComboListWidget* w = listOf(this);
    if (!w || column < 0 || column >= int(w->columns.size()) || (kind != CL_KIND_TEXT && kind != CL_KIND_CHECK)) return FALSE;
    w->columns[size_t(column)].kind = kind;
    w->viewport()->update();
    return TRUE;
}

int CComboList::GetCellKind(int column) const
{
    ComboListWidget* w = listOf(this);
    return w && column >= 0 && column < int(w->columns.size()) ? w->columns[size_t(column)].kind : -1;
}

DWORD CComboList::GetListStyles() const
{
    ComboListWidget* w = listOf(this);
    return w ? w->styles : 0;
}

void CComboList::SetListStyles(DWORD styles)
{
    if (ComboListWidget* w = listOf(this)) {
        w->styles = styles;
        w->applyStyles();
    }
}

DWORD CComboList::GetExtendedStyle() const
{
    ComboListWidget* w = listOf(this);
    return w ? w->extendedStyles : 0;
}

void CComboList::SetExtendedStyle(DWORD styles)
{
    if (ComboListWidget* w = listOf(this)) w->extendedStyles = styles;
}

int CComboList::InsertItem(int row, const wchar_t* text)
{
    ComboListWidget* w = listOf(this);
    if (!w || row < 0) return -1;
    const int at = std::min(row, w->rowCount());
    w->insertRow(at);
    for (int column = 0; column < w->columnCount(); ++column) w->setItem(at, column, w->makeCell(column));
    if (QTableWidgetItem* it = w->cell(at, 0)) it->setText(toQ(text ? text : L""));
    return at;
}

int CComboList::GetItemCount() const
{
    ComboListWidget* w = listOf(this);
    return w ? w->rowCount() : 0;
}

BOOL CComboList::DeleteItem(int row)
{
    ComboListWidget* w = listOf(this);
    if (!w || row < 0 || row >= w->rowCount()) return FALSE;
    w->removeRow(row);
    return TRUE;
}

BOOL CComboList::DeleteAllItems()
{
    ComboListWidget* w = listOf(this);
    if (!w) return FALSE;
    w->setRowCount(0);
    return TRUE;
}

BOOL CComboList::SetItemText(int row, int column, const wchar_t* text)
{
    ComboListWidget* w = listOf(this);
    QTableWidgetItem* it = w ? w->cell(row, column) : nullptr;
    if (!it) return FALSE;
    const QString t = toQ(text ? text : L"");
    // Live values arrive far more often than they change.
    if (it->text() != t) it->setText(t);
    return TRUE;
}

CString CComboList::GetItemText(int row, int column) const
{
    ComboListWidget* w = listOf(this);
    QTableWidgetItem* it = w ? w->cell(row, column) : nullptr;
    return it ? fromQ(it->text()) : CString();
}

BOOL CComboList::SetItemData(int row, int column, DWORD data)
{
    ComboListWidget* w = listOf(this);
    QTableWidgetItem* it = w ? w->cell(row, column) : nullptr;
    if (!it) return FALSE;
    if (it->data(kDataRole).toULongLong() != data) it->setData(kDataRole, QVariant::fromValue<qulonglong>(data));
    return TRUE;
}

DWORD CComboList::GetItemData(int row, int column) const
{
    ComboListWidget* w = listOf(this);
    QTableWidgetItem* it = w ? w->cell(row, column) : nullptr;
    return it ? DWORD(it->data(kDataRole).toULongLong()) : 0;
}

BOOL CComboList::ToggleCheck(int row, int column)
{
    ComboListWidget* w = listOf(this);
    if (!w || !w->cell(row, column) || !w->isCheck(column)) return FALSE;
    w->userToggle(row, column);
    return TRUE;
}

void CComboList::OnCheckChanged(int row, int column, DWORD oldData, DWORD newData)
{
    NMCOMBOLIST n;
    n.hdr.code = CLN_CHECKCHANGED;
    n.row = row;
    n.column = column;
    n.oldData = oldData;
    n.newData = newData;
    NotifyParent(m_hWnd, n.hdr);
}
