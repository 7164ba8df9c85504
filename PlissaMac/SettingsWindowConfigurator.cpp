/*
 * Gives a settings window its size and place, restores a frame stored as text, and keeps the
 * stored text up to date. configure() applies the default size first, lets a stored frame that
 * parses override it, and then attaches a keeper unless the window has one. The keeper filters the
 * window's events, holds the newest frame in m_pending and writes it later through writePending().
 * Reading and writing share frameKey(), and formatFrame() and parseFrame() have to agree on the
 * text form.
 */
#include "PlissaMac/SettingsWindowConfigurator.h"

#include "Platform/Defaults.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace kivo {

namespace SettingsWindowConfigurator {

QString frameKey(const QString& frameAutosaveName)
{
    return QStringLiteral("plissa.windowFrame.") + frameAutosaveName;
}

QString formatFrame(const QRect& frame)
{
    return QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

// Accepts exactly four whole numbers, with extra spaces ignored, and rejects a width or height
// below 1. Negative positions are valid, since a screen can lie left of or above the primary one:
// "-1200 40 800 600" parses, "10 20 0 600" does not.
std::optional<QRect> parseFrame(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return std::nullopt;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (values[2] <= 0 || values[3] <= 0)
        return std::nullopt;
    return QRect(values[0], values[1], values[2], values[3]);
}

QRect fitToScreens(const QRect& frame, const QList<QRect>& availableScreens)
{
    if (availableScreens.isEmpty())
        return frame;
    QRect screen = availableScreens.first();
    qint64 bestArea = 0;
    for (const QRect& candidate : availableScreens) {
        const QRect overlap = candidate.intersected(frame);
        // Widened before multiplying so that the area cannot overflow an int. Without overlap the
        // area is 0, which never beats bestArea, so the first screen stays chosen; on a tie the
        // earlier screen wins.
        const qint64 area = qint64(overlap.width()) * overlap.height();
        if (area > bestArea) {
            bestArea = area;
            screen = candidate;
        }
    }
    // Shrinking has to come before the clamps: a frame larger than the screen would make their
    // upper bound smaller than the lower one, which std::clamp does not allow.
    QRect fitted(frame.topLeft(), frame.size().boundedTo(screen.size()));
    // QRect::right() is left + width - 1, hence the + 1. On a 1440 x 900 screen at 0,0, a frame
    // 800 wide at x 1000 moves to 1439 - 800 + 1 = 640.
    fitted.moveLeft(std::clamp(fitted.left(), screen.left(), screen.right() - fitted.width() + 1));
    fitted.moveTop(std::clamp(fitted.top(), screen.top(), screen.bottom() - fitted.height() + 1));
    return fitted;
}

namespace {

// The primary screen comes first because fitToScreens() falls back to the first entry.
QList<QRect> availableScreenGeometries()
{
    QList<QRect> geometries;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        geometries << primary->availableGeometry();
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen())
            geometries << screen->availableGeometry();
    return geometries;
}

}

void configure(QWidget* window, const QString& frameAutosaveName, Defaults& store)
{
    configure(window, frameAutosaveName, store, Clock::system());
}

void configure(QWidget* window, const QString& frameAutosaveName, Defaults& store, Clock& clock)
{
    if (!window)
        return;
    // Titled, closable, minimizable, resizable: the flags are replaced, not added to.
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);

    // A keeper from an earlier call stays in place with the name, store and clock it was made
    // with.
    const auto keepers = window->findChildren<SettingsWindowFrameKeeper*>(QString(), Qt::FindDirectChildrenOnly);
    SettingsWindowFrameKeeper* keeper = keepers.isEmpty() ? nullptr : keepers.first();

    window->setMinimumSize(minimumContentSize);
    window->resize(defaultContentSize);

    // A frame the user left wins over the first-opening size, once it is
    // brought onto the screens there are now (a monitor may have gone).
    if (const auto stored = store.stringValue(frameKey(frameAutosaveName).toStdString())) {
        if (auto frame = parseFrame(QString::fromStdString(*stored))) {
            // Raised to the minimum before fitting, so that the position is worked out for the
            // larger size: 500 x 400 becomes 680 x 480.
            frame->setWidth(std::max(frame->width(), minimumContentSize.width()));
            frame->setHeight(std::max(frame->height(), minimumContentSize.height()));
            frame = fitToScreens(*frame, availableScreenGeometries());
            window->move(frame->topLeft());
            window->resize(frame->size());
        }
    }

    if (!keeper)
        new SettingsWindowFrameKeeper(window, frameAutosaveName, store, clock);
}

void configure(QWidget* window, const QString& frameAutosaveName)
{
    configure(window, frameAutosaveName, Defaults::standard());
}

}

// The window owns the keeper as its QObject parent. The store and clock are held by reference and
// have to outlive it.
SettingsWindowFrameKeeper::SettingsWindowFrameKeeper(
    QWidget* window, QString frameAutosaveName, Defaults& store, Clock& clock)
    : QObject(window)
    , m_window(window)
    , m_name(std::move(frameAutosaveName))
    , m_store(store)
    , m_clock(clock)
{
    window->installEventFilter(this);
}

SettingsWindowFrameKeeper::~SettingsWindowFrameKeeper()
{
    // Goes with its window: a frame still settling is written now.
    writePending();
}

bool SettingsWindowFrameKeeper::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return QObject::eventFilter(watched, event);
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && m_window->isVisible()) {
        // pos() and size() are the counterparts of the move() and resize() calls in configure().
        // geometry() would leave out the window's frame and shift the position on restore. Each
        // event overwrites the last rectangle, so only the newest is written.
        m_pending = QRect(m_window->pos(), m_window->size());
        m_settle = m_clock.schedule(settleDelay, [this] { writePending(); });
    } else if (event->type() == QEvent::Hide) {
        writePending();
    }
    return QObject::eventFilter(watched, event);
}

// Emptying m_pending while reading it means that a hide followed by destruction writes once. With
// nothing pending the store is not touched.
void SettingsWindowFrameKeeper::writePending()
{
    m_settle.cancel();
    if (!m_pending)
        return;
    const QRect frame = *std::exchange(m_pending, std::nullopt);
    m_store.setString(SettingsWindowConfigurator::frameKey(m_name).toStdString(),
        SettingsWindowConfigurator::formatFrame(frame).toStdString());
}

}
