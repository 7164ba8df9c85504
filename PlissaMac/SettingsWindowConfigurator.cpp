#include "PlissaMac/SettingsWindowConfigurator.h"

#include "Platform/Defaults.h"

#include <QEvent>
#include <QStringList>
#include <QWidget>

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

void configure(QWidget* window, const QString& frameAutosaveName, Defaults& store)
{
    if (!window)
        return;
    // Titled, closable, minimizable, resizable: the flags are replaced, not added to.
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);

    const auto keepers = window->findChildren<SettingsWindowFrameKeeper*>(QString(), Qt::FindDirectChildrenOnly);
    SettingsWindowFrameKeeper* keeper = keepers.isEmpty() ? nullptr : keepers.first();

    window->setMinimumSize(minimumContentSize);
    window->resize(defaultContentSize);

    // A frame the user left wins over the first-opening size.
    if (const auto stored = store.stringValue(frameKey(frameAutosaveName).toStdString())) {
        if (auto frame = parseFrame(QString::fromStdString(*stored))) {
            frame->setWidth(std::max(frame->width(), minimumContentSize.width()));
            frame->setHeight(std::max(frame->height(), minimumContentSize.height()));
            window->move(frame->topLeft());
            window->resize(frame->size());
        }
    }

    if (!keeper)
        new SettingsWindowFrameKeeper(window, frameAutosaveName, store);
}

void configure(QWidget* window, const QString& frameAutosaveName)
{
    configure(window, frameAutosaveName, Defaults::standard());
}

}

SettingsWindowFrameKeeper::SettingsWindowFrameKeeper(QWidget* window, QString frameAutosaveName, Defaults& store)
    : QObject(window)
    , m_window(window)
    , m_name(std::move(frameAutosaveName))
    , m_store(store)
{
    window->installEventFilter(this);
}

bool SettingsWindowFrameKeeper::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        && m_window->isVisible()) {
        const QRect frame(m_window->pos(), m_window->size());
        m_store.setString(SettingsWindowConfigurator::frameKey(m_name).toStdString(),
            SettingsWindowConfigurator::formatFrame(frame).toStdString());
    }
    return QObject::eventFilter(watched, event);
}

}
