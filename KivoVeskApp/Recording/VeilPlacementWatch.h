#pragma once

#include <QtCore/QObject>
#include <QtCore/QPoint>
#include <QtCore/QPointer>
#include <QtCore/QSize>
#include <QtGui/QWindow>

#include <functional>
#include <memory>
#include <optional>

namespace kivo {

// Follows where a desktop that places every window itself puts a maximised
// window standing for a whole display, on Wayland, where no client is told
// its window's place: GNOME slides the window into the room its bars leave,
// and moves it again when that room moves (a bar moved while a full-screen
// window hid it takes its room only once it shows again, after the window
// came). Transparent 1x1 pieces of the window, never shown and passing every
// click, stand where the room could end, past the window's own edges; the
// desktop says which of them lie on the display, and so where the window's
// corner is. Told at once whenever the desktop moves the window, through the
// window's own connection; nothing waits for it.
class VeilPlacementWatch final : public QObject {
public:
    // `window`, shown on a display of `displaySize` points: `placed` gets the
    // window's corner in the display each time it is known anew.
    VeilPlacementWatch(QWindow& window, QSize displaySize, std::function<void(QPoint origin)> placed);
    ~VeilPlacementWatch() override;
    VeilPlacementWatch(const VeilPlacementWatch&) = delete;
    VeilPlacementWatch& operator=(const VeilPlacementWatch&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Pieces;

    void arrange();
    void tell();

    QPointer<QWindow> m_window;
    QSize m_display;
    std::function<void(QPoint)> m_placed;
    std::unique_ptr<Pieces> m_pieces;
    std::optional<QPoint> m_told;
};

}
