#include "KivoVeskApp/CaptureFlow/OwnWindowConcealment.h"

#include "KivoVeskApp/CaptureFlow/CaptureFlowLog.h"
#include "KivoVeskApp/CaptureFlow/PlatformWindowVisibility.h"
#include "KivoVeskApp/CaptureFlow/X11WindowStack.h"

#include <QtGui/QGuiApplication>
#include <QtCore/QEvent>
#include <QtCore/QVariant>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace kivo {

namespace {

constexpr int concealmentPollMilliseconds = 5;
// The longest wait for the window manager to take a window shown again.
constexpr int concealmentRestackLimitMilliseconds = 1000;

bool concealmentIsModal(const QWidget* widget)
{
    return widget->isModal() || widget->windowModality() != Qt::NonModal;
}

// A modal dialog that blocks every other window of the app, the capture's
// overlay and the recording's bar among them (one modal to its own window
// blocks only that window).
bool concealmentBlocksTheApp(const QWidget* widget)
{
    return widget->windowModality() == Qt::ApplicationModal;
}

bool concealmentIsKey(QEvent::Type type)
{
    return type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride;
}

constexpr const char* concealmentInSightProperty = "kivoOwnWindowInSight";

std::optional<OwnWindowConcealment::InSight> concealmentInSight(const QWidget* widget)
{
    const QVariant inSight = widget->property(concealmentInSightProperty);
    if (!inSight.isValid())
        return std::nullopt;
    return static_cast<OwnWindowConcealment::InSight>(inSight.toInt());
}

// A window of a kind that may be hidden for a moment, shown or not (a modal
// one at the window system's level only); one left in sight while the
// recording is prepared, once the user has answered the bar.
bool concealmentHidesKind(const QWidget* widget, bool confirmed)
{
    if (!widget->isWindow())
        return false;
    if (const auto inSight = concealmentInSight(widget); inSight && !(confirmed && *inSight == OwnWindowConcealment::InSight::whilePrepared))
        return false;
    const Qt::WindowType type = widget->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop || type == Qt::SplashScreen)
        return false;
    // The tray icon's window lives inside the panel's tray: hiding it would
    // take the icon off the panel.
    return qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") != 0;
}

// A window that takes the keyboard when it comes (the bar, the countdown),
// not a mark the pointer or the eye only meets (the veil, the border).
bool concealmentTakesKeys(const QWidget* widget)
{
    return !(widget->windowFlags() & (Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput));
}

// A key meant for a mark of ours, given to the widget there that takes it;
// the window it reached runs none of its shortcuts for it.
void concealmentForwardKey(QWidget* mark, QEvent* event)
{
    QApplication::sendEvent(mark->focusWidget() ? mark->focusWidget() : mark, event);
    if (event->type() == QEvent::ShortcutOverride)
        event->accept();
}

// A dialog: a message box opened with open() over its window is a sheet.
bool concealmentIsDialog(const QWidget* widget)
{
    const Qt::WindowType type = widget->windowType();
    return type == Qt::Dialog || type == Qt::Sheet;
}

// An alert or question of the app: one modal to the whole app, or a dialog
// standing on its own (shown without a modal loop, with no parent or one off
// the screen). One modal to a window of ours on the screen belongs to it.
bool concealmentIsAlert(const QWidget* widget)
{
    if (concealmentBlocksTheApp(widget))
        return true;
    if (!concealmentIsDialog(widget))
        return false;
    const QWidget* parent = widget->parentWidget();
    return widget->windowModality() != Qt::WindowModal || !parent || !parent->window()->isVisible();
}

// A window the user sees now (or, for a shared screen's recording, any the
// desktop may show), that may be hidden for a moment.
bool concealmentMayHide(QWidget* widget, OwnWindowConcealment::Reach reach)
{
    const bool everyShown = reach == OwnWindowConcealment::Reach::everyShown;
    if (!widget->isVisible() || (widget->isMinimized() && !everyShown) || !concealmentHidesKind(widget, false))
        return false;
    if (reach == OwnWindowConcealment::Reach::alerts)
        return concealmentIsAlert(widget);
    const QWindow* window = widget->windowHandle();
    // A covered window on Wayland counts as not exposed once the desktop
    // stops asking it to draw: still one the desktop may raise.
    return window && (everyShown || window->isExposed());
}

// Which windows went or came back, by kind (titles can hold the user's file
// names): a window that never comes back is then seen in the log.
std::string concealmentKinds(const std::vector<QWidget*>& widgets)
{
    std::string kinds;
    for (const QWidget* widget : widgets)
        kinds += std::string(kinds.empty() ? "" : ",") + widget->metaObject()->className();
    return kinds;
}

}

