/*
 * Turns pointer positions and bar commands into changes of the review model, and reports its own
 * state through changed. A drag runs from updateGesture, which begins it on the first call, to
 * endGesture, and finishGesture clears it; a mode change or the start of an export also ends it
 * there. Positions arrive in view points and are converted by a geometry built anew from the model
 * at each use. Coalescing opened when a drag begins has to be closed by finishGesture, so the
 * commands that leave or alter the edit call that first.
 */
#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayEditor.h"

#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayText.h"
#include "KivoVeskApp/Review/RecordingReviewModel.h"

#include <cmath>

namespace kivo {

namespace {

const QRectF overlayEditorWholeFrame(0, 0, 1, 1);

// The finite checks are needed besides the size checks, since an infinite width would pass as
// greater than zero and later spoil the coordinate maths.
bool overlayEditorUsableRect(const QRectF& rect)
{
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width())
        && std::isfinite(rect.height()) && rect.width() > 0 && rect.height() > 0;
}

}

RecordingOverlayEditor::RecordingOverlayEditor(RecordingReviewModel& model, QObject* parent)
    : QObject(parent)
    , m_model(&model)
{
    connect(m_model, &RecordingReviewModel::modeChanged, this, &RecordingOverlayEditor::modeDidChange);
    // An export may start in the middle of a drag. Ending the drag here closes its undo step,
    // because updateGesture makes no further edits while the export runs.
    connect(m_model, &RecordingReviewModel::isExportingChanged, this, [this] {
        if (m_model->isExporting())
            finishGesture();
    });
}

void RecordingOverlayEditor::setVideoRect(const QRectF& rect)
{
    if (rect == m_videoRect)
        return;
    m_videoRect = rect;
    emit changed();
}

void RecordingOverlayEditor::setAspect(RecordingOverlayAspect aspect)
{
    if (aspect == m_aspect)
        return;
    m_aspect = aspect;
    // Has to follow the assignment, since the fit reads m_aspect. Choosing free gives no ratio and
    // leaves the draft as it is.
    fitCropDraftToAspect();
    emit changed();
}

bool RecordingOverlayEditor::showsContent() const
{
    return m_model->mode() != RecordingEditMode::none && m_model->history() && overlayEditorUsableRect(m_videoRect);
}

bool RecordingOverlayEditor::takesPointer() const { return showsContent() && !m_model->isExporting(); }

// Crop mode shows the whole frame, so the draft can grow beyond a crop applied earlier. Otherwise
// the picture shows the applied crop, or the whole frame when there is none.
QRectF RecordingOverlayEditor::displayedSourceRect() const
{
    if (m_model->mode() == RecordingEditMode::crop || !m_model->history())
        return overlayEditorWholeFrame;
    return m_model->history()->current().cropRect().value_or(overlayEditorWholeFrame);
}

RecordingOverlayGeometry RecordingOverlayEditor::geometry() const
{
    RecordingOverlayGeometry geometry;
    geometry.videoRect = m_videoRect;
    geometry.displayedSourceRect = displayedSourceRect();
    // Without a list the source size stays unset; the geometry then offers no locked aspect and
    // falls back to a fixed minimum size.
    if (m_model->history())
        geometry.sourceSize = m_model->history()->current().source().size;
    return geometry;
}

// The selected id can outlive its region, so an id that is no longer in the list gives none.
std::optional<VideoBlurRegion> RecordingOverlayEditor::selectedBlur() const
{
    const auto& id = m_model->selectedBlurID();
    if (!m_model->history() || !id)
        return std::nullopt;
    for (const VideoBlurRegion& region : m_model->history()->current().blurs()) {
        if (region.id == *id)
            return region;
    }
    return std::nullopt;
}

std::optional<VideoBlurRegion> RecordingOverlayEditor::blurRegion(const QPointF& point) const
{
    // Testing the selected region first lets a region that lies beneath a newer one be dragged
    // once it is selected.
    if (const auto selected = selectedBlur(); selected && RecordingOverlayGeometry::contains(viewRect(selected->rect), point))
        return selected;
    if (!m_model->history())
        return std::nullopt;
    const auto& blurs = m_model->history()->current().blurs();
    for (auto it = blurs.rbegin(); it != blurs.rend(); ++it) {
        if (RecordingOverlayGeometry::contains(viewRect(it->rect), point))
            return *it;
    }
    return std::nullopt;
}

