#pragma once

#include <QtCore/QPointF>
#include <QtCore/QRectF>

#include <mutex>
#include <optional>

namespace kivo {

class Defaults;

// The bubble's frame normalized to the recording region (origin at the
// region's top-left corner, y downward), read by the recorder from its own
// thread for every frame: every read and write takes the lock.
class VeskCameraFramePosition {
public:
    QRectF value() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    void setValue(const QRectF& value)
    {
        std::lock_guard lock(m_mutex);
        m_value = value;
    }

private:
    mutable std::mutex m_mutex;
    QRectF m_value;
};

// Where the bubble goes in a region (AppKit coordinates: origin bottom left,
// y up) and where it was last, kept under "vesk.recording.camera.frame" as the
// normalized frame, so it survives a change of region size.
class VeskCameraPlacement {
public:
    static constexpr const char* frameKey = "vesk.recording.camera.frame";
    static constexpr double defaultDiameter = 180;
    static constexpr double largestDiameter = 400;
    static constexpr double smallestDiameter = 80;
    static constexpr double cornerMargin = 16;

    explicit VeskCameraPlacement(Defaults& defaults) : m_defaults(&defaults) { }

    // The bubble's square inside the region: diameter within the limits (180
    // when not finite), centred on `centre` (the bottom-right corner, 16 points
    // in, without one), moved fully inside; zero for an empty region.
    static QRectF bubbleFrame(std::optional<QPointF> centre, double diameter, const QRectF& region);
    static QRectF normalize(const QRectF& frame, const QRectF& region);

    std::optional<QRectF> load() const;
    void save(const QRectF& normalized);

private:
    Defaults* m_defaults;
};

}
