#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QTimer>
#include <QtGui/QImage>

#include <chrono>
#include <functional>

namespace kivo {

class VeskRecordingDimView;

// Reads where the desktop put a veil's window off the shared screen's
// pictures, for a desktop that places every window itself and tells no
// client where (GNOME sizes a maximised window to the room its bars leave,
// at the top, the bottom or the side). The veil draws the placement marker;
// each look at the newest picture searches every place the window could
// have (the room the desktop took, around the display's corner); once one
// shows the marker, the veil draws its display moved by that place and the
// marker goes. Past `limit` the marker goes and the veil stays as it was.
class VeilPlacementProbe final : public QObject {
public:
    // A part of the shared screen's newest picture (fractions of it, 0 to
    // 1), null while there is none.
    using Pictures = std::function<QImage(const QRectF& part)>;

    VeilPlacementProbe(VeskRecordingDimView& view, Pictures pictures, std::chrono::milliseconds limit = std::chrono::seconds(2));
    ~VeilPlacementProbe() override;

    bool running() const { return m_timer.isActive(); }

private:
    void look();
    void finish();

    QPointer<VeskRecordingDimView> m_view;
    Pictures m_pictures;
    QTimer m_timer;
    std::chrono::steady_clock::time_point m_deadline;
};

}
