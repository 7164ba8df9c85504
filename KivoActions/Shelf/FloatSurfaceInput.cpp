/*
 * Turns mouse, wheel, key and drag events into changes of the shelf's selection, contents and
 * scroll position. A press is remembered in m_down and m_downURL; moving three points or more
 * makes it a window move or an outgoing drag, while a release without a drag settles the
 * selection. State is changed on a copy and written back through setState(). Selection changes
 * from the keyboard or an assistive technology end in selectionDidChange(), which repaints and
 * announces them. Dropped files are read on a worker thread and added on the main thread.
 */
#include "KivoActions/Shelf/FloatSurface.h"

#include "KivoActions/Shelf/FloatShelf.h"
#include "Platform/MainThread.h"

#include <QtCore/QMimeData>
#include <QtCore/QThreadPool>
#include <QtGui/QDrag>
#include <QtGui/QKeyEvent>
#include <QtGui/QWindow>
#include <QtCore/QPointer>
#include <QtGui/QAccessible>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

// The toggling modifier: Command on the Mac, Control here.
bool surfaceToggles(Qt::KeyboardModifiers modifiers)
{
    return modifiers.testFlag(Qt::ControlModifier);
}

}

int FloatSurface::indexOf(const QUrl& url) const
{
    const auto& items = m_shelf.items();
    auto found = std::find_if(items.begin(), items.end(), [&](const FileItem& item) { return item.url == url; });
    return found == items.end() ? -1 : int(found - items.begin());
}

std::optional<std::pair<FileItem, QRect>> FloatSurface::hitItem(QPoint point) const
{
    // The header and footer take 40 points each, so a file scrolled partly beneath them can't be
    // hit there: at height 300 only y from 40 to 259 counts.
    if (point.y() < 40 || point.y() >= height() - 40)
        return std::nullopt;
    const auto& items = m_shelf.items();
    for (int i = 0; i < int(items.size()); ++i) {
        if (itemRect(i).contains(point))
            return std::make_pair(items[i], itemRect(i));
    }
    return std::nullopt;
}

void FloatSurface::setSelection(std::set<QUrl> selection)
{
    FloatShelfState state = m_shelf.state();
    state.selection = std::move(selection);
    m_shelf.setState(state);
}

void FloatSurface::selectionDidChange()
{
    m_shelf.touch();
    update();
    QAccessibleEvent changed(this, QAccessible::SelectionWithin);
    QAccessible::updateAccessibility(&changed);
}

void FloatSurface::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    const int h = height();
    activateWindow();
    setFocus(Qt::MouseFocusReason);
    m_shelf.touch();

    auto allURLs = [this] {
        std::vector<QUrl> urls;
        for (const FileItem& item : m_shelf.items())
            urls.push_back(item.url);
        return urls;
    };
    // The zones are tested from the right, so each branch needs only its left edge. In the header,
    // 166 to 201 is grid, 202 to 243 list and 244 onwards collapse; in the footer, up to 109 is
    // drag all, 110 to 218 actions and beyond that clear.
    if (p.y() < 40 && p.x() >= 244) {
        m_shelf.collapse();
    } else if (p.y() < 40 && p.x() >= 166) {
        m_shelf.setListMode(p.x() >= 202);
    } else if (p.y() > h - 40 && p.x() > 218) {
        m_shelf.remove(allURLs());
    } else if (p.y() > h - 40 && p.x() >= 110) {
        performActions();
    } else if (p.y() > h - 40) {
        m_draggingAll = true;
        m_down = p;
    } else if (auto hit = hitItem(p)) {
        const QRect& r = hit->second;
        const QUrl url = hit->first.url;
        // The 24-point square in the file's top right corner removes it and records no press, so
        // no drag or selection follows.
        if (QRect(r.x() + r.width() - 24, r.y(), 24, 24).contains(p)) {
            m_shelf.remove({ url });
        } else {
            m_down = p;
            m_downURL = url;
            m_focusedURL = url;
            std::set<QUrl> selection = m_shelf.state().selection;
            const bool selected = selection.count(url) != 0;
            if (surfaceToggles(event->modifiers())) {
                if (selected)
                    selection.erase(url);
                else
                    selection.insert(url);
                setSelection(selection);
            } else if (!selected) {
                // A plain press on a file already selected changes nothing yet, so that the whole
                // selection can be dragged; mouseReleaseEvent() narrows it to this file if no drag
                // came.
                setSelection({ url });
            }
        }
    } else {
        // Kept without a URL: in the free left part of the header such a press can become a window
        // move.
        m_down = p;
    }
    update();
}

void FloatSurface::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_down && m_downURL && !surfaceToggles(event->modifiers()))
        setSelection({ *m_downURL });
    m_down.reset();
    m_downURL.reset();
    m_draggingAll = false;
    update();
}

