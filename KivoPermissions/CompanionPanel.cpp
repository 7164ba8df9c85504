/*
 * Keeps a floating window beside the settings window by polling. start() builds the window and
 * runs the first updatePosition(); each pass returns the delay before the next, and schedulePass()
 * turns that into a chain of timers. A pass asks m_dependencies about the desktop, then closes,
 * hides or places the panel. Separately, a changed status of the item redraws and measures the
 * content and, once granted, starts a countdown to close(). m_finished is set there and not reset,
 * so a closed panel cannot be started again.
 */
#include "KivoPermissions/CompanionPanel.h"

#include "KivoPermissions/CompanionContent.h"
#include "KivoPermissions/CompanionLayout.h"
#include "KivoPermissions/PermissionChecklist.h"
#include "PlissaCore/PlissaChrome.h"
#include "Platform/Log.h"
#include "Platform/X11ActiveApplication.h"

#include <QtCore/QStandardPaths>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cstdlib>

namespace kivo {

namespace {

const Logger& companionLog()
{
    static const Logger logger("KivoPermissions", "companion");
    return logger;
}

std::string companionRectText(const QRectF& rect)
{
    return "{{" + std::to_string(rect.x()) + ", " + std::to_string(rect.y()) + "}, {" + std::to_string(rect.width())
        + ", " + std::to_string(rect.height()) + "}}";
}

}

CompanionPanel::Dependencies CompanionPanel::Dependencies::standard(const std::string& appID)
{
    // getenv() gives null for an unset variable, which must not reach a string parameter; the
    // empty string stands in.
    const char* current = std::getenv("XDG_CURRENT_DESKTOP");
    const SettingsDesktop desktop = DesktopSettingsTable::desktop(current ? current : "");
    Dependencies dependencies;
    dependencies.settingsClasses = DesktopSettingsTable::windowClasses(desktop);
    // The closures below each capture this list by value, so they stay valid after the struct is
    // moved into a panel.
    const auto classes = dependencies.settingsClasses;
    dependencies.frontmostApplication = [] { return x11ActiveApplicationName(); };
    dependencies.geometry = [classes] { return SettingsWindowGeometry::current(classes); };
    dependencies.mainVisibleFrame = []() -> std::optional<QRectF> {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            return QRectF(screen->availableGeometry());
        return std::nullopt;
    };
    dependencies.settingsRunning = [classes] {
        const auto windows = SettingsWindowGeometry::x11ClientWindows();
        // An unavailable window list gives the same answer as a list without a match: not running.
        return windows && std::any_of(windows->begin(), windows->end(), [&](const DesktopClientWindow& window) {
            return SettingsWindowGeometry::matchesClass(window, classes);
        });
    };
    dependencies.present = [](QWidget* panel) { panel->show(); };
    dependencies.dismiss = [](QWidget* panel) { panel->hide(); };
    dependencies.clock = &Clock::system();
    dependencies.tileAccepted = false;
    dependencies.desktopEntry = QStandardPaths::locate(QStandardPaths::ApplicationsLocation,
        QString::fromStdString(appID + ".desktop")).toStdString();
    dependencies.applicationPath = AppInstallLocations::applicationPath();
    dependencies.installLocation = AppInstallLocations::forApplication();
    return dependencies;
}

CompanionPanel::CompanionPanel(PermissionChecklist& checklist, PermissionItem item, std::function<void()> onBack,
    std::function<void(bool)> visibilityChanged, Dependencies dependencies)
    : m_checklist(checklist)
    , m_item(std::move(item))
    , m_onBack(std::move(onBack))
    , m_visibilityChanged(std::move(visibilityChanged))
    , m_dependencies(std::move(dependencies))
{
    // Lets the scheduling code use the clock without checking it for null.
    if (!m_dependencies.clock)
        m_dependencies.clock = &Clock::system();
}

CompanionPanel::~CompanionPanel()
{
    // Unlike close(), destruction deletes the window at once and does not report a visibility
    // change. After close() the guarded pointer is already null, and the delete does nothing.
    m_positionTimer.cancel();
    m_confirmationTimer.cancel();
    delete m_panel.data();
}

void CompanionPanel::start()
{
    if (m_panel || m_finished)
        return;
    companionLog().info("Start item=" + m_item.id);
    auto* panel = new QWidget(nullptr,
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setObjectName(QStringLiteral("companionPanel"));
    panel->setWindowTitle(QString::fromStdString(m_item.title));
    auto* layout = new QVBoxLayout(panel);
    // One point of hairline around the content: without a compositor the panel is
    // a plain rectangle, and the line keeps it apart from what lies behind.
    layout->setContentsMargins(1, 1, 1, 1);
    QPalette frame = panel->palette();
    frame.setColor(QPalette::Window, PlissaChrome::inkTertiary().color());
    panel->setPalette(frame);
    panel->setAutoFillBackground(true);
    QPointer<CompanionPanel> self(this);
    CompanionContent::Setup setup;
    setup.desktopEntry = m_dependencies.desktopEntry;
    setup.applicationPath = m_dependencies.applicationPath;
    setup.installLocation = m_dependencies.installLocation;
    setup.tileAccepted = m_dependencies.tileAccepted;
    // The callback lives in the content, so it looks the panel object up through a guarded pointer
    // rather than holding this directly.
    setup.onBack = [self] {
        if (self && self->m_onBack)
            self->m_onBack();
    };
    m_content = new CompanionContent(m_checklist, m_item, std::move(setup), panel);
    layout->addWidget(m_content);
    m_panel = panel;
    // Taken before the connection below, so only a later change counts. An item that is already
    // granted at the start does not begin the closing countdown.
    m_lastStatus = m_checklist.status(m_item.id);
    connect(&m_checklist, &PermissionChecklist::changed, this, [this] {
        const auto status = m_checklist.status(m_item.id);
        if (status == m_lastStatus || m_finished)
            return;
        m_lastStatus = status;
        // The content listens to the same signal but redraws on a later turn of the event loop. It
        // is redrawn here at once so that measure() sees the new size.
        m_content->rebuildNow();
        measure();
        statusChanged(status);
    });
    measure();
    schedulePass(updatePosition());
}

void CompanionPanel::measure()
{
    m_panel->adjustSize();
    m_preferredSize = QSizeF(m_panel->sizeHint());
}

void CompanionPanel::schedulePass(Clock::Duration delay)
{
    QPointer<CompanionPanel> self(this);
    m_positionTimer = m_dependencies.clock->schedule(delay, [self] {
        // A pass that closes the panel still returns a delay, and one more timer is armed with it.
        // When that timer fires, this check ends the chain.
        if (self && !self->m_finished)
            self->schedulePass(self->updatePosition());
    });
}

bool CompanionPanel::settingsInFront(const std::optional<std::string>& frontmost) const
{
    return frontmost
        && std::find(m_dependencies.settingsClasses.begin(), m_dependencies.settingsClasses.end(), *frontmost)
        != m_dependencies.settingsClasses.end();
}

Clock::Duration CompanionPanel::updatePosition()
{
    if (m_finished || !m_panel)
        return CompanionLayout::settingsBehindPoll;
    // The settings program has no window left: it has quit.
    const bool running = m_dependencies.settingsRunning && m_dependencies.settingsRunning();
    if (running)
        m_settingsSeen = true;
    else if (m_settingsSeen) {
        close("settings-terminated");
        return CompanionLayout::settingsBehindPoll;
    }
    const auto frontmost = m_dependencies.frontmostApplication ? m_dependencies.frontmostApplication() : std::nullopt;
    // The outer optional is empty until the first pass, the inner one when no application is in
    // front. Keeping them apart gets the first result logged even if it is none.
    if (!m_lastFrontmost || *m_lastFrontmost != frontmost) {
        companionLog().info("Frontmost changed=" + frontmost.value_or("none"));
        m_lastFrontmost = frontmost;
    }
    if (!settingsInFront(frontmost)) {
        setVisible(false, "settings-not-frontmost");
        return CompanionLayout::settingsBehindPoll;
    }
    QRectF target;
    std::string source;
    // The measured settings window comes first, then the primary screen. With neither there is
    // nowhere to put the panel, so it hides but keeps the quicker poll, since the settings are in
    // front.
    if (const auto geometry = m_dependencies.geometry ? m_dependencies.geometry() : std::nullopt) {
        target = CompanionLayout::frame(geometry->frame, geometry->visibleFrame, m_preferredSize, CompanionLayout::gap);
        source = "window";
    } else if (const auto visible = m_dependencies.mainVisibleFrame ? m_dependencies.mainVisibleFrame() : std::nullopt) {
        target = CompanionLayout::fallbackFrame(*visible, m_preferredSize, CompanionLayout::gap);
        source = "fallback-main-screen";
    } else {
        setVisible(false, "no-visible-screen");
        return CompanionLayout::settingsFrontPoll;
    }
    // Widgets stand on whole pixels.
    const QRect placed(qRound(target.x()), qRound(target.y()), qRound(target.width()), qRound(target.height()));
    const bool moved = m_panel->geometry() != placed;
    if (m_lastGeometrySource != source || moved) {
        companionLog().debug("Geometry source=" + source + " frame=" + companionRectText(target));
        m_lastGeometrySource = source;
    }
    // The geometry is set before the panel is shown, so it does not appear at its old place first.
    if (moved)
        m_panel->setGeometry(placed);
    setVisible(true, source);
    return CompanionLayout::settingsFrontPoll;
}

void CompanionPanel::applicationActivated()
{
    if (m_finished)
        return;
    const auto frontmost = m_dependencies.frontmostApplication ? m_dependencies.frontmostApplication() : std::nullopt;
    companionLog().debug("Activation notification frontmost=" + frontmost.value_or("none"));
    // The returned delay is dropped on purpose: the timer chain from start() is still running, and
    // scheduling here would replace its pending timer.
    updatePosition();
}

void CompanionPanel::setVisible(bool visible, const std::string& reason)
{
    if (visible == m_showing)
        return;
    // Set before the callbacks, so a nested call asking for the same state returns above and each
    // transition is reported once.
    m_showing = visible;
    if (m_panel) {
        if (visible && m_dependencies.present)
            m_dependencies.present(m_panel);
        if (!visible && m_dependencies.dismiss)
            m_dependencies.dismiss(m_panel);
    }
    companionLog().info(std::string("Visibility=") + (visible ? "shown" : "hidden") + " reason=" + reason);
    if (m_visibilityChanged)
        m_visibilityChanged(visible);
}

void CompanionPanel::statusChanged(PermissionStatus status)
{
    // A status that leaves granted within the second, say after 400 ms, stops the countdown here
    // and the panel stays open.
    m_confirmationTimer.cancel();
    if (status != PermissionStatus::granted)
        return;
    QPointer<CompanionPanel> self(this);
    m_confirmationTimer = m_dependencies.clock->schedule(CompanionLayout::closeAfterGrant, [self] {
        if (self)
            self->close("permission-granted");
    });
}

void CompanionPanel::close(const std::string& reason)
{
    if (m_finished)
        return;
    companionLog().info("Close reason=" + reason + " item=" + m_item.id);
    // Set before anything that calls out, because the visibility callback could call close()
    // again.
    m_finished = true;
    m_positionTimer.cancel();
    m_confirmationTimer.cancel();
    disconnect(&m_checklist, nullptr, this, nullptr);
    // Hiding comes before the window is let go, so the dismiss function still receives a live
    // widget.
    setVisible(false, reason);
    if (m_panel) {
        m_panel->close();
        // Deferred, so the window outlives whatever call on the stack led here.
        m_panel->deleteLater();
        m_panel = nullptr;
        m_content = nullptr;
    }
}

}
