// The review model's edits on the real edit list of an ffmpeg-made movie:
// what each operation does, and when it is refused.

#include "ReviewModelFixture.h"

#include "KivoVesk/VideoEdit/UnitRect.h"

#include <QtTest/QSignalSpy>

using namespace kivo;
using namespace kivo::reviewtest;

namespace recordingReviewEditsTestLocal {

// Everything an edit operation may touch.
struct ReviewEditState {
    // Empty when the model has no history yet, so that a model without a source description can be
    // compared too.
    std::optional<VideoEditList> list;
    RecordingEditMode mode;
    std::optional<MediaTimeRange> segment;
    std::optional<QUuid> blur;
    QRectF draft;
    MediaTime playhead;
    bool playing;
    bool completed;

    // Copies the values out of the model, so the snapshot stays as it was while the model goes on
    // changing.
    explicit ReviewEditState(const RecordingReviewModel& model)
        : list(model.history() ? std::optional<VideoEditList>(model.history()->current()) : std::nullopt)
        , mode(model.mode())
        , segment(model.selectedSegment())
        , blur(model.selectedBlurID())
        , draft(model.cropDraft())
        , playhead(model.playhead())
        , playing(model.isPlaying())
        , completed(model.hasCompletedOutput())
    {
    }
    bool operator==(const ReviewEditState& other) const
    {
        // QRectF's own == compares with a tolerance, which could hide a tiny shift of the draft;
        // exactlyEqual is used for that reason.
        return list == other.list && mode == other.mode && segment == other.segment && blur == other.blur
            && exactlyEqual(draft, other.draft) && playhead == other.playhead && playing == other.playing
            && completed == other.completed;
    }
};

// How a model is brought to refuse: close() was called, an export was started with renderedFile(),
// or it was made without a source description and so has no history.
enum class ReviewRefusal { closed, exporting, noHistory };

const char* reviewRefusalName(ReviewRefusal refusal)
{
    switch (refusal) {
    case ReviewRefusal::closed:
        return "closed";
    case ReviewRefusal::exporting:
        return "exporting";
    case ReviewRefusal::noHistory:
        return "no history";
    }
    // Reached only by a value outside the enumerators. Without a default label, compilers can warn
    // when a new enumerator lacks a case.
    return "";
}

class RecordingReviewEdits : public ReviewModelTest {
protected:
    // The current list with blur regions: their rectangles in order.
    std::vector<QRectF> blurRects() const
    {
        std::vector<QRectF> rects;
        for (const VideoBlurRegion& region : list().blurs())
            rects.push_back(region.rect);
        return rects;
    }
};

// Nudged coordinates are sums and products of decimals such as 0.2 and 0.02, which binary doubles
// do not hold exactly, so each side gets a tolerance of 1e-9.
void expectReviewRect(const QRectF& actual, const QRectF& expected, const std::string& what)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9) << what;
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9) << what;
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9) << what;
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9) << what;
}

}
using namespace recordingReviewEditsTestLocal;