// The end is excluded, so a region from 2 s to 5 s is active at 2 s but not at 5 s, and two
// regions that meet there are not both active.
bool RecordingOverlayEditor::isActive(const VideoBlurRegion& region) const
{
    const MediaTime& playhead = m_model->playhead();
    return region.timeRange.start <= playhead && playhead < region.timeRange.end();
}

QString RecordingOverlayEditor::cropSizeText() const
{
    if (!m_model->history())
        return {};
    // Works on a copy, so the draft is measured by the list's own output rules without being
    // applied to the history.
    VideoEditList list = m_model->history()->current();
    list.setCropRect(m_model->cropDraft());
    const QSizeF size = list.outputSize();
    QString format = recordingOverlayText("%lld × %lld px");
    // Both placeholders look the same, so the first is replaced by its position and the second by
    // the general replace after it. For 1280 by 720 the text passes through "1280 × %lld px".
    // Replacing all of them at once would print the width twice.
    const qsizetype first = format.indexOf(QStringLiteral("%lld"));
    if (first >= 0)
        format.replace(first, 4, QString::number(qlonglong(size.width())));
    return format.replace(QStringLiteral("%lld"), QString::number(qlonglong(size.height())));
}

void RecordingOverlayEditor::fitCropDraftToAspect()
{
    const std::optional<double> ratio = normalizedAspect();
    if (m_model->mode() != RecordingEditMode::crop || !ratio)
        return;
    m_model->setCropDraft(geometry().fittedCropDraft(m_model->cropDraft(), *ratio));
}

// Decides from the press point what the drag edits, and stores the rectangle as it is now. Handles
// are tested before interiors because they reach a little outside the rectangle. In crop mode a
// press that meets neither the draft nor a handle begins nothing.
void RecordingOverlayEditor::beginGesture(const QPointF& s)
{
    RecordingReviewModel& model = *m_model;
    if (model.isExporting() || !RecordingOverlayGeometry::contains(m_videoRect, s))
        return;
    const QPointF p = normalizedPoint(s);
    using Gesture = RecordingOverlayEditGesture;
    if (model.mode() == RecordingEditMode::crop) {
        const QRectF cv = viewRect(model.cropDraft());
        const auto handle = RecordingOverlayGeometry::handle(s, cv);
        if (!handle && !RecordingOverlayGeometry::contains(cv, s))
            return;
        setGesture(Gesture { Gesture::Crop { handle }, model.cropDraft(), p });
    } else if (model.mode() == RecordingEditMode::blur) {
        const auto selected = selectedBlur();
        // Only the selected region offers handles, and they win over other regions under the same
        // point.
        const auto handle = selected ? RecordingOverlayGeometry::handle(s, viewRect(selected->rect)) : std::nullopt;
        if (handle) {
            setGesture(Gesture { Gesture::Blur { selected->id, handle }, selected->rect, p });
        } else if (const auto region = blurRegion(s)) {
            model.setSelectedBlurID(region->id);
            model.setSelectedSegment(std::nullopt);
            setGesture(Gesture { Gesture::Blur { region->id, std::nullopt }, region->rect, p });
        } else {
            // A press on empty picture clears the selection and starts drawing. The empty original
            // goes unused, since a drawing is built from its start point alone.
            model.setSelectedBlurID(std::nullopt);
            model.setSelectedSegment(std::nullopt);
            setGesture(Gesture { Gesture::Draw {}, QRectF(0, 0, 0, 0), p });
        }
    }
    // Opened only when a gesture exists, which is also the condition on which finishGesture closes
    // it.
    if (m_gesture && !model.isExporting())
        model.beginCoalescing();
}

// Nothing has to announce the press: the first call begins the drag from its start point. If that
// press met nothing, later calls try the same point again.
void RecordingOverlayEditor::updateGesture(const QPointF& start, const QPointF& current)
{
    if (!m_gesture)
        beginGesture(start);
    if (!m_gesture || m_model->isExporting())
        return;
    // The targets below point into this copy, so they stay valid even if an edit leads to
    // finishGesture clearing m_gesture.
    const RecordingOverlayEditGesture gesture = *m_gesture;
    const QPointF q = normalizedPoint(current);
    // Both points were limited to the shown picture, so a pointer outside it counts as being on
    // its edge. The distance is a fraction of the source frame, not view points.
    const QPointF delta = q - gesture.start;
    const RecordingOverlayGeometry shape = geometry();
    if (const auto* crop = std::get_if<RecordingOverlayEditGesture::Crop>(&gesture.target)) {
        m_model->setCropDraft(shape.editedRect(crop->handle, shape.normalizedAspect(m_aspect), gesture.original, delta));
    } else if (const auto* blur = std::get_if<RecordingOverlayEditGesture::Blur>(&gesture.target)) {
        const QRectF rect = shape.editedRect(blur->handle, std::nullopt, gesture.original, delta);
        const QUuid id = blur->id;
        m_model->applyEdit([&](VideoEditList& list) { list.updateBlurRegion(id, rect, std::nullopt); });
    } else {
        // The drag may go in any direction: from x = 0.6 to x = 0.2 the rectangle starts at 0.2
        // and is 0.4 wide.
        const QPointF& a = gesture.start;
        setDrawnRect(QRectF(std::min(a.x(), q.x()), std::min(a.y(), q.y()), std::abs(q.x() - a.x()), std::abs(q.y() - a.y())));
    }
}

