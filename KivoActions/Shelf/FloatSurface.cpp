/*
 * Draws the shelf's content, in collapsed or expanded form, and holds its buttons. It keeps no
 * copy of the files: items, selection, pictures and metadata are read from the shelf at each
 * paint. A button click calls the shelf and, apart from Actions, asks for a repaint, which also
 * brings the buttons in line with the shelf's state. Layout, scrolling and painting share one
 * scroll offset and the fixed 40 pixel bands at the top and bottom.
 */
#include "KivoActions/Shelf/FloatSurface.h"

#include "KivoActions/Shelf/FloatShelf.h"
#include "KivoActions/Shelf/FloatSurfaceAccessible.h"
#include "KivoActions/Shelf/ShelfActionSelection.h"
#include "PlissaCore/PlissaChrome.h"
#include "KivoActions/ActionsText.h"
#include "Platform/NameInSentence.h"

#include <QtGui/QPainter>
#include <QtGui/QHelpEvent>
#include <QtGui/QPainterPath>
#include <QtWidgets/QPushButton>

#include <algorithm>

namespace kivo {

namespace {

QString surfaceText(const char* key)
{
    return QString::fromStdString(actionsShelfText(key));
}

QPushButton* surfaceButton(QWidget* parent, const QString& title, const QString& accessibleName, bool bordered)
{
    auto* button = new QPushButton(title, parent);
    button->setFlat(!bordered);
    button->setAccessibleName(accessibleName);
    // Reachable with Tab, but a mouse click on the button leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::TabFocus);
    QFont font = button->font();
    font.setPixelSize(12);
    font.setWeight(bordered ? QFont::DemiBold : QFont::Normal);
    button->setFont(font);
    return button;
}

void surfaceFillRounded(QPainter& painter, const QRectF& rect, double radius, const QColor& color)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, color);
}

// Draws one text centred vertically in the rectangle. Text that is too wide loses its middle, so
// the start of a file name and its extension stay readable. The painter keeps the font and pen set
// here, so later drawing must set its own.
void surfaceDrawText(QPainter& painter, const QRectF& rect, const QString& text, int pixelSize, bool semibold,
    const QColor& color, Qt::Alignment alignment)
{
    QFont font = painter.font();
    font.setPixelSize(pixelSize);
    font.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    painter.setFont(font);
    painter.setPen(color);
    QString shown = QFontMetrics(font).elidedText(text, Qt::ElideMiddle, int(rect.width()));
    painter.drawText(rect, int(alignment | Qt::AlignVCenter), shown);
}

}

FloatSurface::FloatSurface(FloatShelf& shelf, QWidget* parent)
    : QWidget(parent)
    , m_shelf(shelf)
{
    // Before anything asks for the surface's accessible interface, which is then kept.
    FloatSurfaceAccessible::install();
    m_actionsButton = surfaceButton(this, surfaceText("Actions…"), surfaceText("Actions on selected files"), true);
    m_gridButton = surfaceButton(this, QStringLiteral("▦"), surfaceText("Grid view"), false);
    m_listButton = surfaceButton(this, QStringLiteral("☰"), surfaceText("List view"), false);
    m_collapseButton = surfaceButton(this, QString(), surfaceText("Collapse shelf"), false);
    m_collapseButton->setIcon(QIcon::fromTheme(QStringLiteral("go-up")));
    // An icon theme may lack this icon; the button then shows a character instead of staying
    // blank.
    if (m_collapseButton->icon().isNull())
        m_collapseButton->setText(QStringLiteral("⌃"));
    m_clearButton = surfaceButton(this, surfaceText("Clear"), surfaceText("Clear"), false);
    m_expandButton = surfaceButton(this, QString(), surfaceText("Expand shelf"), false);
    // When collapsed, this button covers the whole surface. It must stay transparent so that the
    // pile painted beneath it shows through.
    m_expandButton->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
    // A click on the button that is already checked unchecks it for a moment; the repaint then
    // sets both buttons from the shelf's list mode again.
    m_gridButton->setCheckable(true);
    m_listButton->setCheckable(true);

    QObject::connect(m_actionsButton, &QPushButton::clicked, this, [this] { performActions(); });
    QObject::connect(m_gridButton, &QPushButton::clicked, this, [this] { m_shelf.setListMode(false); update(); });
    QObject::connect(m_listButton, &QPushButton::clicked, this, [this] { m_shelf.setListMode(true); update(); });
    QObject::connect(m_collapseButton, &QPushButton::clicked, this, [this] { m_shelf.collapse(); update(); });
    QObject::connect(m_expandButton, &QPushButton::clicked, this, [this] {
        m_shelf.expand();
        // The expand button is about to be hidden, so the surface takes the keyboard focus.
        setFocus(Qt::OtherFocusReason);
        update();
    });
    QObject::connect(m_clearButton, &QPushButton::clicked, this, [this] {
        // The URLs are copied first, because items() refers to the very list that remove changes.
        std::vector<QUrl> urls;
        for (const FileItem& item : m_shelf.items())
            urls.push_back(item.url);
        m_shelf.remove(urls);
        update();
    });

    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    // Delivers mouse moves with no button pressed, which hover feedback needs.
    setMouseTracking(true);
    setAccessibleName(surfaceText("Float shelf"));
    refreshControls();
}