// Each operation, made ready to change something, is refused without any
// effect under the conditions that refuse it: after close, while an export
// runs (an unedited Matroska source exports), and before the source is known.
TEST_F(RecordingReviewEdits, OperationsAreRefusedSilently)
{
    using Model = RecordingReviewModel;
    struct Row {
        const char* name;
        // Optional. It brings the model to where the operation would have an effect, because an
        // operation with nothing to do would pass without being refused.
        std::function<void(Model&)> prepare;
        std::function<void(Model&)> operation;
        // Only the conditions to be tested for this operation. One left out is not checked here,
        // which says nothing about how the operation behaves under it.
        std::vector<ReviewRefusal> refusedWhen;
    };
    // Leaves one undoable step and two segments that meet at frame 30.
    const auto splitAtSecond = [](Model& m) {
        m.seek(reviewFrame(30));
        m.splitAtPlayhead();
    };
    const std::vector<Row> rows {
        { "applyEdit", {}, [](Model& m) { m.applyEdit([](VideoEditList& l) { l.isMuted = true; }); },
            { ReviewRefusal::closed, ReviewRefusal::exporting, ReviewRefusal::noHistory } },
        { "undo", splitAtSecond, [](Model& m) { m.undo(); }, { ReviewRefusal::exporting, ReviewRefusal::noHistory } },
        { "redo", [&](Model& m) { splitAtSecond(m); m.undo(); }, [](Model& m) { m.redo(); },
            { ReviewRefusal::exporting, ReviewRefusal::noHistory } },
        { "revertToOriginal", splitAtSecond, [](Model& m) { m.revertToOriginal(); },
            { ReviewRefusal::exporting, ReviewRefusal::noHistory } },
        { "deleteSelection", [&](Model& m) { splitAtSecond(m); m.selectSegment(reviewFrame(10)); },
            [](Model& m) { m.deleteSelection(); }, { ReviewRefusal::closed, ReviewRefusal::exporting } },
        { "splitAtPlayhead", [](Model& m) { m.seek(reviewFrame(15)); }, [](Model& m) { m.splitAtPlayhead(); },
            { ReviewRefusal::closed, ReviewRefusal::exporting, ReviewRefusal::noHistory } },
        { "setInPointAtPlayhead", {}, [](Model& m) { m.setInPointAtPlayhead(reviewFrame(10)); },
            { ReviewRefusal::closed, ReviewRefusal::exporting, ReviewRefusal::noHistory } },
        { "setOutPointAtPlayhead", {}, [](Model& m) { m.setOutPointAtPlayhead(reviewFrame(40)); },
            { ReviewRefusal::closed, ReviewRefusal::exporting, ReviewRefusal::noHistory } },
        { "toggleBlurMode", {}, [](Model& m) { m.toggleBlurMode(); }, { ReviewRefusal::exporting } },
        { "addBlurRegion", [](Model& m) { m.toggleBlurMode(); }, [](Model& m) { m.addBlurRegion(); },
            { ReviewRefusal::closed, ReviewRefusal::exporting } },
        { "beginCrop", {}, [](Model& m) { m.beginCrop(); }, { ReviewRefusal::exporting } },
        { "nudgeSelection", [](Model& m) { m.beginCrop(); }, [](Model& m) { m.nudgeSelection(RegionAdjustment::moveRight); },
            { ReviewRefusal::closed, ReviewRefusal::exporting, ReviewRefusal::noHistory } },
    };
    for (const Row& row : rows) {
        for (ReviewRefusal refusal : row.refusedWhen) {
            SCOPED_TRACE(std::string(row.name) + " while " + reviewRefusalName(refusal));
            // The closed and exporting cases get the description up front and so have a history
            // from the start. The third case gets none, and nothing here calls loadSource().
            auto subject = refusal == ReviewRefusal::noHistory ? makeModel(ownedCopy(), true, std::nullopt)
                                                               : makeModel(suiteMatroska, false, *suiteInfo);
            // Must run before the model is closed or starts exporting, since its own edits would
            // otherwise be refused and leave nothing to test.
            if (row.prepare)
                row.prepare(*subject);
            if (refusal == ReviewRefusal::closed)
                subject->close();
            if (refusal == ReviewRefusal::exporting) {
                // The result does not matter, so the callback is empty. The export counts as
                // running as soon as this returns, with no events processed.
                subject->renderedFile([](std::optional<std::filesystem::path>, std::exception_ptr) { });
                ASSERT_TRUE(subject->isExporting());
            }
            const ReviewEditState before(*subject);
            // Comparing states is not enough: an edit stores the history back even when the list
            // stays equal, and only the signal shows that.
            QSignalSpy historyWrites(subject.get(), &RecordingReviewModel::historyChanged);
            row.operation(*subject);
            EXPECT_TRUE(ReviewEditState(*subject) == before);
            EXPECT_EQ(historyWrites.count(), 0);
            if (refusal == ReviewRefusal::exporting) {
                subject->cancelExport();
                // Cancelling may take effect only once events are handled, so wait for the export
                // to end before the model is destroyed and the next case starts.
                EXPECT_TRUE(test::waitWithEvents([&] { return !subject->isExporting(); }));
            }
        }
    }
}