OwnWindowConcealment::OwnWindowConcealment(QObject* parent)
    : QObject(parent)
{
    m_poll.setInterval(concealmentPollMilliseconds);
    m_restackPoll.setInterval(concealmentPollMilliseconds);
    connect(&m_restackPoll, &QTimer::timeout, this, &OwnWindowConcealment::restackWhenManaged);
    connect(&m_poll, &QTimer::timeout, this, [this] {
        ++m_polls;
        if (withdrawn() || m_polls * concealmentPollMilliseconds >= withdrawLimitMilliseconds) {
            m_poll.stop();
            QTimer::singleShot(settleMilliseconds, this, [this, round = m_round] { answer(round); });
        }
    });
}

OwnWindowConcealment::~OwnWindowConcealment()
{
    reveal();
}

void OwnWindowConcealment::conceal(std::function<void()> concealed, Reach reach)
{
    m_concealed = std::move(concealed);
    const int round = ++m_round;
    const QString platform = QGuiApplication::platformName();
    const bool wayland = platform == QLatin1String("wayland");
    if (!m_hidden.empty() || (platform != QLatin1String("xcb") && !wayland)) {
        QTimer::singleShot(0, this, [this, round] { answer(round); });
        return;
    }
    std::vector<Hidden> offScreenQuestions;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (concealmentMayHide(widget, reach))
            m_hidden.push_back(Hidden { widget, widget->pos(), static_cast<unsigned long>(widget->winId()), widget->isMinimized(),
                concealmentIsModal(widget) });
        else if (widget->isVisible() && concealmentBlocksTheApp(widget) && concealmentHidesKind(widget, false))
            offScreenQuestions.push_back(Hidden { widget, widget->pos(), 0, widget->isMinimized(), true, true });
    }
    if (!wayland) {
        // What covered each, and the order they come back in (bottom first,
        // each then mapped above the one before): as the user stacked them.
        std::vector<unsigned long> leaving;
        for (const Hidden& hidden : m_hidden)
            leaving.push_back(hidden.nativeID);
        std::vector<std::pair<int, Hidden>> stacked;
        for (Hidden& hidden : m_hidden) {
            hidden.coveredBy = X11WindowStack::windowAbove(hidden.nativeID, leaving);
            stacked.emplace_back(X11WindowStack::height(hidden.nativeID), hidden);
        }
        std::stable_sort(stacked.begin(), stacked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < stacked.size(); ++i)
            m_hidden[i] = stacked[i].second;
    }
    // A modal dialog comes back after the window it belongs to, which the
    // desktop then places it on.
    std::stable_partition(m_hidden.begin(), m_hidden.end(), [](const Hidden& hidden) { return !hidden.platformOnly; });
    m_hidden.insert(m_hidden.end(), offScreenQuestions.begin(), offScreenQuestions.end());
    for (const Hidden& hidden : m_hidden) {
        if (hidden.blockingOnly)
            PlatformWindowVisibility::setBlocking(hidden.window, false);
        else if (hidden.platformOnly)
            PlatformWindowVisibility::setShown(hidden.window, false);
        else
            hidden.window->hide();
    }
    // Kept away even when none is shown now: one may be shown meanwhile.
    if (reach != Reach::onScreen && !m_keepAway) {
        m_keepAway = reach;
        qApp->installEventFilter(this);
    }
    if (!m_hidden.empty())
        captureFlowLog().info("Own windows hidden: " + concealmentKinds(hiddenWindows()));
    if (m_hidden.empty()) {
        QTimer::singleShot(0, this, [this, round] { answer(round); });
        return;
    }
    if (wayland) {
        // The desktop fades a closing window out before it leaves the
        // screen, unseen by us; what lay beneath then gets the same time to
        // draw as on X11.
        QTimer::singleShot(waylandWithdrawMilliseconds + settleMilliseconds, this, [this, round] { answer(round); });
        return;
    }
    waitForWithdrawal();
}

void OwnWindowConcealment::waitForWithdrawal()
{
    m_polls = 0;
    m_poll.start();
}

bool OwnWindowConcealment::withdrawn() const
{
    return std::none_of(m_hidden.begin(), m_hidden.end(), [](const Hidden& hidden) { return X11WindowStack::viewable(hidden.nativeID); });
}

void OwnWindowConcealment::answer(int round)
{
    if (round != m_round)
        return;
    if (auto concealed = std::exchange(m_concealed, nullptr))
        concealed();
}

