#pragma once

#include "KivoVesk/Recording/MediaTime.h"
#include "KivoVeskApp/RecordingTimeline/RecordingTimelineHandle.h"

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QString>

#include <vector>

namespace kivo {

class VideoEditList;

// The geometry of the trim timeline for one edit list at one width, derived
// afresh on every layout. The whole source duration maps onto the track: trim
// points and removed ranges never move anything on it. x values are measured
// from the track's zero, which lies `inset` points in from the leading edge.
class RecordingTimelineLayout {
public:
    static constexpr double inset = 24;
    static constexpr double filmstripTop = 20;
    static constexpr double filmstripHeight = 36;
    static constexpr double lanesTop = 60;
    // The lanes' scroll view, under their "Blur" header.
    static constexpr double laneViewTop = 70;
    static constexpr double laneViewHeight = 28;
    static constexpr double plainHeight = 70;
    static constexpr double heightWithLanes = 102;
    static constexpr double tileWidth = 72;
    static constexpr int timeScale = 600000;

    struct RulerTick {
        double time = 0;
        double x = 0;            // from the track's zero
        double labelCentreX = 0; // the label column's centre, from the track's zero
        QString label;
    };

    RecordingTimelineLayout(const VideoEditList& edit, double availableWidth);

    double width() const { return m_width; }       // W
    double duration() const { return m_duration; } // D, seconds
    double inX() const { return m_inX; }
    double outX() const { return m_outX; }
    const VideoEditList& edit() const { return *m_edit; }

    double xPosition(const MediaTime& time) const;
    // The source time under x (from the track's zero), on the source's frame grid.
    MediaTime timeAt(double x) const;
    // A number of seconds as a time at the timeline's timescale.
    static MediaTime secondsTime(double seconds);

    static double rulerInterval(double duration, double width);
    static QString rulerLabel(double seconds);
    std::vector<RulerTick> rulerTicks() const;

    // In view coordinates (the inset included).
    QPointF trimHandleCentre(RecordingTimelineHandle::Kind kind) const;
    QRectF trimHandleHitRect(RecordingTimelineHandle::Kind kind) const;
    // The playhead label's centre x in view coordinates for a time.
    double playheadLabelCentreX(const MediaTime& time) const;

    int filmstripTileCount() const;
    static double height(const VideoEditList* edit);

private:
    const VideoEditList* m_edit;
    double m_width;
    double m_duration;
    double m_inX;
    double m_outX;
};

// Seconds of a time for drawing: 0 when negative or not finite.
double timelineSeconds(const MediaTime& time);

}
