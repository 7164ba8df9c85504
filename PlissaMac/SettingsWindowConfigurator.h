#pragma once

#include "Platform/Clock.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <chrono>
#include <optional>

class QWidget;

namespace kivo {

class Defaults;

// Gives a plain top-level window the shape the settings shell is drawn for:
// resizable with the usual buttons, a minimum and a first-opening content
// size, and a frame saved under a caller-chosen name and restored on the next
// opening.
namespace SettingsWindowConfigurator {

inline constexpr QSize minimumContentSize { 680, 480 };
inline constexpr QSize defaultContentSize { 780, 600 };

// The preference key under which a frame autosave name keeps its frame.
QString frameKey(const QString& frameAutosaveName);

// Applies the settings-window look and sizes; a second call on the same
// window attaches no second frame keeper. The keeper's quiet period runs on `clock`.
void configure(QWidget* window, const QString& frameAutosaveName, Defaults& store, Clock& clock);
void configure(QWidget* window, const QString& frameAutosaveName, Defaults& store);
void configure(QWidget* window, const QString& frameAutosaveName);

// A saved frame placed on the screen it lies most on (the first screen when
// it lies on none), shrunk to fit that screen and moved fully onto it. With no
// screens it is returned as it is.
QRect fitToScreens(const QRect& frame, const QList<QRect>& availableScreens);

// A stored frame as written by the frame keeper: "x y width height".
std::optional<QRect> parseFrame(const QString& text);
QString formatFrame(const QRect& frame);

}

// Attached to a configured window for its whole life: writes the window's
// frame under the autosave name once a move or resize has settled (a drag
// sends a move event per step), and at once when the window hides or goes.
class SettingsWindowFrameKeeper : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds settleDelay { 500 };

    SettingsWindowFrameKeeper(QWidget* window, QString frameAutosaveName, Defaults& store, Clock& clock);
    ~SettingsWindowFrameKeeper() override;

    const QString& frameAutosaveName() const { return m_name; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void writePending();

    QPointer<QWidget> m_window;
    QString m_name;
    Defaults& m_store;
    Clock& m_clock;
    std::optional<QRect> m_pending;
    TimerHandle m_settle;
};

}