// Runs one last update so the final position counts, then adds the region if a drawing reached the
// minimum size on both sides. A plain click draws a rectangle of size zero and so adds nothing.
void RecordingOverlayEditor::endGesture(const QPointF& start, const QPointF& current)
{
    updateGesture(start, current);
    const bool drawing = m_gesture && std::holds_alternative<RecordingOverlayEditGesture::Draw>(m_gesture->target);
    const QSizeF minimum = minimumNormalizedSize();
    if (drawing && m_drawnRect && m_drawnRect->width() >= minimum.width() && m_drawnRect->height() >= minimum.height()) {
        const QRectF rect = *m_drawnRect;
        const MediaTime time = m_model->playhead();
        std::optional<QUuid> added;
        m_model->applyEdit([&](VideoEditList& list) { added = list.addBlurRegion(rect, time); });
        // Selection waits until the edit is done, so the id refers to a region that is already in
        // the list. When none was added, the selection stays as it was.
        if (added)
            m_model->setSelectedBlurID(*added);
        m_model->setSelectedSegment(std::nullopt);
    }
    finishGesture();
}

// May be called at any time: without a gesture nothing is closed and no signal is sent, so
// repeated calls do no harm.
void RecordingOverlayEditor::finishGesture()
{
    if (m_gesture && m_model->history())
        m_model->endCoalescing();
    setGesture(std::nullopt);
    setDrawnRect(std::nullopt);
}

// The bars' buttons are disabled while an export runs and after the review
// closed; a press that still arrives changes nothing.
bool RecordingOverlayEditor::refusesControls() const { return m_model->isExporting() || m_model->closed(); }

void RecordingOverlayEditor::cancelCrop()
{
    if (refusesControls())
        return;
    finishGesture();
    m_model->setMode(RecordingEditMode::none);
}

void RecordingOverlayEditor::applyCrop()
{
    if (refusesControls())
        return;
    // The drag has to end first, so that its coalescing does not stay open across the applied
    // crop.
    finishGesture();
    m_model->applyCrop();
}

void RecordingOverlayEditor::deleteRegion(const QUuid& id)
{
    if (refusesControls())
        return;
    // Closing a running drag first keeps the removal out of that drag's undo step.
    finishGesture();
    m_model->applyEdit([&](VideoEditList& list) { list.removeBlurRegion(id); });
    // Deleting one region leaves the selection of another alone.
    if (m_model->selectedBlurID() == id)
        m_model->setSelectedBlurID(std::nullopt);
}

void RecordingOverlayEditor::addBlurRegion() { m_model->addBlurRegion(); }

void RecordingOverlayEditor::adjustSelectedRegion(RegionAdjustment adjustment) { m_model->nudgeSelection(adjustment); }

void RecordingOverlayEditor::selectRegion(const QUuid& id) { m_model->setSelectedBlurID(id); }

void RecordingOverlayEditor::setGesture(std::optional<RecordingOverlayEditGesture> gesture)
{
    if (gesture == m_gesture)
        return;
    m_gesture = std::move(gesture);
    emit changed();
}

void RecordingOverlayEditor::setDrawnRect(std::optional<QRectF> rect)
{
    if (rect == m_drawnRect)
        return;
    m_drawnRect = rect;
    emit changed();
}

void RecordingOverlayEditor::modeDidChange()
{
    // The old mode's drag must not go on writing in the new one. Each entry into crop mode then
    // starts unlocked, which leaves the draft's shape untouched.
    finishGesture();
    if (m_model->mode() == RecordingEditMode::crop)
        setAspect(RecordingOverlayAspect::free);
}

}