// Drops leading parts until the line fits: "A · B · C" becomes "B · C", then "C". The last part is
// returned even if it is too wide, and surfaceDrawText then shortens it.
QString FloatSurface::fittedMetadata(const QString& line, const QFont& font, int width)
{
    const QFontMetrics metrics(font);
    const QString separator = QStringLiteral(" \u00B7 ");
    QString fitted = line;
    while (metrics.horizontalAdvance(fitted) > width && fitted.contains(separator))
        fitted = fitted.mid(fitted.indexOf(separator) + separator.size());
    return fitted;
}

// Gives an item's place in surface coordinates, with scrolling applied. In a list, item 2
// unscrolled starts at y 146, and rows 51 high at a step of 53 leave a gap of 2. In the grid, item
// 4 is in column 1 of row 1, at x 100 and y 136. Painting relies on these numbers, and
// contentHeight must use the same steps of 53 and 90.
QRect FloatSurface::itemRect(int index) const
{
    if (m_shelf.listMode())
        return QRect(8, index * 53 + 40 - m_scrollOffset, width() - 16, 51);
    return QRect((index % 3) * 88 + 12, (index / 3) * 90 + 46 - m_scrollOffset, 78, 80);
}

int FloatSurface::contentHeight() const
{
    const int n = int(m_shelf.items().size());
    // Adding 2 rounds up to full rows: 7 files take 3 rows, or 270 pixels, and an empty shelf
    // takes 0.
    return m_shelf.listMode() ? 53 * n : 90 * ((n + 2) / 3);
}

int FloatSurface::maxScrollOffset() const
{
    // The 80 is the top and bottom bands together. At height 300, ten list rows need 530 pixels,
    // 220 are visible, and the offset can reach 310. The inner maximum covers surfaces lower than
    // 80.
    return std::max(0, contentHeight() - std::max(0, height() - 80));
}

void FloatSurface::clampScrollOffset()
{
    // The upper bound is at least 0, as std::clamp requires.
    m_scrollOffset = std::clamp(m_scrollOffset, 0, maxScrollOffset());
}

void FloatSurface::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A taller surface allows less scrolling; an old offset would leave a blank strip under the
    // last item.
    clampScrollOffset();
    refreshControls();
}

// Sets visibility, enabled state, position and check marks from the shelf. Because paintEvent
// calls it, a repaint is enough after a state change. Anything added here must do nothing when its
// value is unchanged, or painting would keep triggering itself.
void FloatSurface::refreshControls()
{
    const bool collapsed = m_shelf.state().isCollapsed;
    const int h = height();
    m_actionsButton->setVisible(!collapsed);
    m_actionsButton->setEnabled(m_shelf.canPresentActions());
    // The hint depends on the selection alone, the enabled state on canPresentActions, so the two
    // can change separately.
    m_actionsButton->setToolTip(m_shelf.state().selection.empty() ? surfaceText("Select files to act")
                                                                  : surfaceText("Actions on selected files"));
    // The bottom row is placed from the lower edge and shares it with the painted drag area, which
    // ends at x 102.
    m_actionsButton->setGeometry(110, h - 34, 102, 28);
    for (QPushButton* button : { m_gridButton, m_listButton, m_collapseButton, m_clearButton })
        button->setVisible(!collapsed);
    m_expandButton->setVisible(collapsed);
    m_expandButton->setGeometry(rect());
    m_gridButton->setGeometry(166, 8, 35, 26);
    m_listButton->setGeometry(202, 8, 35, 26);
    m_collapseButton->setGeometry(244, 8, 28, 26);
    m_clearButton->setGeometry(218, h - 34, 58, 28);
    m_gridButton->setChecked(!m_shelf.listMode());
    m_listButton->setChecked(m_shelf.listMode());
}

