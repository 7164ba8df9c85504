#pragma once

#include "KivoVesk/VideoEdit/VideoBlurRegion.h"
#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayAspect.h"
#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayEditGesture.h"
#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayGeometry.h"
#include "KivoVeskApp/Review/RecordingEditMode.h"

#include <QtCore/QObject>
#include <QtCore/QRectF>
#include <QtCore/QString>

#include <optional>

namespace kivo {

class RecordingReviewModel;

// What the crop and blur overlay over the review's picture does, without a
// widget: its own state (the aspect lock, the drag in progress, the region
// being drawn), the mapping between the picture and the source frame, hit
// testing, the drags and what they write to the review model, and the
// commands of its bars and of assistive tools. The view draws what this says
// and hands it pointer positions in its own coordinates.
//
// A drag edits from the state at its press and the whole distance since, so
// the rectangle follows the pointer without drift. Blur drags are edits of
// the list made inside one continuous change of the history, so a drag is
// one undo step; crop drags only move the draft, which Done applies.
//
// Main thread only.
class RecordingOverlayEditor : public QObject {
    Q_OBJECT
public:
    explicit RecordingOverlayEditor(RecordingReviewModel& model, QObject* parent = nullptr);

    RecordingReviewModel& model() const { return *m_model; }

    // The picture's rectangle in the overlay's points (top-left origin), set
    // by the player view on each layout.
    const QRectF& videoRect() const { return m_videoRect; }
    void setVideoRect(const QRectF& rect);

    RecordingOverlayAspect aspect() const { return m_aspect; }
    // A new ratio refits the crop draft at once.
    void setAspect(RecordingOverlayAspect aspect);
    const std::optional<RecordingOverlayEditGesture>& gesture() const { return m_gesture; }
    const std::optional<QRectF>& drawnRect() const { return m_drawnRect; }

    // Whether anything is shown: an edit mode, an edit list and a usable picture.
    bool showsContent() const;
    // Whether pointer input is taken at all (else it reaches the player).
    bool takesPointer() const;

    // Read from the model at each call.
    QRectF displayedSourceRect() const;
    RecordingOverlayGeometry geometry() const;
    QRectF viewRect(const QRectF& normalized) const { return geometry().viewRect(normalized); }
    QPointF normalizedPoint(const QPointF& viewPoint) const { return geometry().normalizedPoint(viewPoint); }
    std::optional<double> normalizedAspect() const { return geometry().normalizedAspect(m_aspect); }
    QSizeF minimumNormalizedSize() const { return geometry().minimumNormalizedSize(); }
    std::optional<VideoBlurRegion> selectedBlur() const;
    // The region under a view point: the selected one first, then the most
    // recently added; time plays no part.
    std::optional<VideoBlurRegion> blurRegion(const QPointF& viewPoint) const;
    // Whether a region's time range holds the playhead (start in, end out).
    bool isActive(const VideoBlurRegion& region) const;
    // "W × H px" of what an export of the draft would measure; empty without
    // an edit list.
    QString cropSizeText() const;

    void fitCropDraftToAspect();

    // The drag, in view points: every change with the press location and the
    // current one, then the end with the final one.
    void updateGesture(const QPointF& start, const QPointF& current);
    void endGesture(const QPointF& start, const QPointF& current);
    // Closes the undo step of a drag and forgets it; a drawing in progress adds nothing.
    void finishGesture();

    // The crop bar and the blur bar.
    void cancelCrop();
    void applyCrop();
    void deleteRegion(const QUuid& id);
    // The commands for assistive tools.
    void addBlurRegion();
    void adjustSelectedRegion(RegionAdjustment adjustment);
    void selectRegion(const QUuid& id);

signals:
    // The overlay's own state changed (aspect, drag, drawn rectangle, picture).
    void changed();

private:
    void beginGesture(const QPointF& start);
    void setGesture(std::optional<RecordingOverlayEditGesture> gesture);
    void setDrawnRect(std::optional<QRectF> rect);
    void modeDidChange();
    bool refusesControls() const;

    RecordingReviewModel* m_model;
    QRectF m_videoRect;
    RecordingOverlayAspect m_aspect = RecordingOverlayAspect::free;
    std::optional<RecordingOverlayEditGesture> m_gesture;
    std::optional<QRectF> m_drawnRect;
};

}
