/*
 * Shows the settings panes as a list view and keeps its selection in step with a getter and setter
 * supplied by the caller. refresh() turns panes into rows, hands them to the model when they
 * differ from the current ones, then selects the row whose pane id the getter returns. The
 * delegate paints straight from the model's row vector, because the item roles carry only text and
 * height. A user's selection travels the other way, through selectionChanged() into the setter.
 * m_updating is raised while the list moves the selection itself, so that those changes are not
 * written back.
 */
#include "PlissaMac/SettingsSidebarList.h"

#include "PlissaCore/FoldedTile.h"
#include "PlissaCore/PlissaAppearance.h"
#include "PlissaCore/PlissaChrome.h"
#include "PlissaMac/PlissaMacStrings.h"
#include "PlissaMac/SettingsShellMetrics.h"

#include <QAbstractListModel>
#include <QEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace kivo {

using namespace SettingsShellMetrics;

// Flat model over one vector of rows. Reading the vector directly is fine, but replacing it has to
// go through reset() so that the view learns of it.
class SidebarModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    std::vector<SidebarRow> rows;

    // Replaces all rows inside a model reset. The view drops its selection and current index when
    // that happens, so the caller has to select again, as refresh() does.
    void reset(std::vector<SidebarRow> newRows)
    {
        beginResetModel();
        rows = std::move(newRows);
        endResetModel();
    }

    // A valid parent is itself a row, and rows have no children, so only the root reports a count.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(rows.size()); }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(rows.size()))
            return {};
        const SidebarRow& row = rows[std::size_t(index.row())];
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
        case Qt::ToolTipRole:
            // Pane rows take their text from the pane's title and leave row.text empty; heading
            // and no-results rows do the reverse, and a gap has no text at all.
            if (row.kind == SidebarRow::Kind::pane)
                return QString::fromStdString(row.pane.title);
            if (row.kind == SidebarRow::Kind::gap)
                return {};
            return QString::fromStdString(row.text);
        case Qt::SizeHintRole:
            // Only the height matters here: gaps differ from the other kinds. The delegate's
            // sizeHint() reads this same role.
            return QSize(0, int(row.height()));
        default:
            return {};
        }
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid() || index.row() >= int(rows.size()))
            return Qt::NoItemFlags;
        // Headings, gaps and the no-results row never take the selection,
        // by mouse or keyboard.
        return rows[std::size_t(index.row())].selectable() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
                                                           : Qt::NoItemFlags;
    }
};

namespace {

class SidebarDelegate : public QStyledItemDelegate {
public:
    SidebarDelegate(SidebarModel* model, QObject* parent) : QStyledItemDelegate(parent), m_model(model) { }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        return index.data(Qt::SizeHintRole).toSize();
    }

    // Draws each kind of row entirely by itself, without calling the base class, so any hover or
    // focus look would have to be added here.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (index.row() >= int(m_model->rows.size()))
            return;
        const SidebarRow& row = m_model->rows[std::size_t(index.row())];
        const QRectF r(option.rect);
        const bool dark = PlissaAppearance::isDark();
        // The view uses one painter for many rows, so the font, pen, brush and render hint set
        // below must not leak into the next row.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        switch (row.kind) {
        case SidebarRow::Kind::gap:
            break;
        case SidebarRow::Kind::heading:
        case SidebarRow::Kind::empty: {
            QFont font = option.font;
            font.setPixelSize(11);
            if (row.kind == SidebarRow::Kind::heading)
                font.setWeight(QFont::DemiBold);
            painter->setFont(font);
            painter->setPen(PlissaChrome::inkTertiary().color());
            const QRectF textRect = r.adjusted(paneCellLeading, 0, -paneCellTrailing, 0);
            // Text too wide for the cell ends in an ellipsis. It is measured with the same 11
            // pixel font that was just set, otherwise the cut would fall in the wrong place.
            painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(font).elidedText(QString::fromStdString(row.text), Qt::ElideRight, int(textRect.width())));
            break;
        }
        case SidebarRow::Kind::pane: {
            // Selection has two looks. In the active window the row gets the accent fill and white
            // text; in an inactive one it gets a faint grey wash and keeps the normal ink.
            const bool selected = option.state & QStyle::State_Selected;
            // Emphasized: selected in the active window.
            const bool emphasized = selected && (option.state & QStyle::State_Active);
            if (selected) {
                // Inset by 1 at top and bottom, so the highlights of two neighbouring rows would
                // stand 2 apart.
                const QRectF highlight = r.adjusted(10, 1, -10, -1);
                // The saturated accent in both appearances keeps white text readable.
                QColor fill = emphasized ? PlissaChrome::accent().light().color()
                                         : (dark ? QColor(255, 255, 255, 30) : QColor(0, 0, 0, 22));
                painter->setPen(Qt::NoPen);
                painter->setBrush(fill);
                painter->drawRoundedRect(highlight, 7, 7);
            }
            // The cell: 18 in from the leading edge, 10 from the trailing edge.
            const QRectF cell(r.left() + paneCellLeading, r.top(), r.width() - paneCellLeading - paneCellTrailing,
                r.height());
            // Centres the tile vertically. A tile of 20 in a row 32 high, for instance, would
            // start 16 - 10 = 6 below the row's top.
            const QPointF tileOrigin(cell.left(), cell.center().y() - tileSize / 2);
            FoldedTile::paint(*painter, tileOrigin, tileSize, row.pane.symbol.symbolName, row.pane.tint,
                PlissaAppearance::increasedContrast());
            QFont font = option.font;
            font.setPixelSize(int(labelFontSize));
            font.setWeight(QFont::Normal);
            painter->setFont(font);
            painter->setPen(emphasized ? QColor(Qt::white) : PlissaChrome::ink().color());
            // The label gets what is left of the cell after the tile and the spacing, and the
            // title is elided to that width.
            const QRectF label(cell.left() + tileSize + tileLabelSpacing, cell.top(),
                cell.width() - tileSize - tileLabelSpacing, cell.height());
            const QString title = QFontMetrics(font).elidedText(QString::fromStdString(row.pane.title),
                Qt::ElideRight, int(label.width()));
            painter->drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
            break;
        }
        }
        painter->restore();
    }

