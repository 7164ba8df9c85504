// The video overlay's pointer editing on a real review model: what a press
// grabs, what a drag writes, what becomes an undo step, and what ends a drag.

#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayEditor.h"
#include "KivoVeskApp/Review/RecordingReviewModel.h"
#include "KivoVeskApp/tests/RecordingOverlayTestSupport.h"
#include "Platform/Defaults.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace kivo::test {
namespace {

// A 1920 x 1080, 10 s, 30 fps recording under review, its picture drawn at
// half size from the overlay's origin: one point is two source pixels, and a
// normalized unit is 960 points wide and 540 high.
class RecordingOverlayEditorTest : public ::testing::Test {
protected:
    RecordingOverlayEditorTest()
        : defaults(Defaults::inMemory())
        , model(recordingOverlayTestSetup(*defaults, folder.path()))
        , editor(model)
    {
        editor.setVideoRect(QRectF(0, 0, 960, 540));
    }

    static QPointF at(double nx, double ny) { return { nx * 960, ny * 540 }; }
    void drag(QPointF from, QPointF to)
    {
        editor.updateGesture(from, from);
        editor.updateGesture(from, (from + to) / 2);
        editor.endGesture(from, to);
    }
    // In blur mode, a region (0.1, 0.1, 0.2, 0.2) pressed at its centre and
    // dragged a tenth of the frame to the right, the button still held.
    QUuid dragANewRegionPartWay()
    {
        model.toggleBlurMode();
        const QUuid id = addRegion(QRectF(0.1, 0.1, 0.2, 0.2));
        editor.updateGesture(at(0.2, 0.2), at(0.2, 0.2));
        editor.updateGesture(at(0.2, 0.2), at(0.3, 0.2));
        return id;
    }
    QUuid addRegion(const QRectF& rect, MediaTime time = MediaTime::zero())
    {
        QUuid id;
        model.applyEdit([&](VideoEditList& list) { id = list.addBlurRegion(rect, time); });
        return id;
    }
    const VideoEditList& list() const { return model.history()->current(); }
    QRectF regionRect(const QUuid& id) const
    {
        for (const auto& region : list().blurs())
            if (region.id == id)
                return region.rect;
        return {};
    }
    std::size_t undoSteps()
    {
        std::size_t steps = 0;
        VideoEditHistory history = *model.history();
        while (history.canUndo()) {
            history.undo();
            ++steps;
        }
        return steps;
    }

    TemporaryFolder folder;
    std::shared_ptr<Defaults> defaults;
    RecordingReviewModel model;
    RecordingOverlayEditor editor;
};

TEST_F(RecordingOverlayEditorTest, ACropPressResizesByItsNearestHandleMovesInsideAndIgnoresTheRest)
{
    struct Row {
        const char* what;
        QPointF press;
        QPointF delta;
        QRectF expected;
    };
    const QRectF draft(0.25, 0.25, 0.5, 0.5); // view (240, 135) to (720, 405)
    const Row rows[] = {
        { "5 points outside the top-left corner", { 235, 130 }, { 96, 54 }, { 0.35, 0.35, 0.4, 0.4 } },
        { "inside, away from the handles", { 400, 300 }, { 96, 0 }, { 0.35, 0.25, 0.5, 0.5 } },
        { "a handle wins inside the draft", { 712, 270 }, { 48, 0 }, { 0.25, 0.25, 0.55, 0.5 } },
        { "outside, far from every handle", { 100, 300 }, { 96, 54 }, draft },
        { "the picture's right edge", { 960, 270 }, { -96, 0 }, draft },
    };
    for (const Row& row : rows) {
        model.beginCrop();
        model.setCropDraft(draft);
        drag(row.press, row.press + row.delta);
        expectOverlayRectNear(model.cropDraft(), row.expected, row.what);
        EXPECT_FALSE(editor.gesture()) << row.what;
        EXPECT_EQ(undoSteps(), 0u) << row.what << ": a crop drag edits only the draft";
        model.setMode(RecordingEditMode::none);
    }

    // In a 10 x 10 point draft the centre is as near to four edge handles; top wins.
    model.beginCrop();
    model.setCropDraft(QRectF(0.5, 0.5, 10.0 / 960, 10.0 / 540));
    editor.updateGesture({ 485, 275 }, { 485, 275 });
    ASSERT_TRUE(editor.gesture());
    const auto* crop = std::get_if<RecordingOverlayEditGesture::Crop>(&editor.gesture()->target);
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->handle, RecordingOverlayHandle::top);
}