bool OwnWindowConcealment::eventFilter(QObject* watched, QEvent* event)
{
    if (m_keepAway && watched->isWidgetType() && concealmentIsKey(event->type()) && awayAtWindowSystem(static_cast<QWidget*>(watched)->window())) {
        // Qt may still send the keys to a question that went at the window
        // system's level only: the user's Return or Escape, meant for the bar or
        // the countdown, would answer it unseen.
        if (m_keysTo && m_keysTo->isVisible() && !awayAtWindowSystem(m_keysTo))
            concealmentForwardKey(m_keysTo, event);
        return true;
    }
    if (m_focusBack.from && watched->isWidgetType() && concealmentIsKey(event->type()) && static_cast<QWidget*>(watched)->window() == m_focusBack.from
        && m_focusBack.to && m_focusBack.to->isVisible()) {
        // The window manager focused the alert as it came, and hands the keys
        // back to the mark only a moment later: a key meanwhile is the mark's.
        concealmentForwardKey(m_focusBack.to, event);
        return true;
    }
    if (m_keysComing && watched->isWidgetType() && concealmentIsKey(event->type()) && keysGoneAstray(static_cast<QWidget*>(watched)->window())) {
        // The window manager hands the keys to the mark just shown only once
        // it has mapped it, and meanwhile they reach the window that had
        // them (the editor the overlay was opened over): the user's Return,
        // meant for Record, is the mark's.
        concealmentForwardKey(m_keysComing, event);
        return true;
    }
    noteKeysComing(watched, event);
    if (m_keepAway && event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        const bool known = widget->isWindow()
            && std::any_of(m_hidden.begin(), m_hidden.end(), [widget](const Hidden& hidden) { return hidden.window == widget; });
        // A window first shown meanwhile (Settings asked for, the launcher of
        // a second start, an editor, an alert) goes too and comes back at the
        // end; where only the alerts go, an alert does, whatever its
        // modality or parent. The recording's own marks stay.
        const bool arriving = !known && concealmentHidesKind(widget, m_confirmed)
            && (*m_keepAway != Reach::alerts || concealmentIsAlert(widget));
        const bool modal = concealmentIsModal(widget);
        if (arriving) {
            m_hidden.push_back(Hidden { widget, widget->pos(), 0, false, modal });
            captureFlowLog().info("Own window shown meanwhile, hidden too: " + concealmentKinds({ widget }));
        }
        if (known || arriving) {
            // Hidden once the show is through: the window comes back when the
            // recording has ended. A modal one keeps its exec() running.
            // The window manager gave it the focus as it came, and hands it on
            // to another window of ours as it goes (an editor, a review), not
            // to the bar or the countdown the user was at: their Return or
            // Escape would reach that window instead, or answer the unseen
            // question. The window that had the focus gets it back.
            if (modal && !m_keysTo)
                m_keysTo = keysOwner();
            QTimer::singleShot(0, this, [this, modal, window = QPointer<QWidget>(widget), focused = QPointer<QWidget>(keysOwner())] {
                if (!m_keepAway || !window)
                    return;
                if (modal)
                    PlatformWindowVisibility::setShown(window, false);
                else
                    window->hide();
                if (focused && focused != window && focused->isVisible())
                    focused->activateWindow();
            });
        } else if (widget->isWindow() && concealmentIsDialog(widget) && !concealmentInSight(widget)) {
            // An alert modal to a window of ours on the screen stays with it,
            // but it takes the focus as it comes (from Qt and the window
            // manager both): Return meant for the bar, or Escape for the
            // countdown, would answer it instead. The keys go back to the
            // recording's mark the user is at, until the user clicks the alert.
            QWidget* focused = keysOwner();
            if (focused && concealmentInSight(focused) == InSight::always)
                m_focusBack = FocusBack { widget, focused };
        }
    }
    if (m_focusBack.from && watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == m_focusBack.from) {
        if (event->type() == QEvent::MouseButtonPress)
            m_focusBack = {};
        else if (event->type() == QEvent::WindowActivate && watched == m_focusBack.from)
            QTimer::singleShot(0, this, [this] {
                if (m_focusBack.to && m_focusBack.to->isVisible() && QApplication::activeWindow() == m_focusBack.from)
                    m_focusBack.to->activateWindow();
            });
    }
    return QObject::eventFilter(watched, event);
}

void OwnWindowConcealment::noteKeysComing(QObject* watched, QEvent* event)
{
    if (!m_keepAway || !watched->isWidgetType())
        return;
    auto* widget = static_cast<QWidget*>(watched);
    // Shown, a mark of ours asks for the keys, but the window manager hands
    // them over only once it has mapped it, on a busy machine well after the
    // show: meanwhile it gives them to another window of ours (the editor
    // the overlay was opened over), which is not where they belong.
    if (event->type() == QEvent::Show && widget->isWindow() && concealmentInSight(widget) && concealmentTakesKeys(widget))
        m_keysComing = widget;
    else if (event->type() == QEvent::WindowActivate && widget == m_keysComing)
        m_keysComing = nullptr;
    else if (event->type() == QEvent::MouseButtonPress && m_keysComing && !concealmentInSight(widget->window()))
        m_keysComing = nullptr; // the user picked another window
}

