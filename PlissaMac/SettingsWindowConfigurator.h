#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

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
// window attaches no second frame keeper.
void configure(QWidget* window, const QString& frameAutosaveName, Defaults& store);
void configure(QWidget* window, const QString& frameAutosaveName);

// A stored frame as written by the frame keeper: "x y width height".
std::optional<QRect> parseFrame(const QString& text);
QString formatFrame(const QRect& frame);

}

// Attached to a configured window for its whole life: writes the window's
// frame under the autosave name whenever it moves or resizes.
class SettingsWindowFrameKeeper : public QObject {
    Q_OBJECT
public:
    SettingsWindowFrameKeeper(QWidget* window, QString frameAutosaveName, Defaults& store);

    const QString& frameAutosaveName() const { return m_name; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    QString m_name;
    Defaults& m_store;
};

}
