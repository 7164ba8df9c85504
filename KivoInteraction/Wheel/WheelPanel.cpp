/*
 * The window that shows the wheel and receives the file drag. Drag events are turned into an
 * offset from the centre, then a segment, then an entry of the current page; resting on a
 * navigation entry turns the page, and dropping on an operation checks the files on a pool thread
 * before submitting them. The presentation's descriptors and m_page.entries must stay in the same
 * order, because the hovered index is used for both. A sequence number ties the enter, leave and
 * drop events of one drag together.
 */
#include "KivoInteraction/Wheel/WheelPanel.h"

#include "KivoCore/Family/WheelRecipeOperation.h"
#include "KivoCore/KivoPreferences.h"
#include "KivoInteraction/InteractionStrings.h"
#include "KivoInteraction/Wheel/WheelPresentation.h"
#include "KivoInteraction/Wheel/WheelView.h"
#include "Platform/MainThread.h"
#include "Platform/NameInSentence.h"
#include "PlissaCore/PlissaIcon.h"
#include "PlissaCore/PlissaSurface.h"

#include <QtCore/QMimeData>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QPainter>
#include <QtGui/QRegion>

namespace kivo {

WheelPanel::WheelPanel(SubmitFunction onSubmit, KivoPreferences* preferences)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
          | Qt::BypassWindowManagerHint | Qt::NoDropShadowWindowHint)
    , m_presentation(new WheelPresentation(preferences ? preferences : &KivoPreferences::shared(), this))
    , m_onSubmit(std::move(onSubmit))
    , m_page(WheelPage::make(0, 0))
{
    // Override-redirect: above other windows at the pop-up level, on every
    // workspace, never managed or focused.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground, PlissaSurfaces::windowSystemComposites());
    setAcceptDrops(true);
    setFixedSize(side, side);
    setWindowTitle(QString::fromStdString(interactionLocalized("File operations")));
    m_view = new WheelView(*m_presentation, this);
    m_view->setGeometry(rect());
    m_navigationHover = new QTimer(this);
    m_navigationHover->setSingleShot(true);
    m_navigationHover->setTimerType(Qt::PreciseTimer);
    m_navigationHover->setInterval(400);
    connect(m_navigationHover, &QTimer::timeout, this, [this] {
        // The pending pair is copied because navigate() clears m_pendingNavigation while still
        // using the entry it was given by reference. The hover is compared again so that a page
        // turns only if the pointer is still on that segment.
        if (auto pending = m_pendingNavigation; pending && m_presentation->hoveredIndex() == pending->second)
            navigate(pending->first, pending->second);
    });
}

WheelPanel::~WheelPanel() = default;

void WheelPanel::resizeEvent(QResizeEvent*)
{
    m_view->setGeometry(rect());
    // Without a compositor the window cannot be see-through: it is cut to the
    // circle that holds the ring and its hit slop.
    if (!PlissaSurfaces::windowSystemComposites())
        setMask(QRegion(rect(), QRegion::Ellipse));
}

void WheelPanel::cancelNavigationHover()
{
    m_navigationHover->stop();
    m_pendingNavigation.reset();
}

bool WheelPanel::hasNavigationHover() const
{
    return m_navigationHover->isActive();
}

// The list is stored before showPage runs, since that takes both the page count and the
// descriptors from it. A latch from the former list would block a segment of the new one.
void WheelPanel::setOperations(std::vector<Operation> operations)
{
    cancelNavigationHover();
    m_operations = std::move(operations);
    m_navigationLatch.reset();
    showPage(0);
}

void WheelPanel::showPage(int pageIndex)
{
    m_page = WheelPage::make(static_cast<int>(m_operations.size()), pageIndex);
    std::vector<OperationDescriptor> descriptors;
    for (const WheelPage::Entry& entry : m_page.entries)
        descriptors.push_back(descriptor(entry));
    m_presentation->setOperations(std::move(descriptors));
    m_presentation->setPageLabel(m_page.pageLabel());
    // An index from the previous page would point at a different entry on this one, so the hover
    // and its summary are dropped.
    m_presentation->setHoveredIndex(std::nullopt);
    m_presentation->setRecipeSummary(std::nullopt);
}

OperationDescriptor WheelPanel::descriptor(const WheelPage::Entry& entry) const
{
    if (entry.kind == WheelPage::Entry::Kind::operation)
        return m_operations[static_cast<std::size_t>(entry.operationIndex)]->descriptor();
    const bool more = entry.kind == WheelPage::Entry::Kind::more;
    OperationDescriptor navigation;
    navigation.id = more ? "wheel.more" : "wheel.back";
    // front() needs a non-empty list. Navigation entries exist only when there are more than eight
    // operations, so one is there to lend its kind.
    navigation.kind = m_operations.front()->descriptor().kind;
    navigation.title = interactionLocalized(more ? "MORE" : "BACK");
    navigation.systemImage = std::string(PlissaIcons::symbolName(more ? PlissaIcon::more : PlissaIcon::undo));
    navigation.supportsBatch = true;
    navigation.supportsCancellation = true;
    navigation.producesFiles = true;
    return navigation;
}

