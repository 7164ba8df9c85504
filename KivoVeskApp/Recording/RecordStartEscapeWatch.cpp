#include "KivoVeskApp/Recording/RecordStartEscapeWatch.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>

namespace kivo {

RecordStartEscapeWatch::RecordStartEscapeWatch(Clock& clock, std::function<void()> escaped)
    : m_clock(&clock)
    , m_escaped(std::move(escaped))
{
}

RecordStartEscapeWatch::~RecordStartEscapeWatch()
{
    disarm();
}

void RecordStartEscapeWatch::arm()
{
    if (!m_until)
        qApp->installEventFilter(this);
    m_until = m_clock->now() + span;
}

void RecordStartEscapeWatch::disarm()
{
    if (std::exchange(m_until, std::nullopt))
        qApp->removeEventFilter(this);
}

bool RecordStartEscapeWatch::eventFilter(QObject* watched, QEvent* event)
{
    // Seen once, as the window system hands the key to one of our windows,
    // before any widget of it takes the key for its own.
    if (event->type() != QEvent::KeyPress || !watched->isWindowType())
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier)
        return false;
    if (!m_until || m_clock->now() > *m_until) {
        disarm();
        return false;
    }
    disarm();
    if (m_escaped)
        m_escaped();
    return true;
}

}