// The exceptions to the export gate: a tap still selects (only its restoring
// edit is refused), applying a crop still leaves crop mode, a frame step
// still pauses.
TEST_F(RecordingReviewEdits, WhileExportingSelectionCropExitAndPauseStillWork)
{
    auto subject = makeModel(suiteMatroska, false, *suiteInfo);
    // The export has to start with everything in place: frames from 30 on removed, an open crop
    // draft and a playing model. The edits among these would be refused later.
    subject->seek(reviewFrame(30));
    subject->splitAtPlayhead();
    subject->selectSegment(reviewFrame(40));
    subject->deleteSelection();
    subject->beginCrop();
    subject->setCropDraft(QRectF(0, 0, 0.5, 0.5));
    subject->playerPlaybackDidChange(true);
    const VideoEditList edited = subject->history()->current();
    subject->renderedFile([](std::optional<std::filesystem::path>, std::exception_ptr) { });
    ASSERT_TRUE(subject->isExporting());
    // Reported again so that the frame step below has playback to pause, whatever starting the
    // export did to it.
    subject->playerPlaybackDidChange(true);

    // Frame 10 lies in the kept part before the split at 30, so this tap only selects and needs no
    // edit.
    subject->selectSegment(reviewFrame(10));
    EXPECT_TRUE(subject->selectedSegment());
    subject->selectSegment(reviewFrame(40)); // removed: restoring is refused
    EXPECT_FALSE(subject->selectedSegment());
    // Only the mode changes. The half-size draft is not written, which the comparison with the
    // list from before the export confirms.
    subject->applyCrop();
    EXPECT_EQ(subject->mode(), RecordingEditMode::none);
    subject->stepFrame(1);
    EXPECT_FALSE(subject->isPlaying());
    EXPECT_TRUE(subject->history()->current() == edited);

    subject->cancelExport();
    EXPECT_TRUE(test::waitWithEvents([&] { return !subject->isExporting(); }));
}