void FloatSurface::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    m_hover = p;
    update();
    if (!m_down || !(event->buttons() & Qt::LeftButton))
        return;
    // Small jitter remains a click: a move by (2, 2) is 2.8 points and is ignored, while (3, 0) is
    // enough.
    if (std::hypot(p.x() - m_down->x(), p.y() - m_down->y()) < 3)
        return;
    if (m_down->y() < 40) {
        m_down.reset();
        if (QWindow* window = this->window()->windowHandle())
            window->startSystemMove();
        return;
    }
    std::vector<QUrl> urls;
    if (m_draggingAll) {
        for (const FileItem& item : m_shelf.items())
            urls.push_back(item.url);
    } else if (m_downURL) {
        urls = dragURLs();
    }
    if (urls.empty())
        return;
    // Cleared before the drag starts, so that a later release or move can't take this press for a
    // click or start a second drag.
    m_down.reset();
    startDrag(urls, p);
}

std::vector<QUrl> FloatSurface::dragURLs() const
{
    if (!m_downURL)
        return {};
    const auto& selection = m_shelf.state().selection;
    // A file outside the selection travels alone: with A and B selected, a Control press that has
    // just deselected A drags only A.
    if (!selection.count(*m_downURL))
        return { *m_downURL };
    std::vector<QUrl> urls;
    for (const FileItem& item : m_shelf.items()) {
        if (selection.count(item.url))
            urls.push_back(item.url);
    }
    return urls;
}

void FloatSurface::setDragging(bool dragging)
{
    FloatShelfState state = m_shelf.state();
    state.isDragging = dragging;
    m_shelf.setState(state);
}