void WheelPanel::prewarmLayout(const std::vector<OperationDescriptor>& descriptors)
{
    // Runs at most once, and not while the wheel is visible or holds operations, because it
    // replaces the presented descriptors and empties them at the end.
    if (m_hasPrewarmedLayout || isVisible() || !m_operations.empty())
        return;
    m_hasPrewarmedLayout = true;
    std::vector<OperationDescriptor> first(descriptors.begin(), descriptors.begin() + std::min<std::size_t>(descriptors.size(), 8));
    m_presentation->setOperations(std::move(first));
    // Paint once into an image: fonts, symbols and the surface are loaded now,
    // not when the wheel first appears under the pointer.
    ensurePolished();
    QImage scratch(size(), QImage::Format_ARGB32_Premultiplied);
    scratch.fill(Qt::transparent);
    QPainter painter(&scratch);
    // 332 is the side of the standard ring's square, 2 * (160 + 6), so this offset centres the
    // ring in the panel.
    m_view->paintWheel(painter, QPointF((width() - 332) / 2.0, (height() - 332) / 2.0));
    painter.end();
    m_presentation->setOperations({});
}

QPointF WheelPanel::offsetFromCentre(QPointF point) const
{
    // The ring's geometry has y growing upward.
    return { point.x() - width() / 2.0, height() / 2.0 - point.y() };
}

WheelGeometry WheelPanel::pageGeometry() const
{
    return WheelGeometry::standard(static_cast<int>(m_presentation->operations().size()));
}

// Returns whether the point lies on a segment, which decides whether the drag is accepted there.
// While the latch holds it returns true without hovering anything, so the drag stays accepted
// after a page turn.
bool WheelPanel::updateHover(QPointF point)
{
    const QPointF offset = offsetFromCentre(point);
    const std::optional<int> index = pageGeometry().index(offset);
    if (m_navigationLatch) {
        // The latch is tested with the geometry of the page that was left, as the new page may
        // have a different number of segments.
        if (m_navigationLatch->first.index(offset) == m_navigationLatch->second)
            return true;
        m_navigationLatch.reset();
    }
    const std::optional<int> old = m_presentation->hoveredIndex();
    if (!old && !index)
        return false;
    // Moving within one segment returns before the timer is touched, so a slightly shaking pointer
    // still turns the page 400 ms after it arrived.
    if (old && index && *old == *index)
        return true;
    cancelNavigationHover();
    m_presentation->setHoveredIndex(index);
    std::optional<std::string> summary;
    if (index && *index >= 0 && *index < static_cast<int>(m_page.entries.size())) {
        const WheelPage::Entry& entry = m_page.entries[static_cast<std::size_t>(*index)];
        if (entry.kind == WheelPage::Entry::Kind::operation) {
            // The cast gives null for other kinds of operation, and the summary then stays empty.
            auto* recipe = dynamic_cast<WheelRecipeOperation*>(m_operations[static_cast<std::size_t>(entry.operationIndex)].get());
            if (recipe)
                summary = recipe->summary();
        }
    }
    m_presentation->setRecipeSummary(summary);
    if (!index)
        return false;
    if (*index < static_cast<int>(m_page.entries.size()) && m_page.entries[static_cast<std::size_t>(*index)].isNavigation()) {
        // The index is kept with the entry so that the timeout can tell whether the pointer has
        // moved on.
        m_pendingNavigation = std::make_pair(m_page.entries[static_cast<std::size_t>(*index)], *index);
        m_navigationHover->start();
    }
    return true;
}

void WheelPanel::navigate(const WheelPage::Entry& entry, int fromIndex)
{
    cancelNavigationHover();
    // Counted before showPage replaces the descriptors, because the latch needs the old ring. With
    // nine operations, "more" is segment 7 of 8, at 315 degrees; the next page has three segments,
    // and the same spot falls in its segment 0, an operation that would otherwise be hovered at
    // once.
    const int leftCount = static_cast<int>(m_presentation->operations().size());
    if (entry.kind == WheelPage::Entry::Kind::operation)
        return;
    showPage(entry.kind == WheelPage::Entry::Kind::more ? m_page.pageIndex + 1 : m_page.pageIndex - 1);
    // The pointer still rests where the navigation segment was; until it leaves
    // that area it neither hovers nor drops on the new page's segment there.
    m_navigationLatch = std::make_pair(WheelGeometry::standard(leftCount), fromIndex);
}

