// The review model's state, its edit operations and the loading of the
// source description.
#include "KivoVeskApp/Review/RecordingReviewModel.h"

#include "KivoVesk/VideoEdit/MovieContainerHandoff.h"
#include "KivoVesk/VideoEdit/MovieReadStop.h"
#include "KivoVesk/VideoEdit/UnitRect.h"
#include "KivoVesk/VideoEdit/VideoEditExport.h"
#include "KivoVeskApp/CaptureFlow/VeskWorkerJob.h"
#include "Platform/CancelledError.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/MainThread.h"
#include "Platform/SerialExecutor.h"

#include <QtCore/QUrl>

#include <algorithm>
#include <climits>

namespace kivo {

namespace {

// Source descriptions are read here, one file at a time, off the main thread.
SerialExecutor& reviewSourceLoader()
{
    // One queue for all models, never destroyed, so static destruction at exit does not take the
    // executor away from a read in progress.
    static auto* executor = new SerialExecutor("KivoVesk.RecordingReviewSource");
    return *executor;
}

// The whole picture in unit coordinates, where 1 is the full width or height.
const QRectF reviewUnitFrame(0, 0, 1, 1);

}

// One read shared by everyone who asks for it: later loadSource calls add a waiter here instead of
// starting a second read.
struct RecordingReviewModel::SourceTask {
    std::vector<std::function<void(std::exception_ptr)>> waiters;
    // Closing the window stops the read where it is.
    CancellationToken stop;
};

RecordingReviewModel::RecordingReviewModel(Setup setup)
    : m_url(std::move(setup.url))
    , m_ownsSource(setup.ownsSource)
    , m_defaults(setup.defaults ? setup.defaults : &Defaults::standard())
    , m_clock(setup.clock ? setup.clock : &Clock::system())
    , m_editsFolder(std::move(setup.editsFolder))
    , m_readMovie(setup.readMovie ? std::move(setup.readMovie) : &OpenedMovie::open)
    , m_sourceLease(std::move(setup.lease))
{
    // A file of the user's gets a lease held by the model unless the setup brought one; an owned
    // recording gets none here.
    if (!m_sourceLease && !m_ownsSource)
        m_sourceLease = SecurityScopeLease::make({ QUrl::fromLocalFile(QString::fromStdString(m_url.string())) });
    // With the source already described, the history exists from the start and loadSource answers
    // without reading.
    if (setup.source)
        m_history.emplace(VideoEditList(*setup.source));
}

// The order of the tests decides. A completed output or a clean history settles it first; then an
// owned recording nobody has delivered outranks its edits, even while its history is still unread.
// An owned recording that was delivered and then edited again counts as edits, since editDidChange
// clears the completed output.
RecordingUnsavedWork RecordingReviewModel::unsavedWork() const
{
    if (m_hasCompletedOutput || (m_history && m_history->isClean()))
        return RecordingUnsavedWork::none;
    if (m_ownsSource && !m_delivered)
        return RecordingUnsavedWork::recording;
    if (m_ownsSource || (m_history && m_history->isModified()))
        return RecordingUnsavedWork::edits;
    return RecordingUnsavedWork::none;
}

bool RecordingReviewModel::sourceIsMPEG4Container()
{
    // The answer is kept, so the file is examined on the first call only.
    if (!m_sourceIsMPEG4Container)
        m_sourceIsMPEG4Container = isMPEG4Container(m_url);
    return *m_sourceIsMPEG4Container;
}

// Sends the specific signal, then the general ones. Playhead moves are left out of the last, so
// listeners that do not draw the playhead can skip the frequent updates of playback.
void RecordingReviewModel::notify(void (RecordingReviewModel::*signal)())
{
    emit(this->*signal)();
    emit changed();
    if (signal != &RecordingReviewModel::playheadChanged)
        emit changedBesidesPlayhead();
}

void RecordingReviewModel::setRect(QRectF& field, const QRectF& value, void (RecordingReviewModel::*signal)())
{
    // QRectF's own == tolerates small differences and could swallow a fine adjustment, hence
    // exactlyEqual.
    if (exactlyEqual(field, value))
        return;
    field = value;
    notify(signal);
}

void RecordingReviewModel::setMode(RecordingEditMode mode) { setObserved(m_mode, mode, &RecordingReviewModel::modeChanged); }

void RecordingReviewModel::setSelectedSegment(std::optional<MediaTimeRange> segment)
{
    setObserved(m_selectedSegment, std::move(segment), &RecordingReviewModel::selectedSegmentChanged);
}

void RecordingReviewModel::setSelectedBlurID(std::optional<QUuid> id)
{
    setObserved(m_selectedBlurID, std::move(id), &RecordingReviewModel::selectedBlurIDChanged);
}

void RecordingReviewModel::setCropDraft(const QRectF& rect) { setRect(m_cropDraft, rect, &RecordingReviewModel::cropDraftChanged); }

void RecordingReviewModel::setNotice(std::optional<QString> notice)
{
    setObserved(m_notice, std::move(notice), &RecordingReviewModel::noticeChanged);
}

void RecordingReviewModel::setSavedURL(std::optional<std::filesystem::path> url)
{
    setObserved(m_savedURL, std::move(url), &RecordingReviewModel::savedURLChanged);
}

void RecordingReviewModel::setHasCompletedOutput(bool completed)
{
    setObserved(m_hasCompletedOutput, completed, &RecordingReviewModel::hasCompletedOutputChanged);
}

void RecordingReviewModel::setSourceTask(std::shared_ptr<SourceTask> task)
{
    setObserved(m_sourceTask, std::move(task), &RecordingReviewModel::sourceTaskChanged);
}

// Notifies without comparing, so historyChanged also goes out for steps that leave the edit as it
// was, such as the start and end of coalescing.
void RecordingReviewModel::storeHistory(VideoEditHistory history)
{
    m_history = std::move(history);
    notify(&RecordingReviewModel::historyChanged);
}

// The gate for changes to the edit list: nothing happens once closed, during an export or before
// the source is read. The outputs and selections are reconsidered only if the list really differs
// afterwards.
void RecordingReviewModel::applyEdit(const std::function<void(VideoEditList&)>& mutation)
{
    if (m_closed || m_isExporting || !m_history)
        return;
    // A copy, because updateHistory replaces the history this list belongs to.
    const VideoEditList before = m_history->current();
    updateHistory([&](VideoEditHistory& history) { history.apply(mutation); });
    if (!(m_history->current() == before))
        editDidChange();
}

void RecordingReviewModel::editDidChange()
{
    // Earlier outputs no longer match the edit, so unsavedWork has to count it again.
    setHasCompletedOutput(false);
    setSavedURL(std::nullopt);
    if (m_selectedBlurID) {
        bool exists = false;
        if (m_history)
            for (const VideoBlurRegion& region : m_history->current().blurs())
                exists = exists || region.id == *m_selectedBlurID;
        if (!exists)
            setSelectedBlurID(std::nullopt);
    }
    // Segments have no identity beyond their range: once a selected 0–10 s segment has become 0–4
    // and 4–10, neither equals it and the selection is dropped.
    if (m_selectedSegment) {
        bool kept = false;
        if (m_history)
            for (const MediaTimeRange& segment : m_history->current().segments())
                if (segment == *m_selectedSegment)
                    kept = !m_history->current().isRemoved(segment);
        if (!kept)
            setSelectedSegment(std::nullopt);
    }
}

void RecordingReviewModel::undo()
{
    // Without this test an empty undo would still clear the completed output, as changeHistory
    // does not compare lists.
    if (m_history && m_history->canUndo())
        changeHistory([](VideoEditHistory& history) { history.undo(); });
}

void RecordingReviewModel::redo()
{
    if (m_history && m_history->canRedo())
        changeHistory([](VideoEditHistory& history) { history.redo(); });
}

void RecordingReviewModel::changeHistory(const std::function<void(VideoEditHistory&)>& step)
{
    if (m_isExporting || !m_history)
        return;
    updateHistory(step);
    editDidChange();
}

// The step runs on a copy that is stored when finished, so listeners never see it half done and a
// step that throws leaves the history unchanged.
void RecordingReviewModel::updateHistory(const std::function<void(VideoEditHistory&)>& step)
{
    if (!m_history)
        return;
    VideoEditHistory history = *m_history;
    step(history);
    storeHistory(std::move(history));
}

void RecordingReviewModel::revertToOriginal()
{
    // Already at the original: leaving here keeps the saved file and completed output valid.
    if (m_isExporting || !m_history || m_history->current() == m_history->initial())
        return;
    updateHistory([](VideoEditHistory& history) { history.revertToOriginal(); });
    setMode(RecordingEditMode::none);
    setSelectedSegment(std::nullopt);
    setSelectedBlurID(std::nullopt);
    editDidChange();
}

void RecordingReviewModel::beginCoalescing()
{
    updateHistory([](VideoEditHistory& history) { history.beginCoalescing(); });
}

// Checks neither closing nor exporting, so a coalescing begun before an export can still be ended
// during it.
void RecordingReviewModel::endCoalescing()
{
    updateHistory([](VideoEditHistory& history) { history.endCoalescing(); });
}

bool RecordingReviewModel::canDelete() const
{
    if (!m_history)
        return false;
    const VideoEditList& list = m_history->current();
    // A selected blur region decides alone, even beside a selected segment; deleteSelection
    // follows the same order.
    if (m_selectedBlurID)
        return std::any_of(list.blurs().begin(), list.blurs().end(),
            [&](const VideoBlurRegion& region) { return region.id == *m_selectedBlurID; });
    if (m_selectedSegment) {
        for (const MediaTimeRange& segment : list.segments())
            if (segment == *m_selectedSegment)
                return !list.isRemoved(segment);
    }
    return false;
}

void RecordingReviewModel::deleteSelection()
{
    if (m_closed || m_isExporting)
        return;
    // What is selected no longer exists or is already removed, so only the stale selection goes.
    if (!canDelete()) {
        setSelectedSegment(std::nullopt);
        setSelectedBlurID(std::nullopt);
        return;
    }
    if (m_selectedBlurID) {
        const QUuid id = *m_selectedBlurID;
        applyEdit([id](VideoEditList& list) { list.removeBlurRegion(id); });
        setSelectedBlurID(std::nullopt);
        return;
    }
    // Set for certain: canDelete said yes and no blur region is selected.
    const MediaTimeRange segment = *m_selectedSegment;
    const MediaTime& length = segment.duration;
    // Doubling the timescale halves the length exactly: 5/600 becomes 5/1200. Above INT32_MAX / 2
    // the doubled timescale would not fit 32 bits, so the value is halved instead.
    const MediaTime half = length.timescale <= INT32_MAX / 2 ? MediaTime(length.value, length.timescale * 2)
                                                             : MediaTime(length.value / 2, length.timescale);
    // The list finds a segment by a time within it; the middle stays clear of the edges, which
    // neighbours share.
    const MediaTime middle = segment.start + half;
    applyEdit([middle](VideoEditList& list) { list.removeSegment(middle); });
    setSelectedSegment(std::nullopt);
}

void RecordingReviewModel::selectSegment(const MediaTime& time)
{
    if (!m_history)
        return;
    const std::optional<MediaTimeRange> segment = m_history->current().segment(time);
    if (!segment)
        return;
    setSelectedBlurID(std::nullopt);
    // Choosing a kept segment selects it, while choosing a removed one brings it back and leaves
    // nothing selected.
    if (!m_history->current().isRemoved(*segment)) {
        setSelectedSegment(*segment);
        return;
    }
    applyEdit([time](VideoEditList& list) { list.restoreSegment(time); });
    setSelectedSegment(std::nullopt);
}

void RecordingReviewModel::splitAtPlayhead()
{
    applyEdit([this](VideoEditList& list) { list.split(m_playhead); });
}

// The time used is the caller's argument; m_playhead is not read here or in setOutPointAtPlayhead.
void RecordingReviewModel::setInPointAtPlayhead(const MediaTime& time)
{
    applyEdit([time](VideoEditList& list) { list.setInPoint(time); });
}

void RecordingReviewModel::setOutPointAtPlayhead(const MediaTime& time)
{
    applyEdit([time](VideoEditList& list) { list.setOutPoint(time); });
}

void RecordingReviewModel::toggleBlurMode()
{
    if (m_isExporting)
        return;
    pause();
    // Coming from crop mode this goes straight to blur, and the crop draft is not applied.
    setMode(m_mode == RecordingEditMode::blur ? RecordingEditMode::none : RecordingEditMode::blur);
}

void RecordingReviewModel::addBlurRegion()
{
    if (m_closed || m_isExporting || m_mode != RecordingEditMode::blur)
        return;
    QRectF frame = reviewUnitFrame;
    if (m_history && m_history->current().cropRect())
        frame = *m_history->current().cropRect();
    // The new region is centred in the visible picture. A crop at 0.2, 0.2 sized 0.5 by 0.5 gives
    // a region of 0.15 by 0.1 at 0.375, 0.4.
    const double width = frame.width() * 0.3;
    const double height = frame.height() * 0.2;
    const QRectF rect(frame.center().x() - width / 2, frame.center().y() - height / 2, width, height);
    const MediaTime time = m_playhead;
    // Stays empty if applyEdit turns the change away, and then the blur selection is left alone.
    std::optional<QUuid> added;
    applyEdit([&](VideoEditList& list) { added = list.addBlurRegion(rect, time); });
    if (added)
        setSelectedBlurID(*added);
    setSelectedSegment(std::nullopt);
}

void RecordingReviewModel::beginCrop()
{
    if (m_isExporting)
        return;
    pause();
    QRectF draft = reviewUnitFrame;
    if (m_history && m_history->current().cropRect())
        draft = *m_history->current().cropRect();
    // The draft is set before the mode, so listeners to modeChanged already find the right
    // rectangle. The edit itself is untouched until applyCrop.
    setCropDraft(draft);
    setMode(RecordingEditMode::crop);
}

void RecordingReviewModel::applyCrop()
{
    const QRectF draft = m_cropDraft;
    applyEdit([draft](VideoEditList& list) {
        // A full-frame draft is stored as no crop, so confirming it on an uncropped edit changes
        // nothing.
        if (exactlyEqual(draft, reviewUnitFrame))
            list.setCropRect(std::nullopt);
        else
            list.setCropRect(draft);
    });
    setMode(RecordingEditMode::none);
}

// Adjusts the crop draft in crop mode and the selected blur region in blur mode, both in unit
// coordinates, and then fits the result into the frame.
void RecordingReviewModel::nudgeSelection(RegionAdjustment adjustment)
{
    if (m_closed || m_isExporting || !m_history || m_mode == RecordingEditMode::none)
        return;
    const VideoEditList& list = m_history->current();
    QRectF rect;
    std::optional<MediaTimeRange> range;
    if (m_mode == RecordingEditMode::crop) {
        rect = m_cropDraft;
    } else {
        if (!m_selectedBlurID)
            return;
        const auto region = std::find_if(list.blurs().begin(), list.blurs().end(),
            [&](const VideoBlurRegion& candidate) { return candidate.id == *m_selectedBlurID; });
        if (region == list.blurs().end())
            return;
        rect = region->rect;
        // Handed back with the new rectangle, so a nudge leaves the region's time range as it was.
        range = region->timeRange;
    }

    // A fiftieth of the frame: 38.4 pixels across a picture 1920 wide.
    constexpr double step = 0.02;
    switch (adjustment) {
    case RegionAdjustment::moveUp:
        rect.moveTop(rect.y() - step);
        break;
    case RegionAdjustment::moveDown:
        rect.moveTop(rect.y() + step);
        break;
    case RegionAdjustment::moveLeft:
        rect.moveLeft(rect.x() - step);
        break;
    case RegionAdjustment::moveRight:
        rect.moveLeft(rect.x() + step);
        break;
    case RegionAdjustment::grow:
    case RegionAdjustment::shrink: {
        const double factor = adjustment == RegionAdjustment::grow ? 1.1 : 0.9;
        const double pixelWidth = std::max(list.source().size.width(), 2.0);
        const double pixelHeight = std::max(list.source().size.height(), 2.0);
        // One scale serves both sides, which keeps the proportions. It may not take a side below
        // two source pixels or beyond the full frame: growing 0.95 by 0.5 is held at about 1.053
        // instead of 1.1, giving 1 by about 0.526.
        const double smallest = std::max((2 / pixelWidth) / rect.width(), (2 / pixelHeight) / rect.height());
        const double largest = std::min(1 / rect.width(), 1 / rect.height());
        const double scale = std::min(std::max(factor, smallest), largest);
        const QPointF centre = rect.center();
        const double width = rect.width() * scale;
        const double height = rect.height() * scale;
        rect = QRectF(centre.x() - width / 2, centre.y() - height / 2, width, height);
        break;
    }
    }
    // Moves the rectangle back inside without resizing it: at width 0.3, a left edge of 0.72
    // becomes 0.7 and a negative one 0. The inner maximum keeps the limit from going negative if
    // rounding makes the width slightly more than 1.
    rect.moveLeft(std::min(std::max(1 - rect.width(), 0.0), std::max(rect.x(), 0.0)));
    rect.moveTop(std::min(std::max(1 - rect.height(), 0.0), std::max(rect.y(), 0.0)));

    // Nudging a crop changes the draft alone and leaves no step in the history.
    if (m_mode == RecordingEditMode::crop) {
        setCropDraft(rect);
        return;
    }
    const QUuid id = *m_selectedBlurID;
    applyEdit([id, rect, range](VideoEditList& edit) { edit.updateBlurRegion(id, rect, range); });
}

// Only asks the read to stop; the task stays set until the job's completion clears it and tells
// the waiters.
void RecordingReviewModel::stopSourceRead()
{
    if (m_sourceTask)
        m_sourceTask->stop.cancel();
}

void RecordingReviewModel::loadSource(std::function<void(std::exception_ptr)> done)
{
    if (!done)
        done = [](std::exception_ptr) { };
    // A closed model also answers without an error, at once and within this call.
    if (m_history || m_closed) {
        done(nullptr);
        return;
    }
    if (m_sourceTask) {
        m_sourceTask->waiters.push_back(std::move(done));
        return;
    }
    auto task = std::make_shared<SourceTask>();
    task->waiters.push_back(std::move(done));
    // Set before the job starts, so a further call joins this read.
    setSourceTask(task);
    std::weak_ptr<bool> alive = m_alive;
    // The container goes on to the player, which then neither opens nor
    // indexes the file again before its first frame.
    runWorkerJob<OpenedMovie>(
        reviewSourceLoader(),
        [file = m_url, read = m_readMovie, stop = task->stop] {
            // Named so that it lives until the read returns; a temporary would end with its own
            // statement.
            const MovieReadStop scope(stop);
            return read(file);
        },
        [this, alive, task](std::optional<OpenedMovie> opened, std::exception_ptr error) {
            // The model has gone, so `this` must not be touched; the waiters are not called
            // either.
            if (alive.expired())
                return;
            // A read that succeeded after the window closed is reported as cancelled, which
            // isReviewCancellation recognises.
            if (!error && m_closed)
                error = std::make_exception_ptr(CancelledError());
            if (!error && !m_history) {
                // The container is stored first, so listeners to historyChanged find it in place.
                m_openedContainer = std::move(opened->container);
                storeHistory(VideoEditHistory(VideoEditList(opened->info)));
            }
            // Cleared before the waiters run: one that calls loadSource again after a failure then
            // starts a new read instead of joining a finished one.
            if (m_sourceTask == task)
                setSourceTask(nullptr);
            for (auto& waiter : task->waiters)
                waiter(error);
        });
}

}
