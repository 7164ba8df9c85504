#include "KivoVeskApp/CaptureFlow/OwnWindowConcealment.h"

#include "KivoVeskApp/CaptureFlow/CaptureFlowLog.h"

#include <QtGui/QGuiApplication>
#include <QtCore/QEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace kivo {

namespace {

constexpr int concealmentPollMilliseconds = 5;

xcb_connection_t* concealmentConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Whether the window, or the frame the window manager keeps it in, is still
// viewable: the client's own unmap is not the end, its frame goes after.
bool concealmentTopViewable(xcb_connection_t* connection, xcb_window_t window)
{
    xcb_window_t top = window;
    for (int depth = 0; depth < 16; ++depth) {
        auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, top), nullptr);
        if (!tree)
            return false;
        const xcb_window_t parent = tree->parent;
        const xcb_window_t root = tree->root;
        std::free(tree);
        if (parent == root || parent == XCB_NONE)
            break;
        top = parent;
    }
    auto* attributes = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, top), nullptr);
    if (!attributes)
        return false;
    const bool viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    return viewable;
}

// A window of a kind that may be hidden for a moment, shown or not.
bool concealmentHidesKind(const QWidget* widget)
{
    if (!widget->isWindow() || widget->isModal() || widget->windowModality() != Qt::NonModal)
        return false;
    const Qt::WindowType type = widget->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop || type == Qt::SplashScreen)
        return false;
    // The tray icon's window lives inside the panel's tray: hiding it would
    // take the icon off the panel.
    return qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") != 0;
}

// A window the user sees now (or, for a shared screen's recording, any the
// desktop may show), that may be hidden for a moment.
bool concealmentMayHide(QWidget* widget, OwnWindowConcealment::Reach reach)
{
    const bool everyShown = reach == OwnWindowConcealment::Reach::everyShown;
    if (!widget->isVisible() || (widget->isMinimized() && !everyShown) || !concealmentHidesKind(widget))
        return false;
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
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!concealmentMayHide(widget, reach))
            continue;
        m_hidden.push_back(Hidden { widget, widget->pos(), static_cast<unsigned long>(widget->winId()), widget->isMinimized() });
        widget->hide();
    }
    // Kept away even when none is shown now: one may be shown meanwhile.
    if (reach == Reach::everyShown && !std::exchange(m_keepAway, true))
        qApp->installEventFilter(this);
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
    xcb_connection_t* connection = concealmentConnection();
    if (!connection)
        return true;
    xcb_flush(connection);
    for (const Hidden& hidden : m_hidden)
        if (concealmentTopViewable(connection, xcb_window_t(hidden.nativeID)))
            return false;
    return true;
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
    if (m_keepAway && event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        const bool known = widget->isWindow()
            && std::any_of(m_hidden.begin(), m_hidden.end(), [widget](const Hidden& hidden) { return hidden.window == widget; });
        // A window first shown meanwhile (Settings asked for, the launcher of
        // a second start, an editor) goes too and comes back at the end; the
        // recording's own marks (the bar, the veil, the badge, the overlay)
        // are kept above every window and stay.
        const bool arriving = !known && concealmentHidesKind(widget) && !(widget->windowFlags() & Qt::WindowStaysOnTopHint);
        if (arriving) {
            m_hidden.push_back(Hidden { widget, widget->pos(), 0, false });
            captureFlowLog().info("Own window shown meanwhile, hidden too: " + concealmentKinds({ widget }));
        }
        if (known || arriving) {
            // Hidden once the show is through: the window comes back when the recording has ended.
            QTimer::singleShot(0, this, [this, window = QPointer<QWidget>(widget)] {
                if (m_keepAway && window)
                    window->hide();
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

void OwnWindowConcealment::reveal()
{
    m_concealed = nullptr;
    if (std::exchange(m_keepAway, false))
        qApp->removeEventFilter(this);
    ++m_round;
    m_poll.stop();
    std::vector<QWidget*> shown;
    for (const Hidden& hidden : std::exchange(m_hidden, {})) {
        QWidget* widget = hidden.window.data();
        if (!widget || widget->isVisible())
            continue;
        shown.push_back(widget);
        // Back where it stood, and the focus stays where the user left it.
        const bool quiet = widget->testAttribute(Qt::WA_ShowWithoutActivating);
        widget->setAttribute(Qt::WA_ShowWithoutActivating, true);
        widget->move(hidden.position);
        if (hidden.minimised)
            widget->showMinimized();
        else
            widget->show();
        widget->setAttribute(Qt::WA_ShowWithoutActivating, quiet);
    }
    if (!shown.empty())
        captureFlowLog().info("Own windows shown again: " + concealmentKinds(shown));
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