void FloatSurface::startDrag(const std::vector<QUrl>& urls, QPoint at)
{
    setDragging(true);
    // The drag holds access to the files it carries until it ends.
    auto lease = SecurityScopeLease::make(urls);
    auto* data = new QMimeData;
    data->setUrls(QList<QUrl>(urls.begin(), urls.end()));
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    auto picture = m_shelf.previews().find(urls.front());
    if (picture != m_shelf.previews().end() && !picture->second.isNull())
        drag->setPixmap(QPixmap::fromImage(picture->second.scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    (void)at;
    // exec() returns only when the drag is over, but events are still delivered meanwhile; the
    // flag lets the drag handlers turn away the shelf's own files.
    m_dragOutRunning = true;
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    m_dragOutRunning = false;
    lease.reset();
    setDragging(false);
    m_shelf.touch();
    // The drag takes over the button release, so mouseReleaseEvent() can't be counted on to reset
    // these.
    m_downURL.reset();
    m_draggingAll = false;
    update();
}

void FloatSurface::keyPressEvent(QKeyEvent* event)
{
    const bool toggling = surfaceToggles(event->modifiers());
    const bool list = m_shelf.listMode();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        performActions();
        return;
    case Qt::Key_Space:
        toggleFocusedSelection();
        return;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        removeFocusedItem();
        return;
    case Qt::Key_Left:
        moveFocus(-1, toggling);
        return;
    case Qt::Key_Right:
        moveFocus(1, toggling);
        return;
    case Qt::Key_Down:
        moveFocus(list ? 1 : 3, toggling);
        return;
    case Qt::Key_Up:
        moveFocus(list ? -1 : -3, toggling);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

bool FloatSurface::focusNextPrevChild(bool next)
{
    // The loop: surface, grid, list, collapse, actions, clear, surface; the
    // expand button alone while collapsed.
    std::vector<QWidget*> loop { this };
    if (m_shelf.state().isCollapsed)
        loop.push_back(m_expandButton);
    else
        loop.insert(loop.end(), { m_gridButton, m_listButton, m_collapseButton, m_actionsButton, m_clearButton });
    std::erase_if(loop, [](QWidget* widget) { return !widget->isEnabled(); });
    QWidget* current = focusWidget() ? focusWidget() : this;
    auto at = std::find(loop.begin(), loop.end(), current);
    int index = at == loop.end() ? 0 : int(at - loop.begin());
    int count = int(loop.size());
    // Adding count - 1 steps back without a negative remainder: with six entries, going back from
    // index 0 gives 5, the clear button.
    QWidget* target = loop[(index + (next ? 1 : count - 1)) % count];
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void FloatSurface::moveFocus(int step, bool toggling)
{
    const auto& items = m_shelf.items();
    const int n = int(items.size());
    if (n == 0)
        return;
    const int current = m_focusedURL ? indexOf(*m_focusedURL) : -1;
    // A step past either end stops at the first or last file: with five files, 3 + 3 goes to 4 and
    // 1 - 3 to 0. Without a focused file, any arrow key starts at the first.
    const int target = current < 0 || current + step < 0 ? 0 : std::min(current + step, n - 1);
    const QUrl url = items[target].url;
    m_focusedURL = url;
    std::set<QUrl> selection = m_shelf.state().selection;
    if (toggling) {
        if (!selection.erase(url))
            selection.insert(url);
    } else {
        selection = { url };
    }
    setSelection(selection);
    scrollToReveal(target);
    selectionDidChange();
}

void FloatSurface::toggleFocusedSelection()
{
    if (!m_focusedURL || indexOf(*m_focusedURL) < 0)
        return;
    std::set<QUrl> selection = m_shelf.state().selection;
    if (!selection.erase(*m_focusedURL))
        selection.insert(*m_focusedURL);
    setSelection(selection);
    selectionDidChange();
}

void FloatSurface::removeFocusedItem()
{
    if (m_focusedURL)
        removeFromShelf(*m_focusedURL);
}

void FloatSurface::removeFromShelf(const QUrl& url)
{
    if (indexOf(url) < 0)
        return;
    // url may refer to m_focusedURL, which can change once the items do, so it isn't read after
    // this call.
    m_shelf.remove({ url });
    selectionDidChange();
}

void FloatSurface::toggleSelection(const QUrl& url)
{
    const int index = indexOf(url);
    if (index < 0)
        return;
    m_focusedURL = url;
    std::set<QUrl> selection = m_shelf.state().selection;
    if (!selection.erase(url))
        selection.insert(url);
    setSelection(selection);
    scrollToReveal(index);
    selectionDidChange();
}

void FloatSurface::scrollToReveal(int index)
{
    // The arithmetic takes the rectangle as already scrolled. At height 300 the visible band is 40
    // to 260: with an offset of 100, a row at y 10 brings it to 70, and a row ending at 290 adds
    // 30.
    const QRect r = itemRect(index);
    const int h = height();
    if (r.y() < 40)
        m_scrollOffset = std::max(0, m_scrollOffset + r.y() - 40);
    if (r.y() + r.height() > h - 40)
        m_scrollOffset += r.y() + r.height() - (h - 40);
    clampScrollOffset();
}

void FloatSurface::reconcileFocus(const std::vector<FileItem>& previousItems)
{
    if (!m_focusedURL || indexOf(*m_focusedURL) >= 0)
        return;
    // The focus goes to the file that moved into the lost one's place, or to the last. From A, B,
    // C, losing B (index 1) gives C; losing C (index 2) is capped to 1, B. A file unknown to the
    // old list counts as index 0.
    auto was = std::find_if(previousItems.begin(), previousItems.end(), [&](const FileItem& item) { return item.url == *m_focusedURL; });
    const int j = was == previousItems.end() ? 0 : int(was - previousItems.begin());
    const auto& items = m_shelf.items();
    if (items.empty())
        m_focusedURL.reset();
    else
        m_focusedURL = items[std::min(j, int(items.size()) - 1)].url;
}

void FloatSurface::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The current items stand in for the previous ones, so a focus on a vanished file falls back
    // to the first.
    reconcileFocus(m_shelf.items());
    if (!m_focusedURL && !m_shelf.items().empty())
        m_focusedURL = m_shelf.items().front().url;
    update();
}

void FloatSurface::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void FloatSurface::wheelEvent(QWheelEvent* event)
{
    // Pixel deltas are used as they are; otherwise the angle comes in eighths of a degree, and a
    // usual notch of 120 makes 15 degrees and so 10 points.
    int delta = event->pixelDelta().isNull() ? event->angleDelta().y() / 8 * 10 / 15 : event->pixelDelta().y();
    m_scrollOffset = std::clamp(m_scrollOffset - delta, 0, maxScrollOffset());
    update();
}

void FloatSurface::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    FloatShelfState state = m_shelf.state();
    state.isHovered = true;
    m_shelf.setState(state);
    // Has to follow setState(): the copy above still says collapsed, and writing it later would
    // carry that back.
    if (m_shelf.state().isCollapsed)
        m_shelf.expand();
}

void FloatSurface::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    FloatShelfState state = m_shelf.state();
    state.isHovered = false;
    m_shelf.setState(state);
    m_shelf.touch();
    m_hover.reset();
    update();
}

void FloatSurface::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->source() == this || m_dragOutRunning || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    // Undone by endDropHover(): on leaving, on a refused drop, or once the dropped files have been
    // added.
    setDragging(true);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void FloatSurface::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->source() == this || m_dragOutRunning) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void FloatSurface::dragLeaveEvent(QDragLeaveEvent* event)
{
    QWidget::dragLeaveEvent(event);
    endDropHover();
}

void FloatSurface::endDropHover()
{
    setDragging(false);
    m_shelf.touch();
}

void FloatSurface::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    const bool onlyFiles = std::all_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
    // One URL that isn't a local file refuses the whole drop. all_of() is true for an empty list,
    // hence the separate test.
    if (urls.isEmpty() || !onlyFiles || event->source() == this) {
        event->ignore();
        endDropHover();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    auto lease = SecurityScopeLease::make(std::vector<QUrl>(urls.begin(), urls.end()));
    QPointer<FloatSurface> surface(this);
    // Asking the file system about each file happens off the main thread.
    QThreadPool::globalInstance()->start([urls, lease, surface]() mutable {
        std::vector<FileItem> items;
        for (const QUrl& url : urls)
            items.emplace_back(url);
        MainThread::post([items = std::move(items), lease, surface]() mutable {
            // Tested on the main thread, where widgets are destroyed, so the surface can't vanish
            // between the test and its use. The captured lease keeps access open until the items
            // are added.
            if (!surface)
                return;
            surface->m_shelf.add(items);
            surface->m_shelf.show();
            lease.reset();
            surface->endDropHover();
        });
    });
}

}