bool OwnWindowConcealment::keysGoneAstray(const QWidget* window) const
{
    // Not the mark's own popups (a menu the user opened from the bar), nor
    // another mark of ours.
    return m_keysComing->isVisible() && window != m_keysComing && concealmentHidesKind(window, false);
}

QWidget* OwnWindowConcealment::keysOwner() const
{
    if (m_keysComing && m_keysComing->isVisible())
        return m_keysComing;
    return QApplication::activeWindow();
}

bool OwnWindowConcealment::awayAtWindowSystem(const QWidget* window) const
{
    return std::any_of(m_hidden.begin(), m_hidden.end(), [window](const Hidden& hidden) { return hidden.window == window && hidden.platformOnly; });
}

void OwnWindowConcealment::reveal()
{
    m_concealed = nullptr;
    m_keysTo = nullptr;
    m_keysComing = nullptr;
    m_focusBack = {};
    m_confirmed = false;
    if (std::exchange(m_keepAway, std::nullopt))
        qApp->removeEventFilter(this);
    ++m_round;
    m_poll.stop();
    std::vector<QWidget*> shown;
    for (const Hidden& hidden : std::exchange(m_hidden, {})) {
        QWidget* widget = hidden.window.data();
        // A modal dialog ended meanwhile (its editor closed it) stays ended;
        // any other window shown again meanwhile stays as it is.
        if (!widget || widget->isVisible() != hidden.platformOnly)
            continue;
        shown.push_back(widget);
        // Back where it stood, and the focus stays where the user left it.
        const bool quiet = widget->testAttribute(Qt::WA_ShowWithoutActivating);
        widget->setAttribute(Qt::WA_ShowWithoutActivating, true);
        if (hidden.blockingOnly) {
            PlatformWindowVisibility::setBlocking(widget, true);
        } else if (hidden.platformOnly) {
            PlatformWindowVisibility::setShown(widget, true);
        } else {
            // A maximised or full-screen window keeps the place its state gives it.
            if (!(widget->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
                widget->move(hidden.position);
            if (hidden.minimised)
                widget->showMinimized();
            else
                widget->show();
        }
        widget->setAttribute(Qt::WA_ShowWithoutActivating, quiet);
        if (hidden.coveredBy && !hidden.minimised)
            m_restacks.push_back(Restack { hidden.nativeID, hidden.coveredBy });
    }
    if (!shown.empty())
        captureFlowLog().info("Own windows shown again: " + concealmentKinds(shown));
    // X11 window managers leave the focus where it is for a window shown
    // without activating; GNOME on Wayland hands it to each as it maps it.
    if (QGuiApplication::platformName() == QLatin1String("wayland"))
        m_arrival.await(shown);
    if (!m_restacks.empty()) {
        m_restackPolls = 0;
        m_restackPoll.start();
    }
}

void OwnWindowConcealment::afterShownAgain(std::function<void()> next)
{
    m_arrival.then(std::move(next));
}

void OwnWindowConcealment::restackWhenManaged()
{
    // The window manager raises a window as it maps it: each goes back below
    // what covered it once the window manager has taken it (before that, the
    // request would be lost).
    ++m_restackPolls;
    const bool late = m_restackPolls * concealmentPollMilliseconds >= concealmentRestackLimitMilliseconds;
    std::erase_if(m_restacks, [late](const Restack& restack) {
        if (!X11WindowStack::viewable(restack.window))
            return late;
        X11WindowStack::restackBelow(restack.window, restack.below);
        return true;
    });
    if (m_restacks.empty())
        m_restackPoll.stop();
}

void OwnWindowConcealment::recordingConfirmed()
{
    if (!m_keepAway || std::exchange(m_confirmed, true))
        return;
    // The file dialog of the avatar, say, left open as the user pressed
    // Record: out of the movie from its first picture, and back afterwards
    // as it was, to be answered then.
    std::vector<QWidget*> going;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && concealmentInSight(widget) == InSight::whilePrepared && concealmentHidesKind(widget, true))
            going.push_back(widget);
    for (QWidget* widget : going) {
        const bool modal = concealmentIsModal(widget);
        m_hidden.push_back(Hidden { widget, widget->pos(), static_cast<unsigned long>(widget->winId()), widget->isMinimized(), modal });
        if (modal)
            PlatformWindowVisibility::setShown(widget, false);
        else
            widget->hide();
    }
    if (!going.empty())
        captureFlowLog().info("Own windows left in sight while prepared, hidden now: " + concealmentKinds(going));
}

void OwnWindowConcealment::leaveInSight(QWidget* window, InSight inSight)
{
    window->setProperty(concealmentInSightProperty, static_cast<int>(inSight));
}

std::vector<QWidget*> OwnWindowConcealment::hiddenWindows() const
{
    std::vector<QWidget*> windows;
    for (const Hidden& hidden : m_hidden)
        if (hidden.window)
            windows.push_back(hidden.window.data());
    return windows;
}

}