// Returns true once the files are handed to the pool, so an accepted drop can still be rejected
// later by the availability check. False means that nothing was started.
bool WheelPanel::performDrop(const QList<QUrl>& urls, QPointF point)
{
    // The drop may come at a point no move reported, so the hover is brought up to date first.
    // This can also start the navigation timer, which is stopped again below.
    updateHover(point);
    if (m_navigationLatch && m_navigationLatch->first.index(offsetFromCentre(point)) == m_navigationLatch->second)
        return false;
    const std::optional<int> hovered = m_presentation->hoveredIndex();
    if (!hovered || *hovered < 0 || *hovered >= static_cast<int>(m_page.entries.size()))
        return false;
    const WheelPage::Entry entry = m_page.entries[static_cast<std::size_t>(*hovered)];
    cancelNavigationHover();
    if (entry.isNavigation())
        return false;
    QList<QUrl> files;
    // URLs that are not local files are left out without a message; the drop is refused only if
    // none remain.
    for (const QUrl& url : urls) {
        if (url.isLocalFile())
            files.append(url);
    }
    if (files.isEmpty())
        return false;
    Operation operation = m_operations[static_cast<std::size_t>(entry.operationIndex)];
    const OperationDescriptor described = operation->descriptor();
    // Checked after the filter, so one local file among several remote URLs counts as a single
    // file.
    if (files.size() >= 2 && !described.supportsBatch) {
        if (onDropRejected)
            onDropRejected(interactionLocalizedFormat("%@ can't process multiple files at once.", { described.title }));
        return false;
    }
    // The files are read off the main thread; the drop finishes with the
    // callbacks of this moment even if the wheel is reset meanwhile.
    auto rejected = onDropRejected;
    auto submit = m_onSubmit;
    // The task captures copies and not the panel, and the shared pointer keeps the operation alive
    // until the result has been delivered.
    QThreadPool::globalInstance()->start([files, operation, described, rejected, submit] {
        std::vector<FileItem> items;
        std::optional<std::string> refused;
        for (const QUrl& url : files)
            items.emplace_back(url);
        // One unsuitable file refuses the whole drop, and the message names the first one found.
        for (const FileItem& item : items) {
            if (!operation->isAvailable(item)) {
                refused = item.url.fileName().toStdString();
                break;
            }
        }
        MainThread::post([items = std::move(items), refused, operation, described, rejected, submit] {
            if (refused) {
                if (rejected)
                    rejected(interactionLocalizedFormat("%@ can't process %@.", { described.title, nameInSentence(*refused) }));
            } else if (submit) {
                submit(operation, items);
            }
        });
    });
    return true;
}

// Ends the hover for a leave or a drop. An event carrying another drag's number is ignored, while
// one without a number applies to the current drag.
void WheelPanel::handleDestinationEvent(WheelDestinationEvent event, std::optional<int> sequenceNumber)
{
    if (!destinationSequenceNumber)
        return;
    if (sequenceNumber && *sequenceNumber != *destinationSequenceNumber)
        return;
    cancelNavigationHover();
    isReceivingDrag = false;
    // Leaving keeps the number, so the same drag can return under it; completion clears it, and
    // the next enter then gets a new one.
    if (event == WheelDestinationEvent::completed)
        destinationSequenceNumber.reset();
    m_presentation->setHoveredIndex(std::nullopt);
    // Called last, so that the handler finds the panel's own drag state already updated.
    if (onDestinationEvent)
        onDestinationEvent(event);
}

// Qt tells one drag from the next only by its enter after a completed one: a
// drag that left and comes back keeps its number.
void WheelPanel::dragEnterEvent(QDragEnterEvent* event)
{
    if (!m_operations.empty()) {
        if (!destinationSequenceNumber)
            destinationSequenceNumber = ++m_lastSequenceNumber;
        isReceivingDrag = true;
        // After leaving and entering again the pointer no longer counts as resting on the old
        // navigation segment.
        m_navigationLatch.reset();
    }
    // The enter position is handled as a first move, so a segment already under the pointer is
    // hovered at once. It has to come before the accept below, because the move may ignore the
    // event.
    dragMoveEvent(event);
    // A widget that refuses the enter hears nothing more of the drag, so a
    // drag taken on is accepted here even where no segment is under it; the
    // moves that follow answer for each point.
    if (isReceivingDrag && event->mimeData()->hasUrls())
        event->accept();
}

void WheelPanel::dragMoveEvent(QDragMoveEvent* event)
{
    // updateHover comes last in the condition because it changes the hover: a drag without URLs,
    // or one not taken on, must leave the wheel untouched.
    const bool onSegment = destinationSequenceNumber && isReceivingDrag && event->mimeData()->hasUrls()
        && updateHover(event->position());
    // The answer holds for this point only: the source must go on telling
    // every move, since each may cross into another segment.
    const QRect here(event->position().toPoint(), QSize(1, 1));
    if (onSegment) {
        event->setDropAction(Qt::CopyAction);
        event->accept(here);
    } else {
        event->ignore(here);
    }
}

void WheelPanel::dragLeaveEvent(QDragLeaveEvent*)
{
    handleDestinationEvent(WheelDestinationEvent::exited, destinationSequenceNumber);
}

void WheelPanel::dropEvent(QDropEvent* event)
{
    if (!destinationSequenceNumber) {
        event->ignore();
        return;
    }
    // Copied before the drop runs, so that the completion below is reported for this same drag.
    const int sequence = *destinationSequenceNumber;
    const bool accepted = performDrop(event->mimeData()->urls(), event->position());
    if (accepted) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
    // Sent for refused drops too, since the drag is over either way and the next one needs a fresh
    // number.
    handleDestinationEvent(WheelDestinationEvent::completed, sequence);
}

}