// An edit that changes the list clears the completed output and the saved
// place; one that leaves it equal (a split where one already is, a redo with
// nothing to redo) clears neither.
TEST_F(RecordingReviewEdits, OnlyARealChangeForgetsTheCompletedOutput)
{
    struct Row {
        const char* name;
        std::function<void(RecordingReviewModel&)> edit;
        bool forgets;
    };
    const std::vector<Row> rows {
        { "split again at the same point", [](RecordingReviewModel& m) { m.splitAtPlayhead(); }, false },
        { "redo with nothing to redo", [](RecordingReviewModel& m) { m.redo(); }, false },
        { "mute", [](RecordingReviewModel& m) { m.applyEdit([](VideoEditList& l) { l.isMuted = true; }); }, true },
        { "split elsewhere", [](RecordingReviewModel& m) { m.seek(reviewFrame(45)); m.splitAtPlayhead(); }, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Undo followed by redo ends on the split again with no step left above it, so the redo
        // row really has nothing to redo. The playhead is still on frame 30, where the first row
        // splits again.
        auto subject = makeModel(suiteMovie, false, *suiteInfo);
        subject->seek(reviewFrame(30));
        subject->splitAtPlayhead();
        subject->undo();
        subject->redo();
        subject->markOutputCompleted(VeskOutputKind::save, {}, false);
        ASSERT_TRUE(subject->hasCompletedOutput());
        // Created after the output was marked, so it counts only what the row's edit causes: one
        // signal if the output is forgotten, none otherwise.
        QSignalSpy completedChanges(subject.get(), &RecordingReviewModel::hasCompletedOutputChanged);
        row.edit(*subject);
        EXPECT_EQ(subject->hasCompletedOutput(), !row.forgets);
        EXPECT_EQ(completedChanges.count(), row.forgets ? 1 : 0);
    }
}

// What closing would lose, along undo and redo: the edits an output
// delivered are a place in the history, clean again when undo and redo come
// back to it, and no longer once a new edit has replaced the steps above.
TEST_F(RecordingReviewEdits, WhatClosingWouldLoseFollowsTheDeliveredPlaceInTheHistory)
{
    using Work = RecordingUnsavedWork;
    // A toggle, so that running it twice gives a list equal to the first one although the history
    // holds two steps.
    const auto mute = [](RecordingReviewModel& m) { m.applyEdit([](VideoEditList& l) { l.isMuted = !l.isMuted; }); };
    const auto trim = [](RecordingReviewModel& m) { m.setInPointAtPlayhead(reviewFrame(10)); };
    const auto split = [](RecordingReviewModel& m) { m.seek(reviewFrame(30)); m.splitAtPlayhead(); };
    const auto deliver = [](RecordingReviewModel& m) { m.markOutputCompleted(VeskOutputKind::save, {}, false); };
    const auto undo = [](RecordingReviewModel& m) { m.undo(); };
    const auto redo = [](RecordingReviewModel& m) { m.redo(); };
    struct Row {
        const char* name;
        bool owned;
        std::vector<std::function<void(RecordingReviewModel&)>> steps;
        Work expected;
    };
    // Both the place and the content count. After mute, trim, deliver, undo the list holds only
    // the mute, which neither the file nor the output has, so edits are at stake; redo returns to
    // the delivered step. If a split replaces the trim, undo and redo come back to the same depth
    // but not to the delivered list, so the answer stays edits. Undone to the start, an opened
    // file has nothing to lose because the file itself has that state, while a fresh recording
    // delivered with a trim still does.
    const std::vector<Row> rows {
        { "opened", false, {}, Work::none },
        { "opened, edited", false, { mute }, Work::edits },
        { "opened, edited back to the file", false, { mute, mute }, Work::none },
        { "opened, delivered, undone past the delivery", false, { mute, trim, deliver, undo }, Work::edits },
        { "opened, delivered, undone, redone", false, { mute, trim, deliver, undo, redo }, Work::none },
        { "opened, delivered, undone to the file", false, { mute, deliver, undo }, Work::none },
        { "opened, delivered, undone, edited in its place", false, { mute, trim, deliver, undo, split }, Work::edits },
        { "opened, delivered, undone, edited, undone, redone", false, { mute, trim, deliver, undo, split, undo, redo },
            Work::edits },
        { "fresh", true, {}, Work::recording },
        { "fresh, edited and undone", true, { mute, undo }, Work::recording },
        { "fresh, delivered", true, { deliver }, Work::none },
        { "fresh, delivered, edited", true, { deliver, trim }, Work::edits },
        { "fresh, delivered, edited, undone", true, { deliver, trim, undo }, Work::none },
        { "fresh, edited, delivered, undone to the recording", true, { trim, deliver, undo }, Work::edits },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows for a fresh recording each get an owned copy, while the opened ones share the
        // suite's movie.
        auto subject = makeModel(row.owned ? ownedCopy() : suiteMovie, row.owned, *suiteInfo);
        for (const auto& step : row.steps)
            step(*subject);
        EXPECT_EQ(subject->unsavedWork(), row.expected);
        // needsDelivery() has to be the plain yes or no of unsavedWork(), for a fresh recording as
        // well as for edits.
        EXPECT_EQ(subject->needsDelivery(), row.expected != Work::none);
    }
}

TEST_F(RecordingReviewEdits, RevertLeavesAnUneditedRecordingAloneAndResetsAnEditedOne)
{
    // A draft is not yet an edit: until applyCrop() the list equals the initial one, so revert
    // finds nothing to do and must leave both the mode and the draft alone.
    model->beginCrop();
    model->setCropDraft(QRectF(0.1, 0.1, 0.5, 0.5));
    model->revertToOriginal();
    EXPECT_EQ(model->mode(), RecordingEditMode::crop);
    EXPECT_TRUE(exactlyEqual(model->cropDraft(), QRectF(0.1, 0.1, 0.5, 0.5)));

    model->applyCrop();
    model->seek(reviewFrame(30));
    model->splitAtPlayhead();
    model->selectSegment(reviewFrame(10));
    model->toggleBlurMode();
    model->addBlurRegion();
    ASSERT_TRUE(model->selectedBlurID());
    // Adding the region dropped the segment selection, so it is made again for the revert to have
    // one to clear.
    model->selectSegment(reviewFrame(10));
    model->revertToOriginal();
    EXPECT_EQ(model->mode(), RecordingEditMode::none);
    EXPECT_FALSE(model->selectedSegment());
    EXPECT_FALSE(model->selectedBlurID());
    EXPECT_TRUE(list() == model->history()->initial());
    // A single undo has to bring back the whole edited list, here recognised by its one blur
    // region.
    model->undo();
    EXPECT_EQ(list().blurs().size(), 1u) << "the revert is one undoable step";
}

// Deleting: a blur selection answers before a segment selection; a selection
// whose thing is gone is dropped without an edit; a segment goes by its
// midpoint and leaves nothing selected.
TEST_F(RecordingReviewEdits, DeletingTheSelection)
{
    model->seek(reviewFrame(30));
    model->splitAtPlayhead();
    model->toggleBlurMode();
    model->addBlurRegion();
    // addBlurRegion() selects the region it adds, so the identifier is there to read. It is kept
    // to name a region that no longer exists further down.
    const QUuid blur = *model->selectedBlurID();
    // Set directly, because selectSegment() would drop the blur selection and the two could not be
    // held together.
    model->setSelectedSegment(list().segments().front());
    EXPECT_TRUE(model->canDelete());
    model->deleteSelection();
    EXPECT_TRUE(list().blurs().empty());
    EXPECT_FALSE(model->selectedBlurID());
    EXPECT_TRUE(model->selectedSegment()) << "the segment selection stays";

    // A blur identifier with no region: both selections go, nothing is edited.
    model->setSelectedBlurID(blur);
    // False although a segment is still selected: a blur selection is looked at first, and this
    // one matches no region.
    EXPECT_FALSE(model->canDelete());
    const VideoEditList before = list();
    model->deleteSelection();
    EXPECT_FALSE(model->selectedBlurID());
    EXPECT_FALSE(model->selectedSegment());
    EXPECT_TRUE(list() == before);

    // The split at frame 30 is still in the list, so frame 40 picks the second segment and the
    // removed range has to start at 30.
    model->selectSegment(reviewFrame(40));
    ASSERT_TRUE(model->canDelete());
    model->deleteSelection();
    ASSERT_EQ(list().removedRanges().size(), 1u);
    EXPECT_EQ(list().removedRanges().front().start, reviewFrame(30));
    EXPECT_FALSE(model->selectedSegment());
}

// A tap on a kept segment selects it and drops the blur selection; a tap on
// a removed part restores it as one undo step and leaves nothing selected; a
// tap outside every segment changes nothing.
TEST_F(RecordingReviewEdits, TappingTheTimeline)
{
    model->seek(reviewFrame(30));
    model->splitAtPlayhead();
    model->selectSegment(reviewFrame(40));
    model->deleteSelection();
    // A random identifier matches no region. It is enough here, as only the dropping of the
    // selection is tested.
    model->setSelectedBlurID(QUuid::createUuid());

    model->selectSegment(reviewFrame(5));
    EXPECT_FALSE(model->selectedBlurID());
    ASSERT_TRUE(model->selectedSegment());
    // The tap at frame 5 selects the whole segment around it, from zero up to the split at 30, and
    // not just a point.
    EXPECT_EQ(model->selectedSegment()->start, MediaTime::zero());
    EXPECT_EQ(model->selectedSegment()->end(), reviewFrame(30));

    model->selectSegment(reviewFrame(75));
    EXPECT_TRUE(model->selectedSegment()) << "past the end nothing is hit";

    // Frame 40 lies in the removed part, so this tap edits the list. The undo below has to bring
    // the removal back in one step.
    model->selectSegment(reviewFrame(40));
    EXPECT_TRUE(list().removedRanges().empty());
    EXPECT_FALSE(model->selectedSegment());
    model->undo();
    EXPECT_EQ(list().removedRanges().size(), 1u);
}

TEST_F(RecordingReviewEdits, CropIsAppliedFromTheDraft)
{
    model->beginCrop();
    EXPECT_EQ(model->mode(), RecordingEditMode::crop);
    // With no crop in the list the draft starts as the whole frame; later it starts from the crop
    // already applied.
    EXPECT_TRUE(exactlyEqual(model->cropDraft(), QRectF(0, 0, 1, 1)));
    model->setCropDraft(QRectF(0.25, 0, 0.5, 1));
    model->applyCrop();
    EXPECT_EQ(model->mode(), RecordingEditMode::none);
    ASSERT_TRUE(list().cropRect());
    EXPECT_TRUE(exactlyEqual(*list().cropRect(), QRectF(0.25, 0, 0.5, 1)));

    model->beginCrop();
    EXPECT_TRUE(exactlyEqual(model->cropDraft(), QRectF(0.25, 0, 0.5, 1)));
    // A crop covering everything is stored as no crop at all, so an uncropped recording has only
    // one form in the list.
    model->setCropDraft(QRectF(0, 0, 1, 1));
    model->applyCrop();
    EXPECT_FALSE(list().cropRect()) << "the whole frame removes the crop";

    // Blur mode from crop mode drops the draft.
    model->beginCrop();
    model->setCropDraft(QRectF(0.1, 0.1, 0.2, 0.2));
    model->toggleBlurMode();
    EXPECT_EQ(model->mode(), RecordingEditMode::blur);
    // The list had no crop before this draft, so finding none shows that the draft was not applied
    // on the way out.
    EXPECT_FALSE(list().cropRect());
}

TEST_F(RecordingReviewEdits, ANewBlurRegionSitsInTheMiddleOfTheVisibleFrame)
{
    model->seek(reviewFrame(12));
    model->toggleBlurMode();
    model->addBlurRegion();
    ASSERT_EQ(list().blurs().size(), 1u);
    // The region takes 0.3 by 0.2 of the visible frame, centred: x is (1 - 0.3) / 2 = 0.35 and y
    // is (1 - 0.2) / 2 = 0.4. It starts at the playhead, frame 12.
    expectReviewRect(list().blurs()[0].rect, QRectF(0.35, 0.4, 0.3, 0.2), "without a crop");
    EXPECT_EQ(model->selectedBlurID(), list().blurs()[0].id);
    EXPECT_EQ(list().blurs()[0].timeRange.start, reviewFrame(12));

    model->toggleBlurMode();
    model->beginCrop();
    model->setCropDraft(QRectF(0.5, 0.5, 0.5, 0.5));
    model->applyCrop();
    model->toggleBlurMode();
    model->setSelectedSegment(list().segments().front());
    model->addBlurRegion();
    ASSERT_EQ(list().blurs().size(), 2u);
    // The same shares, taken of the crop but stored in units of the full frame: the width is 0.3 *
    // 0.5 = 0.15, x is 0.5 + 0.35 * 0.5 = 0.675 and y is 0.5 + 0.4 * 0.5 = 0.7.
    expectReviewRect(list().blurs()[1].rect, QRectF(0.675, 0.7, 0.15, 0.1), "centred in the crop");
    // Adding a region selects it in place of the segment, so the two selections do not compete.
    EXPECT_FALSE(model->selectedSegment());

    model->toggleBlurMode();
    model->addBlurRegion();
    EXPECT_EQ(list().blurs().size(), 2u) << "outside blur mode nothing is added";
}

// Nudges move by 0.02 and scale by a tenth, keep the rectangle inside the
// frame at its size, never grow past the frame nor shrink below two source
// pixels; without a crop draft or a selected region nothing happens.
TEST_F(RecordingReviewEdits, NudgingTheCropDraftAndTheSelectedRegion)
{
    struct Row {
        const char* name;
        QRectF start;
        RegionAdjustment adjustment;
        QRectF expected;
    };
    // The rows treat the source as 320 pixels wide, so two pixels are 0.00625 of the frame.
    const double twoPixelsWide = 2.0 / 320;
    // Scaling keeps the centre: 0.4 grows to 0.44 around 0.4, so the edge moves from 0.2 to 0.18.
    // A move past the border is cut short, as with 0.01 - 0.02, which ends at 0 with the width
    // kept. A scale that breaks a limit on one side is dropped for both: at full width the height
    // stays 0.2 too, and at two pixels wide the height stays 0.1.
    const std::vector<Row> rows {
        { "up", QRectF(0.2, 0.2, 0.4, 0.4), RegionAdjustment::moveUp, QRectF(0.2, 0.18, 0.4, 0.4) },
        { "down", QRectF(0.2, 0.2, 0.4, 0.4), RegionAdjustment::moveDown, QRectF(0.2, 0.22, 0.4, 0.4) },
        { "left", QRectF(0.2, 0.2, 0.4, 0.4), RegionAdjustment::moveLeft, QRectF(0.18, 0.2, 0.4, 0.4) },
        { "right", QRectF(0.2, 0.2, 0.4, 0.4), RegionAdjustment::moveRight, QRectF(0.22, 0.2, 0.4, 0.4) },
        { "left at the border", QRectF(0.01, 0.2, 0.4, 0.4), RegionAdjustment::moveLeft, QRectF(0, 0.2, 0.4, 0.4) },
        { "down at the border", QRectF(0.2, 0.6, 0.4, 0.4), RegionAdjustment::moveDown, QRectF(0.2, 0.6, 0.4, 0.4) },
        { "grow", QRectF(0.2, 0.2, 0.4, 0.4), RegionAdjustment::grow, QRectF(0.18, 0.18, 0.44, 0.44) },
        { "grow at full width", QRectF(0, 0.4, 1, 0.2), RegionAdjustment::grow, QRectF(0, 0.4, 1, 0.2) },
        { "shrink", QRectF(0.2, 0.2, 0.4, 0.4), RegionAdjustment::shrink, QRectF(0.22, 0.22, 0.36, 0.36) },
        { "shrink at two pixels", QRectF(0.5, 0.5, twoPixelsWide, 0.1), RegionAdjustment::shrink,
            QRectF(0.5, 0.5, twoPixelsWide, 0.1) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto crop = makeModel(suiteMovie, false, *suiteInfo);
        crop->beginCrop();
        crop->setCropDraft(row.start);
        crop->nudgeSelection(row.adjustment);
        expectReviewRect(crop->cropDraft(), row.expected, "crop draft");

        // The same row again on a blur region, which must obey the same rules as the crop draft.
        auto blur = makeModel(suiteMovie, false, *suiteInfo);
        blur->toggleBlurMode();
        blur->addBlurRegion();
        const QUuid id = *blur->selectedBlurID();
        const MediaTimeRange range = blur->history()->current().blurs()[0].timeRange;
        // Moves the new region from its default place to the row's start. Passing no time range
        // leaves the region's own range alone, which the last check of the row confirms.
        blur->applyEdit([&](VideoEditList& l) { l.updateBlurRegion(id, row.start, std::nullopt); });
        blur->nudgeSelection(row.adjustment);
        expectReviewRect(blur->history()->current().blurs()[0].rect, row.expected, "blur region");
        EXPECT_EQ(blur->history()->current().blurs()[0].timeRange, range);
    }

    const VideoEditList before = list();
    const QRectF draft = model->cropDraft();
    // Tried once outside any mode and once in blur mode with no region selected; neither may touch
    // the list or the draft.
    model->nudgeSelection(RegionAdjustment::moveUp);
    model->toggleBlurMode();
    model->nudgeSelection(RegionAdjustment::moveUp);
    EXPECT_TRUE(list() == before);
    EXPECT_TRUE(exactlyEqual(model->cropDraft(), draft));
}

// Observers hear of a write only when it changes the value.
TEST_F(RecordingReviewEdits, UnchangedWritesDoNotNotify)
{
    QSignalSpy anything(model.get(), &RecordingReviewModel::changed);
    QSignalSpy modes(model.get(), &RecordingReviewModel::modeChanged);
    // These calls write what a new model already holds: no mode, the whole frame as draft, no
    // selection, no notice, paused and at time zero.
    model->setMode(RecordingEditMode::none);
    model->setCropDraft(QRectF(0, 0, 1, 1));
    model->setSelectedSegment(std::nullopt);
    model->setNotice(std::nullopt);
    model->pause();
    model->playerTimeDidChange(MediaTime::zero());
    EXPECT_EQ(anything.count(), 0);
    model->setMode(RecordingEditMode::crop);
    model->setMode(RecordingEditMode::crop);
    EXPECT_EQ(modes.count(), 1);
    // The history is stored back on every edit, changed or not.
    QSignalSpy histories(model.get(), &RecordingReviewModel::historyChanged);
    model->seek(reviewFrame(30));
    model->splitAtPlayhead();
    // The second split at the same point leaves the list equal, yet it counts as a write; the seek
    // does not. That makes two signals.
    model->splitAtPlayhead();
    EXPECT_EQ(histories.count(), 2);
}

// A fresh recording arrives without its description: the first load makes
// the history, callers that ask meanwhile share that one load, and a model
// closed meanwhile ends the wait with a cancellation.
TEST_F(RecordingReviewEdits, LoadingTheSourceDescription)
{
    auto fresh = makeModel(ownedCopy(), true, std::nullopt);
    EXPECT_FALSE(fresh->history());
    QSignalSpy tasks(fresh.get(), &RecordingReviewModel::sourceTaskChanged);
    int answers = 0;
    std::exception_ptr firstError, secondError;
    fresh->loadSource([&](std::exception_ptr e) { ++answers; firstError = e; });
    // Called before any events are handled, so the first load is still under way and this caller
    // joins it instead of starting another.
    fresh->loadSource([&](std::exception_ptr e) { ++answers; secondError = e; });
    EXPECT_TRUE(fresh->hasSourceTask());
    ASSERT_TRUE(test::waitWithEvents([&] { return answers == 2; }));
    EXPECT_FALSE(firstError);
    EXPECT_FALSE(secondError);
    ASSERT_TRUE(fresh->history());
    // The copy holds the same movie, so the loaded description must give the same unedited list as
    // the suite's.
    EXPECT_TRUE(fresh->history()->current() == VideoEditList(*suiteInfo));
    EXPECT_FALSE(fresh->hasSourceTask());
    EXPECT_EQ(tasks.count(), 2) << "one load: set once, cleared once";

    // Another file name keeps this copy apart from the one the first model owns.
    auto closing = makeModel(ownedCopy("other.mp4"), true, std::nullopt);
    std::exception_ptr closedError;
    bool answered = false;
    closing->loadSource([&](std::exception_ptr e) { answered = true; closedError = e; });
    // Closes before events are handled, so the load cannot have answered yet. The caller must
    // still get its one answer, with an error, and no history may appear.
    closing->close();
    ASSERT_TRUE(test::waitWithEvents([&] { return answered; }));
    EXPECT_TRUE(closedError);
    EXPECT_FALSE(closing->history());

    bool afterClose = false;
    // There is no wait after this, so the flag turns true only if the callback runs inside the
    // call and brings no error.
    closing->loadSource([&](std::exception_ptr e) { afterClose = !e; });
    EXPECT_TRUE(afterClose) << "a closed model returns at once";
    EXPECT_FALSE(closing->hasSourceTask());

    // A file without a picture fails with the loader's error, and a later
    // call loads again.
    const auto text = folder.write("notes.mp4", "not a movie");
    auto broken = makeModel(text, false, std::nullopt);
    std::exception_ptr brokenError;
    bool brokenAnswered = false;
    broken->loadSource([&](std::exception_ptr e) { brokenAnswered = true; brokenError = e; });
    ASSERT_TRUE(test::waitWithEvents([&] { return brokenAnswered; }));
    EXPECT_TRUE(brokenError);
    // The task is cleared after a failure as well, which leaves the way open for another load.
    EXPECT_FALSE(broken->hasSourceTask());
}
