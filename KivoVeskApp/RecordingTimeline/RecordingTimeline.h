#pragma once

#include "KivoVeskApp/RecordingTimeline/RecordingFilmstrip.h"
#include "KivoVeskApp/RecordingTimeline/RecordingTimelineHandle.h"
#include "KivoVeskApp/RecordingTimeline/RecordingTimelineInteraction.h"
#include "KivoVeskApp/RecordingTimeline/RecordingTimelineLayout.h"

#include <QtWidgets/QWidget>

class QPainter;

#include <optional>
#include <variant>

namespace kivo {

class RecordingReviewModel;
struct RecordingTimelineAccessibleElement;

// The trim timeline under the review window's video: ruler, filmstrip with the
// segment blocks, trim handles, playhead with its time label, the "Muted" badge
// and the blur-range lanes. It keeps no copy of the edit: it draws the model's
// current list on every paint and hands every gesture to
// RecordingTimelineInteraction, which changes the model.
class RecordingTimeline : public QWidget {
    Q_OBJECT
public:
    using Handle = RecordingTimelineHandle;

    explicit RecordingTimeline(RecordingReviewModel& model, QWidget* parent = nullptr);
    ~RecordingTimeline() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    RecordingTimelineInteraction& interaction() { return m_interaction; }
    RecordingFilmstrip& filmstrip() { return m_filmstrip; }
    // Where the lanes' content is scrolled to (points from its top).
    double laneScroll() const { return m_laneScroll; }
    // The children that assistive tools see, as they are now (none before the
    // source is read).
    std::vector<RecordingTimelineAccessibleElement> accessibleElements();

    static constexpr double laneViewTop = RecordingTimelineLayout::laneViewTop;
    static constexpr double laneViewHeight = RecordingTimelineLayout::laneViewHeight;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct RulerPress { };
    struct SegmentPress { };
    struct HandlePress {
        Handle handle;
    };
    struct BarPress {
        QUuid id;
    };
    using Press = std::variant<RulerPress, SegmentPress, HandlePress, BarPress>;

    void paintContent(QPainter& painter);
    std::optional<Press> pressTarget(const QPointF& point, const RecordingTimelineLayout& layout) const;
    void modelChanged();
    // Where the playhead is drawn for the model's playhead now.
    double drawnPlayheadX(const RecordingTimelineLayout& layout) const;
    void requestThumbnails(const RecordingTimelineLayout& layout);
    bool takesInput() const;

    RecordingReviewModel& m_model;
    RecordingTimelineInteraction m_interaction;
    RecordingFilmstrip m_filmstrip;
    std::optional<Press> m_press;
    QPointF m_pressPoint;
    double m_laneScroll = 0;
    bool m_wasExporting = false;
    // The model's next change is a playhead move alone.
    bool m_playheadMovedAlone = false;
    // Where the last paint drew the playhead (none before the first).
    std::optional<double> m_drawnPlayheadX;
};

}