private:
    // Borrowed, not owned: the list is the parent of both the model and this delegate.
    SidebarModel* m_model;
};

}

SettingsSidebarList::SettingsSidebarList(QWidget* parent)
    : QListView(parent)
    , m_model(new SidebarModel(this))
{
    setModel(m_model);
    // The view does not take ownership of a delegate; passing the list as parent is what frees it.
    setItemDelegate(new SidebarDelegate(m_model, this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Gap rows have their own height. With uniform sizes the view would measure one row and use
    // that size for the rest.
    setUniformItemSizes(false);
    setSpacing(0);
    setMouseTracking(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setFocusPolicy(Qt::StrongFocus);
    // The viewport is a separate widget with its own background, so the fill is turned off for
    // both it and the list.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; outline: none; }"));
    // The list keeps 12 points above its first row.
    setViewportMargins(0, int(listTopInset), 0, 0);
}

SettingsSidebarList::~SettingsSidebarList() = default;

const std::vector<SidebarRow>& SettingsSidebarList::rows() const
{
    return m_model->rows;
}

// Row number of the selection, or -1 when nothing is selected. Single selection mode means the
// first index is the only one.
int SettingsSidebarList::selectedRow() const
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

QRect SettingsSidebarList::rowRect(int row) const
{
    return visualRect(m_model->index(row));
}

void SettingsSidebarList::refresh(const std::vector<SettingsPane>& panes, Binding selection)
{
    m_selection = std::move(selection);
    setAccessibleName(PlissaMacStrings::text("Settings", locale()));
    const std::string noResults = PlissaMacStrings::text("No results", locale()).toStdString();
    std::vector<SidebarRow> newRows = sidebarRows(panes, noResults);

    // Raised before the reset and lowered after the last selection change, so selectionChanged()
    // does not call the setter for anything done in between.
    m_updating = true;
    // Equal rows are left alone, which spares the view a reset and keeps its selection. m_reloads
    // counts the resets that really happened.
    if (newRows != m_model->rows) {
        m_model->reset(std::move(newRows));
        ++m_reloads;
    }
    // A binding without a getter counts as having no selection.
    const std::optional<std::string> current = m_selection.get ? m_selection.get() : std::nullopt;
    int found = -1;
    if (current) {
        for (std::size_t i = 0; i < m_model->rows.size(); ++i) {
            const SidebarRow& row = m_model->rows[i];
            if (row.kind == SidebarRow::Kind::pane && row.pane.id == *current) {
                found = int(i);
                break;
            }
        }
    }
    if (found >= 0) {
        m_allowsEmptySelection = false;
        if (selectedRow() != found) {
            const QModelIndex index = m_model->index(found);
            // The selection and the current index are separate in Qt. The second call moves the
            // keyboard's starting point to the same row, and NoUpdate keeps it from touching the
            // selection again.
            selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        }
    } else {
        // The selected pane is not among the rows, for example because a search hides it. The
        // highlight goes, but the caller's selection is left as it was.
        m_allowsEmptySelection = true;
        if (selectedRow() >= 0)
            clearSelection();
    }
    m_updating = false;
}

// Runs for user changes and for the list's own. The base class goes first so that the view always
// repaints; the rest handles only changes made outside refresh().
void SettingsSidebarList::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QListView::selectionChanged(selected, deselected);
    if (m_updating)
        return;
    const int row = selectedRow();
    if (row < 0) {
        // A pane is shown: the list keeps it selected.
        if (!m_allowsEmptySelection && !deselected.isEmpty()) {
            // Selecting the old row again calls this method a second time. The flag ends that
            // nested call early, so the setter is not called for a pane that never stopped being
            // selected.
            m_updating = true;
            selectionModel()->select(deselected, QItemSelectionModel::Select);
            m_updating = false;
        }
        return;
    }
    // Only a pane row has an id to report, and a binding without a setter makes the selection
    // one-way.
    if (row < int(m_model->rows.size()) && m_model->rows[std::size_t(row)].kind == SidebarRow::Kind::pane
        && m_selection.set)
        m_selection.set(m_model->rows[std::size_t(row)].pane.id);
}

void SettingsSidebarList::changeEvent(QEvent* event)
{
    QListView::changeEvent(event);
    // The highlight's colour depends on whether the window is active, so the rows are repainted
    // when that changes. They are drawn on the viewport, hence the update there.
    if (event->type() == QEvent::ActivationChange)
        viewport()->update();
}

}
