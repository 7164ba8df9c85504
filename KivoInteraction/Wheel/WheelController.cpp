/*
 * Watches mouse drags for files and shows a wheel of operations at the pointer when a modifier is
 * tapped. A press records the drag selection's change count, and a later read with a new count and
 * files opens a session. From then on a worker sorts the files while a timer polls keys and
 * buttons; the wheel appears once both a requested kind and the sorted items are there, whichever
 * comes last. Session numbers keep late results out of a newer drag. Release leaves the wheel up
 * briefly, then reset() clears everything.
 */
#include "KivoInteraction/Wheel/WheelController.h"

#include "KivoCore/Family/WheelCustomization.h"
#include "KivoCore/Family/WheelRecipeOperation.h"
#include "KivoCore/KivoPreferences.h"
#include "KivoCore/Recipes/OperationRegistry.h"
#include "KivoInteraction/Wheel/WheelPresentation.h"
#include "KivoInteraction/Wheel/WheelSignposts.h"
#include "KivoInteraction/Wheel/X11DragPasteboard.h"
#include "KivoInteraction/Wheel/X11WheelInput.h"
#include "Platform/MainThread.h"

#include <QtCore/QPointer>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include <chrono>
#include <map>

namespace kivo {

// A steady clock does not jump when the system time is set, which the deadlines and the tap window
// rely on.
static double wheelControllerSteadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::optional<WheelController::System> WheelController::desktopSystem()
{
    std::unique_ptr<X11WheelInput> input = X11WheelInput::open();
    std::unique_ptr<X11DragPasteboard> pasteboard = X11DragPasteboard::open();
    // Input and drag selection are needed together, so failing to open either gives none.
    if (!input || !pasteboard)
        return std::nullopt;
    return System { std::move(input), std::move(pasteboard), wheelControllerSteadySeconds };
}

// m_system must be declared ahead of m_reader and m_detector, because members are initialised in
// declaration order and both are built from it.
WheelController::WheelController(std::shared_ptr<const OperationRegistry> registry, KivoPreferences& preferences,
    WheelPanel::SubmitFunction onSubmit, System system)
    : m_registry(std::move(registry))
    , m_preferences(preferences)
    , m_system(std::move(system))
    , m_reader(*m_system.pasteboard)
    , m_detector(m_system.monotonicNow, [this] { return m_system.input->keyDownCount(); })
{
    m_lastChangeCount = m_system.pasteboard->changeCount();
    m_panel = new WheelPanel(std::move(onSubmit), &m_preferences);
    // With no parent the panel is a top-level window that Qt deletes for nobody, so the destructor
    // does it.
    m_panel->setParent(nullptr);
    // The pointer turns null when the controller is destroyed, so a late panel event finds nothing
    // to call.
    QPointer<WheelController> self(this);
    m_panel->onDestinationEvent = [self](WheelDestinationEvent event) {
        if (self)
            self->handleDestinationEvent(event);
    };
    m_poller = new QTimer(this);
    m_poller->setTimerType(Qt::PreciseTimer);
    // About 60 polls a second.
    m_poller->setInterval(16);
    connect(m_poller, &QTimer::timeout, this, &WheelController::pollTick);
    m_hideTimer = new QTimer(this);
    m_hideTimer->setSingleShot(true);
    m_hideTimer->setTimerType(Qt::PreciseTimer);
    // Matches the 0.3 s deadline that mouseUp() sets.
    m_hideTimer->setInterval(300);
    connect(m_hideTimer, &QTimer::timeout, this, &WheelController::hideIfDeadlinePassed);
    m_retryTimer = new QTimer(this);
    m_retryTimer->setTimerType(Qt::PreciseTimer);
    m_retryTimer->setInterval(100);
    connect(m_retryTimer, &QTimer::timeout, this, &WheelController::retryTick);
}

WheelController::~WheelController()
{
    // stop() goes through reset(), which uses the panel, so the panel is deleted afterwards.
    stop();
    delete m_panel;
}

bool WheelController::isStarted() const
{
    return m_started;
}

void WheelController::setOnDropRejected(std::function<void(const std::string&)> handler)
{
    m_panel->onDropRejected = std::move(handler);
}

void WheelController::start()
{
    if (m_started)
        return;
    m_started = true;
    // A selection left over from before the start is thereby taken as seen and opens no session.
    m_lastChangeCount = m_system.pasteboard->changeCount();
    QPointer<WheelController> self(this);
    m_system.input->setMouseHandler([self](WheelSystemInput::MouseEvent event) {
        if (self)
            self->handle(event);
    });
    // Runs from the event loop, so start() returns without waiting for the layout work.
    QTimer::singleShot(0, this, &WheelController::prewarm);
}

void WheelController::prewarm()
{
    // By the time this runs the controller may have been stopped or a drag may have begun; the
    // work is skipped then.
    if (!m_started || m_dragActive)
        return;
    std::vector<OperationDescriptor> convert;
    for (const OperationDescriptor& descriptor : m_registry->descriptors()) {
        if (descriptor.kind == OperationKind::convert)
            convert.push_back(descriptor);
    }
    m_panel->prewarmLayout(convert);
}

void WheelController::stop()
{
    // The handler goes first, so no further mouse event can restart what reset() clears. reset()
    // runs even when nothing was started, which lets the destructor call this in any state.
    if (m_started)
        m_system.input->setMouseHandler({});
    m_started = false;
    reset();
}

void WheelController::handle(WheelSystemInput::MouseEvent event)
{
    switch (event) {
    case WheelSystemInput::MouseEvent::leftDragged:
        mouseDragged();
        break;
    case WheelSystemInput::MouseEvent::leftUp:
        mouseUp();
        break;
    case WheelSystemInput::MouseEvent::leftDown:
        // Also removes a wheel still lingering from the previous release.
        reset();
        // Only a change after this press can start a session.
        m_lastChangeCount = m_system.pasteboard->changeCount();
        ++m_pressesHandled;
        break;
    }
}

void WheelController::mouseDragged()
{
    readPasteboardIfDue();
    // The first read sets retryDeadline. From then until files are found or time runs out, the
    // timer goes on reading even if the pointer rests and no more drag events come.
    if (!m_retryTimer->isActive() && !m_probe.foundFiles && m_probe.retryDeadline
        && m_system.monotonicNow() < *m_probe.retryDeadline)
        m_retryTimer->start();
}

void WheelController::readPasteboardIfDue()
{
    if (!m_probe.shouldRead(m_system.monotonicNow()))
        return;
    wheelSignpostLog().event("pasteboard-read", SignpostLog::makeID());
    std::optional<DragPasteboardReader::Result> result = m_reader.read(m_lastChangeCount);
    // A changed selection without files is not taken as seen: a later read of
    // the same drag may still find them.
    if (result && !result->urls.isEmpty()) {
        // reset() inside beginDrag() leaves this count alone, so the same selection does not open
        // a second session.
        m_lastChangeCount = result->changeCount;
        beginDrag(result->urls);
    }
}

void WheelController::retryTick()
{
    // Bit 0 is the left button. Finding it up is handled as a release, so the retry state is
    // cleared even when no leftUp event came.
    if (!(m_system.input->pressedMouseButtons() & 1)) {
        m_retryTimer->stop();
        mouseUp();
        return;
    }
    // With a first read at 10.0, retries end at 12.0; a later drag event can still read.
    if (m_probe.foundFiles || !m_probe.retryDeadline || m_system.monotonicNow() >= *m_probe.retryDeadline) {
        m_retryTimer->stop();
        return;
    }
    readPasteboardIfDue();
    if (m_dragActive)
        m_retryTimer->stop();
}

void WheelController::beginDrag(const QList<QUrl>& urls)
{
    // Clears the previous session and also m_probe, so foundFiles has to be set after it.
    reset();
    if (urls.isEmpty())
        return;
    m_dragSignpostID = SignpostLog::makeID();
    wheelSignpostLog().beginInterval("drag-start", *m_dragSignpostID);
    // Numbers only go up, so work queued for an older session cannot match this one.
    m_dragSessionID = ++m_lastSessionID;
    m_dragActive = true;
    // The baseline for pollTick(): a key press counted after this ends the session.
    m_dragKeyDownCount = m_system.input->keyDownCount();
    m_probe.foundFiles = true;
    const std::uint64_t session = *m_dragSessionID;
    m_classificationSession = session;
    QPointer<WheelController> self(this);
    // Sorting the files can block, so it runs on a pool thread with its own copies of the URLs.
    QThreadPool::globalInstance()->start([self, urls, session] {
        const SignpostLog::ID signpost = SignpostLog::makeID();
        wheelSignpostLog().beginInterval("classification", signpost);
        FileSelection selection = FileSelection::fromUrls(urls);
        wheelSignpostLog().endInterval("classification", signpost);
        MainThread::post([self, selection = std::move(selection), session]() mutable {
            // Looked up on the main thread, when the controller may be gone or its session over;
            // the result is then dropped.
            if (self && self->m_classificationSession == session)
                self->applyClassification(std::move(selection), session);
        });
    });
    m_poller->start();
    // Polled at once, so a modifier already held or a button already released is noticed without
    // waiting for the first tick.
    pollTick();
}

void WheelController::pollTick()
{
    if (!m_dragActive)
        return;
    // A key press takes the wheel away at once, whereas a release goes through mouseUp() and lets
    // it linger. The key test comes first, so it wins when both happened.
    if (m_system.input->keyDownCount() != m_dragKeyDownCount)
        reset();
    else if (!(m_system.input->pressedMouseButtons() & 1))
        mouseUp();
    else
        handleModifierFlags(m_system.input->modifierFlags());
}

void WheelController::handleModifierFlags(std::uint32_t flags)
{
    if (!m_dragActive)
        return;
    // The detector needs the visible kind to switch between tools and actions on repeated taps.
    std::optional<OperationKind> shown;
    if (m_panel->isVisible())
        shown = m_panel->presentation().kind();
    const std::optional<OperationKind> kind = m_detector.update(flags, shown, [this] { return m_preferences.shortcuts(); });
    if (!kind)
        return;
    // Kept even while the files are still being sorted; applyClassification() then shows this kind
    // as soon as the items arrive.
    m_requestedKind = kind;
    if (!m_items.empty())
        showOperations(*kind);
}

void WheelController::applyClassification(FileSelection selection, std::uint64_t sessionID)
{
    if (!m_dragActive || m_dragSessionID != sessionID)
        return;
    // Read before the selection is moved away on the next line.
    m_items = selection.items();
    m_selection = std::move(selection);
    m_classificationSession.reset();
    if (m_requestedKind)
        showOperations(*m_requestedKind);
}

std::vector<WheelController::Operation> WheelController::operations(OperationKind kind) const
{
    const std::optional<WheelOperationGroup> group = wheelOperationGroup(kind, m_items);
    // Items without a wheel group use the default customization.
    const WheelCustomization customization = group ? m_preferences.customization(*group) : WheelCustomization {};
    std::vector<Operation> candidates = m_registry->operations(kind, m_selection);
    // Recipes are optional and come after the registry's operations, so a registry entry wins if
    // both carry the same identifier.
    if (recipeCandidates) {
        for (const std::shared_ptr<WheelRecipeOperation>& recipe : recipeCandidates(kind, m_items))
            candidates.push_back(recipe);
    }
    std::vector<std::string> ids;
    std::map<std::string, Operation> byID;
    for (const Operation& candidate : candidates) {
        std::string id = candidate->descriptor().id;
        // Identifiers are unique across the registry and the candidates; a
        // duplicate keeps its first entry.
        if (byID.emplace(id, candidate).second)
            ids.push_back(std::move(id));
    }
    std::vector<Operation> ordered;
    // at() throws for an unknown identifier, so orderedIDs() must return only identifiers taken
    // from ids.
    for (const std::string& id : customization.orderedIDs(ids, false))
        ordered.push_back(byID.at(id));
    return ordered;
}

// Centres the panel on the pointer, then pushes it inside the frame. On a frame 1920 wide starting
// at 0, a panel 300 wide at pointer x 50 moves from -100 to 0, and at x 1900 from 1750 to 1620. A
// panel larger than the frame keeps to the left and top edges.
QPoint WheelController::panelOrigin(QPoint centre, QSize size, const std::optional<QRect>& visibleFrame)
{
    const int x = centre.x() - size.width() / 2;
    const int y = centre.y() - size.height() / 2;
    if (!visibleFrame)
        return { x, y };
    const QRect& frame = *visibleFrame;
    // Added up by hand because QRect::right() is one less than x plus width.
    const int right = frame.x() + frame.width();
    const int bottom = frame.y() + frame.height();
    return { std::min(std::max(x, frame.x()), std::max(frame.x(), right - size.width())),
        std::min(std::max(y, frame.y()), std::max(frame.y(), bottom - size.height())) };
}

void WheelController::showOperations(OperationKind kind)
{
    const SignpostLog::ID signpost = SignpostLog::makeID();
    wheelSignpostLog().beginInterval("show-operations", signpost);
    std::vector<Operation> list = operations(kind);
    // A selection without tools falls back to actions instead of showing an empty wheel.
    if (kind == OperationKind::tool && list.empty())
        list = operations(OperationKind::action);
    // Only the wheel goes away here; the session continues, so another tap can still bring up a
    // different kind.
    if (list.empty()) {
        m_panel->cancelNavigationHover();
        m_panel->hide();
        if (m_centerTask)
            m_centerTask->cancel();
        m_centerTask.reset();
        wheelSignpostLog().endInterval("show-operations", signpost);
        return;
    }
    // Read before anything is shown. Only a wheel that was hidden is placed at the pointer; a
    // visible one changes its operations where it stands.
    const bool wasVisible = m_panel->isVisible();
    m_panel->setOperations(std::move(list));
    if (!wasVisible) {
        const QPoint pointer = m_system.input->pointerLocation();
        QScreen* screen = QGuiApplication::screenAt(pointer);
        // screenAt() gives null for a point outside every screen. If there is no primary screen
        // either, the panel is placed without clamping.
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        std::optional<QRect> frame;
        if (screen)
            frame = screen->availableGeometry();
        m_panel->move(panelOrigin(pointer, m_panel->size(), frame));
        m_panel->show();
        m_panel->raise();
        endDragSignpost();
    }
    // The handle stays set after loading, so switching kinds in one session does not read the
    // files again.
    if (!m_centerTask) {
        QList<QUrl> urls;
        for (const FileItem& item : m_items)
            urls.append(item.url);
        const std::optional<std::uint64_t> session = m_dragSessionID;
        QPointer<WheelController> self(this);
        m_centerTask = WheelCenterInfo::load(urls, [self, session](WheelCenterInfo info) {
            // The load may finish after the release or in a newer drag, and its result is dropped
            // in both cases.
            if (self && self->m_dragActive && self->m_dragSessionID == session)
                self->m_panel->presentation().setCenterInfo(std::move(info));
        });
    }
    wheelSignpostLog().endInterval("show-operations", signpost);
}

void WheelController::mouseUp()
{
    // Done even without a session, since a press that found no files may still have retries
    // running.
    m_retryTimer->stop();
    m_probe = {};
    endDragSignpost();
    if (!m_dragActive)
        return;
    m_dragActive = false;
    m_panel->cancelNavigationHover();
    // Results on their way for this session no longer match and are ignored. The items, the
    // selection and the panel's operations remain until reset().
    m_dragSessionID.reset();
    m_requestedKind.reset();
    m_classificationSession.reset();
    m_poller->stop();
    m_detector.clear();
    if (m_centerTask)
        m_centerTask->cancel();
    m_centerTask.reset();
    // The wheel keeps its operations on screen for 0.3 s.
    m_hideDeadline = m_system.monotonicNow() + 0.3;
    m_hideTimer->start();
}

void WheelController::hideIfDeadlinePassed()
{
    // Called from the timer and after panel events. A call before the deadline does nothing, and
    // neither does one during a new drag.
    if (!m_dragActive && m_hideDeadline && m_system.monotonicNow() >= *m_hideDeadline)
        reset();
}

void WheelController::handleDestinationEvent(WheelDestinationEvent event)
{
    const std::optional<std::uint64_t> session = m_dragSessionID;
    QPointer<WheelController> self(this);
    // Handled once the panel's current event has returned, because reset() hides the panel and
    // empties it. The session is compared again, since a new drag may have begun in between.
    QTimer::singleShot(0, this, [self, session, event] {
        if (!self || self->m_dragSessionID != session)
            return;
        // A completed drop ends the session like a release. The hide check that follows still
        // respects the 0.3 s.
        if (event == WheelDestinationEvent::completed)
            self->mouseUp();
        self->hideIfDeadlinePassed();
    });
}

// Returns to the idle state from any other and may be called repeatedly. m_lastChangeCount is
// kept, so a selection already used is not taken for a new one.
void WheelController::reset()
{
    m_poller->stop();
    m_hideTimer->stop();
    if (m_centerTask)
        m_centerTask->cancel();
    m_centerTask.reset();
    m_classificationSession.reset();
    m_dragSessionID.reset();
    m_requestedKind.reset();
    m_dragActive = false;
    m_hideDeadline.reset();
    m_dragKeyDownCount = 0;
    m_retryTimer->stop();
    m_probe = {};
    endDragSignpost();
    m_selection = FileSelection({});
    m_detector.clear();
    m_items.clear();
    m_panel->hide();
    m_panel->isReceivingDrag = false;
    m_panel->destinationSequenceNumber.reset();
    m_panel->setOperations({});
    // Empty centre info keeps the last drag's icon and size from showing in the next wheel.
    m_panel->presentation().setCenterInfo({});
}

void WheelController::endDragSignpost()
{
    // Clearing the number afterwards means each begun interval ends once, whether the first
    // showing, the release or a reset gets here first.
    if (m_dragSignpostID)
        wheelSignpostLog().endInterval("drag-start", *m_dragSignpostID);
    m_dragSignpostID.reset();
}

}