// Refreshes the buttons, then paints either the collapsed pile or, from top to bottom, the header,
// the clipped items and the footer.
void FloatSurface::paintEvent(QPaintEvent*)
{
    refreshControls();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPalette& colors = palette();
    const QColor controlBackground = colors.color(QPalette::Base);
    const std::vector<FileItem>& items = m_shelf.items();
    const int n = int(items.size());
    const int w = width();
    const int h = height();
    // Treats a null picture like a missing one. The pointer leads into the shelf's own map, so it
    // must not outlive this paint.
    auto preview = [&](const QUrl& url) -> const QImage* {
        auto found = m_shelf.previews().find(url);
        return found == m_shelf.previews().end() || found->second.isNull() ? nullptr : &found->second;
    };
    auto drawAspectFit = [&](const QImage* image, const QRectF& box) {
        if (!image)
            return;
        // The smaller ratio keeps the whole picture inside the box: 200 by 100 in 28 by 28 gives
        // 0.14, so 28 by 14, centred. Small pictures are enlarged. The lower limit of 1 prevents
        // division by zero.
        double scale = std::min(box.width() / std::max(image->width(), 1), box.height() / std::max(image->height(), 1));
        QSizeF size(image->width() * scale, image->height() * scale);
        QRectF target(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
        painter.drawImage(target, *image);
    };

    if (m_shelf.state().isCollapsed) {
        // Paints from back to front so that the first file lies on top, at 13, 13, with the third
        // at 19, 21. An empty shelf skips the loop and shows a count of 0.
        for (int i = std::min(n, 3) - 1; i >= 0; --i) {
            QRectF tile(13 + 3 * i, 13 + 4 * i, 30, 30);
            surfaceFillRounded(painter, tile, 6, controlBackground);
            drawAspectFit(preview(items[i].url), tile.adjusted(2, 2, -2, -2));
        }
        surfaceFillRounded(painter, QRectF(17, 60, 28, 18), 9, PlissaChrome::accent().color());
        surfaceDrawText(painter, QRectF(17, 61, 28, 16), QString::number(n), 11, true, PlissaChrome::paper().color(), Qt::AlignHCenter);
        return;
    }

    QString title = surfaceText("Float · %lld selected");
    // The placeholder is replaced by hand, since QString::arg does not know this form.
    title.replace(QStringLiteral("%lld"), QString::number(m_shelf.state().selection.size()));
    surfaceDrawText(painter, QRectF(12, 12, 150, 20), title, 12, true, colors.color(QPalette::WindowText), Qt::AlignLeft);
    QColor track = colors.color(QPalette::WindowText);
    track.setAlphaF(0.1);
    surfaceFillRounded(painter, QRectF(166, 8, 72, 26), 7, track);
    // Lights the half of the track that belongs to the current mode; the flat buttons lie over it.
    surfaceFillRounded(painter, m_shelf.listMode() ? QRectF(203, 10, 33, 22) : QRectF(168, 10, 33, 22), 5, controlBackground);
    painter.fillRect(QRectF(0, 39, w, 0.5), PlissaChrome::separator());

    painter.save();
    // Keeps half-scrolled items out of the header and footer. The restore after the loop lifts the
    // clip so that the footer can be drawn.
    painter.setClipRect(QRect(0, 40, w, h - 80));
    for (int i = 0; i < n; ++i) {
        const QRect r = itemRect(i);
        // Skips items wholly outside the visible band. In a list scrolled by 60, item 0 ends at y
        // 31 and is skipped, while item 1 spans 33 to 84 and is drawn.
        if (r.y() + r.height() <= 40 || r.y() >= h - 40)
            continue;
        const QUrl& url = items[i].url;
        const bool selected = m_shelf.state().selection.count(url) != 0;
        // Shown as recognisable: a line break or a control character as a mark.
        const QString name = QString::fromStdString(nameInSentence(lastPathComponent(url).toStdString()));
        if (m_shelf.listMode()) {
            if (selected)
                surfaceFillRounded(painter, r, 7, PlissaChrome::hairline().color());
            drawAspectFit(preview(url), QRectF(12, r.y() + 10, 28, 28));
            surfaceDrawText(painter, QRectF(49, r.y() + 7, 190, 18), name, 13, false, PlissaChrome::ink().color(), Qt::AlignLeft);
            auto line = m_shelf.metadata().find(url);
            QString metadata = line == m_shelf.metadata().end() ? surfaceText("Loading…") : QString::fromStdString(line->second);
            // Must match the size and weight that surfaceDrawText uses below, or the line would be
            // fitted to the wrong width.
            QFont small = painter.font();
            small.setPixelSize(11);
            small.setWeight(QFont::Normal);
            surfaceDrawText(painter, QRectF(49, r.y() + 27, 190, 16), fittedMetadata(metadata, small, 190), 11, false,
                PlissaChrome::inkSecondary().color(), Qt::AlignLeft);
            if (selected) {
                QPen check(PlissaChrome::ink().color(), 2);
                painter.setPen(check);
                // The tick spans x 249 to 259, clear of the texts, which end at 239.
                painter.drawPolyline(QPolygonF({ QPointF(249, r.y() + 35), QPointF(253, r.y() + 39), QPointF(259, r.y() + 31) }));
            }
        } else {
            QRectF tile(r.x() + 10, r.y(), 58, 58);
            surfaceFillRounded(painter, tile, 8, controlBackground);
            drawAspectFit(preview(url), tile.adjusted(3, 3, -3, -3));
            if (selected) {
                QPainterPath ring;
                ring.addRoundedRect(tile.adjusted(-1, -1, 1, 1), 9, 9);
                painter.strokePath(ring, QPen(PlissaChrome::accent().color(), 1));
            }
            surfaceDrawText(painter, QRectF(r.x(), r.y() + 63, 78, 16), name, 11, false, colors.color(QPalette::WindowText), Qt::AlignHCenter);
        }
        // Marks the item the keyboard is on, which need not be selected, and only while the
        // surface itself has the focus.
        if (hasFocus() && m_focusedURL == url) {
            QPainterPath ring;
            ring.addRoundedRect(QRectF(r).adjusted(1, 1, -1, -1), 6, 6);
            painter.strokePath(ring, QPen(PlissaChrome::focusRing().color(), 2));
        }
        // Comes last for the item, so the badge lies over its picture and rings.
        if (m_hover && r.contains(*m_hover)) {
            QRectF badge(r.x() + r.width() - 20, r.y() + 4, 16, 16);
            surfaceFillRounded(painter, badge, 8, Qt::darkGray);
            surfaceDrawText(painter, badge.translated(0, -1), QStringLiteral("×"), 14, false, Qt::white, Qt::AlignHCenter);
        }
    }
    painter.restore();

    painter.fillRect(QRectF(0, h - 40, w, 0.5), PlissaChrome::separator());
    // This is painted, not a button, so mouse events here go to the surface.
    surfaceFillRounded(painter, QRectF(10, h - 34, 92, 28), 7, PlissaChrome::accent().color());
    surfaceDrawText(painter, QRectF(10, h - 30, 92, 20), surfaceText("⠿ Drag all"), 12, true, PlissaChrome::paper().color(), Qt::AlignHCenter);
}

bool FloatSurface::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // The text is set just before the base class shows it. Off the items it is emptied, so the
        // last path does not linger.
        if (auto hit = hitItem(help->pos()))
            setToolTip(hit->first.url.toLocalFile());
        else
            setToolTip(QString());
    }
    return QWidget::event(event);
}

void FloatSurface::performActions()
{
    // Until connect has supplied a presenter, there is nothing to call.
    if (!m_shelf.presentActions())
        return;
    // Without a snapshot nothing is presented. The snapshot lives only for the duration of the
    // call, so a presenter that needs it later has to copy it.
    if (std::optional<SelectionSnapshot> snapshot = ShelfActionSelection::snapshot(m_shelf.items(), m_shelf.state().selection, m_shelf.scopeLeases()))
        m_shelf.presentActions()(*snapshot);
}

}