TEST_F(RecordingOverlayEditorTest, EnteringCropUnlocksTheAspectAndChoosingARatioRefitsTheDraft)
{
    model.beginCrop();
    editor.setAspect(RecordingOverlayAspect::square);
    expectOverlayRectNear(model.cropDraft(), QRectF(0.21875, 0, 0.5625, 1), "1:1 of the full frame");
    drag(at(0.7, 0.9), at(0.9, 0.9)); // bottomRight of the draft is at (0.78125, 1): too far; a move
    EXPECT_NEAR(model.cropDraft().width() / model.cropDraft().height(), 0.5625, 1e-12);

    model.setMode(RecordingEditMode::none);
    editor.setAspect(RecordingOverlayAspect::square);
    model.beginCrop();
    EXPECT_EQ(editor.aspect(), RecordingOverlayAspect::free);
    model.setCropDraft(QRectF(0.25, 0.25, 0.5, 0.5));
    drag(at(0.75, 0.75), at(0.8, 0.85)); // bottomRight, unlocked
    expectOverlayRectNear(model.cropDraft(), QRectF(0.25, 0.25, 0.55, 0.6), "free after entering crop");
    editor.setAspect(RecordingOverlayAspect::free);
    expectOverlayRectNear(model.cropDraft(), QRectF(0.25, 0.25, 0.55, 0.6), "free keeps the draft");
}

TEST_F(RecordingOverlayEditorTest, BlurPressesSelectMoveResizeOrDraw)
{
    model.toggleBlurMode();
    const QUuid older = addRegion(QRectF(0.1, 0.1, 0.4, 0.4));
    const QUuid newer = addRegion(QRectF(0.3, 0.3, 0.4, 0.4), MediaTime(5, 1)); // not active at the playhead
    model.setSelectedSegment(list().segments().front());

    // No selection: the most recently added region under the pointer, inactive or not.
    drag(at(0.4, 0.4), at(0.5, 0.4));
    EXPECT_EQ(model.selectedBlurID(), newer);
    EXPECT_FALSE(model.selectedSegment());
    expectOverlayRectNear(regionRect(newer), QRectF(0.4, 0.3, 0.4, 0.4), "newer moved");
    EXPECT_EQ(undoSteps(), 3u) << "two regions added, one move";

    // With the older one selected, the overlap belongs to it.
    model.setSelectedBlurID(older);
    drag(at(0.45, 0.45), at(0.45, 0.35));
    EXPECT_EQ(model.selectedBlurID(), older);
    expectOverlayRectNear(regionRect(older), QRectF(0.1, 0.0, 0.4, 0.4), "older moved up to the frame");

    // Only the selected region offers handles: dragging its right edge past its left keeps 2 pixels.
    drag(at(0.5, 0.2), at(0.0, 0.2));
    expectOverlayRectNear(regionRect(older), QRectF(0.1, 0.0, 1.0 / 960, 0.4), "resized to the minimum");
    EXPECT_EQ(undoSteps(), 5u);

    // A press that ends where it began records nothing.
    drag(at(0.105, 0.2), at(0.105, 0.2));
    EXPECT_EQ(undoSteps(), 5u);

    // Empty picture: the selection goes; a click adds nothing, a drag adds a selected region.
    drag(at(0.9, 0.9), at(0.9, 0.9));
    EXPECT_FALSE(model.selectedBlurID());
    EXPECT_EQ(list().blurs().size(), 2u);
    model.seek(MediaTime(2, 1));
    drag(at(0.85, 0.95), at(0.95, 0.8));
    ASSERT_EQ(list().blurs().size(), 3u);
    const VideoBlurRegion& drawn = list().blurs().back();
    EXPECT_EQ(model.selectedBlurID(), drawn.id);
    expectOverlayRectNear(drawn.rect, QRectF(0.85, 0.8, 0.1, 0.15), "drawn");
    EXPECT_EQ(drawn.timeRange.start, MediaTime(2, 1));
    EXPECT_EQ(undoSteps(), 6u) << "the drawn region is one step";
    EXPECT_FALSE(editor.drawnRect());
}

TEST_F(RecordingOverlayEditorTest, ARegionDrawnOverTheWholeCroppedPictureGetsTheCrop)
{
    model.applyEdit([](VideoEditList& l) { l.setCropRect(QRectF(0.25, 0.25, 0.5, 0.5)); });
    model.toggleBlurMode();
    EXPECT_EQ(editor.displayedSourceRect(), QRectF(0.25, 0.25, 0.5, 0.5));
    drag({ 0, 0 }, { 2000, 2000 });
    ASSERT_EQ(list().blurs().size(), 1u);
    expectOverlayRectNear(list().blurs().front().rect, QRectF(0.25, 0.25, 0.5, 0.5), "the applied crop");
}

TEST_F(RecordingOverlayEditorTest, AModeChangeEndsTheDragKeepingItsEditsAsOneStep)
{
    const QUuid id = dragANewRegionPartWay();
    const QPointF press = at(0.2, 0.2);
    editor.updateGesture(press, at(0.4, 0.2));
    model.toggleBlurMode(); // back to none mid-drag
    EXPECT_FALSE(editor.gesture());
    expectOverlayRectNear(regionRect(id), QRectF(0.3, 0.1, 0.2, 0.2), "the edits so far stay");
    EXPECT_EQ(undoSteps(), 2u) << "added, then the interrupted drag";
    editor.updateGesture(press, at(0.5, 0.2)); // the user still holds the button: nothing in mode none
    EXPECT_FALSE(editor.gesture());
    editor.endGesture(press, at(0.5, 0.2));
    expectOverlayRectNear(regionRect(id), QRectF(0.3, 0.1, 0.2, 0.2), "nothing after the mode changed");

    // A drawing interrupted adds no region.
    model.toggleBlurMode();
    editor.updateGesture(at(0.6, 0.6), at(0.6, 0.6));
    editor.updateGesture(at(0.6, 0.6), at(0.9, 0.9));
    ASSERT_TRUE(editor.drawnRect());
    model.setMode(RecordingEditMode::crop);
    EXPECT_FALSE(editor.drawnRect());
    EXPECT_EQ(list().blurs().size(), 1u);
}

TEST_F(RecordingOverlayEditorTest, AnExportEndsTheDragAndNothingChangesWhileItRuns)
{
    const QUuid id = dragANewRegionPartWay();
    const QPointF press = at(0.2, 0.2);
    // The edited list needs rendering: the export starts at once and runs
    // until its answer is posted back, which this test never lets in.
    model.renderedFile([](auto&&...) {});
    ASSERT_TRUE(model.isExporting());
    EXPECT_TRUE(std::filesystem::is_directory(recordingOverlayEditsFolder(folder.path()))) << "rendered beside the recording";
    EXPECT_FALSE(editor.gesture());
    EXPECT_FALSE(editor.takesPointer());
    EXPECT_EQ(undoSteps(), 2u) << "the drag so far is one step";
    editor.updateGesture(press, at(0.5, 0.2));
    editor.endGesture(press, at(0.5, 0.2));
    expectOverlayRectNear(regionRect(id), QRectF(0.2, 0.1, 0.2, 0.2), "no drag while exporting");

    editor.deleteRegion(id);
    EXPECT_EQ(list().blurs().size(), 1u);
    EXPECT_EQ(model.selectedBlurID(), id) << "Delete changes nothing, the selection included";
    model.setMode(RecordingEditMode::crop);
    editor.cancelCrop();
    EXPECT_EQ(model.mode(), RecordingEditMode::crop) << "Cancel changes nothing";
}

TEST_F(RecordingOverlayEditorTest, BarsAndCommandsActOnTheModel)
{
    model.beginCrop();
    EXPECT_EQ(editor.cropSizeText(), QStringLiteral("1920 × 1080 px"));
    model.setCropDraft(QRectF(0.25, 0.25, 0.5, 0.5));
    EXPECT_EQ(editor.cropSizeText(), QStringLiteral("960 × 540 px"));
    editor.adjustSelectedRegion(RegionAdjustment::moveLeft);
    expectOverlayRectNear(model.cropDraft(), QRectF(0.23, 0.25, 0.5, 0.5), "nudged draft");
    editor.cancelCrop();
    EXPECT_EQ(model.mode(), RecordingEditMode::none);
    EXPECT_FALSE(list().cropRect()) << "Cancel drops the draft";
    model.beginCrop();
    model.setCropDraft(QRectF(0.25, 0.25, 0.5, 0.5));
    editor.applyCrop();
    EXPECT_EQ(list().cropRect(), QRectF(0.25, 0.25, 0.5, 0.5));

    model.toggleBlurMode();
    editor.addBlurRegion();
    ASSERT_EQ(list().blurs().size(), 1u);
    const QUuid id = list().blurs().front().id;
    EXPECT_EQ(model.selectedBlurID(), id);
    EXPECT_EQ(editor.selectedBlur()->id, id);
    editor.deleteRegion(id);
    EXPECT_TRUE(list().blurs().empty());
    EXPECT_FALSE(model.selectedBlurID());
    EXPECT_FALSE(editor.selectedBlur());
}

TEST_F(RecordingOverlayEditorTest, NothingShowsOrTakesThePointerWithoutAModeOrAPicture)
{
    EXPECT_FALSE(editor.showsContent()) << "mode none";
    model.toggleBlurMode();
    EXPECT_TRUE(editor.showsContent());
    EXPECT_TRUE(editor.takesPointer());
    for (const QRectF& picture : { QRectF(), QRectF(0, 0, 0, 10), QRectF(0, 0, qInf(), 10) }) {
        editor.setVideoRect(picture);
        EXPECT_FALSE(editor.showsContent());
        EXPECT_FALSE(editor.takesPointer());
    }
}

}
}
