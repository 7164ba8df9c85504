/*
 * Checks the review's edit bar, output bar and combined controls: which buttons are enabled,
 * hidden or selected, what their texts say and how large things get. Each model-backed test builds
 * a model from a made-up description, puts widgets over it, then clicks a button or calls the
 * model and reads both sides straight away, with no event loop in between. The model is the shared
 * state: a click ends up as a mode or an edit in its history, and the widgets follow its changes
 * directly. Models are declared before their widgets, so they outlive them.
 */
#include "KivoVeskApp/Editor/VeskBarButton.h"
#include "KivoVeskApp/Review/RecordingDragHandleView.h"
#include "KivoVeskApp/Review/RecordingEditBar.h"
#include "KivoVeskApp/Review/RecordingReviewBar.h"
#include "KivoVeskApp/Review/RecordingReviewControls.h"
#include "KivoVeskApp/Review/RecordingReviewModel.h"
#include "Platform/Defaults.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

namespace kivo::test {
namespace {

// A model over a described movie: the bars read nothing of the file itself.
std::unique_ptr<RecordingReviewModel> reviewBarsModel(std::optional<VideoSourceInfo> source, Defaults& defaults)
{
    RecordingReviewModel::Setup setup;
    setup.url = "/nonexistent/bars.mp4";
    setup.ownsSource = true;
    // The setup takes the address, so the caller's Defaults must live as long as the model. The
    // fixture's member does: it is destroyed only after the locals of the test body.
    setup.defaults = &defaults;
    setup.source = std::move(source);
    return std::make_unique<RecordingReviewModel>(std::move(setup));
}

// The default of 65 seconds needs a minutes field, so the summary has to print it as 01:05.00.
VideoSourceInfo reviewBarsSource(QSizeF size, bool hasAudio, MediaTime duration = MediaTime(65, 1))
{
    return VideoSourceInfo(duration, size, MediaTime(1, 30), hasAudio, fourCharCode("avc1"), 50'000'000, 4'000'000);
}

class RecordingReviewBarsTest : public ::testing::Test {
protected:
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
};

TEST_F(RecordingReviewBarsTest, BeforeTheMovieIsDescribedTheBarsWaitAndTheTimelineIsShort)
{
    auto model = reviewBarsModel(std::nullopt, *defaults);
    RecordingEditBar edit(*model, {});
    EXPECT_FALSE(edit.isEnabled());
    EXPECT_EQ(edit.positionText(), "00:00.00 / 00:00.00");
    RecordingReviewBar bar(*model, {});
    // isHidden() reports an explicit hide on a child widget, so it can be asked although the bar
    // itself is never shown. isVisible() would be false for all of them here.
    EXPECT_TRUE(bar.summaryLabel()->isHidden());
    EXPECT_TRUE(bar.qualityButton()->isHidden());
    for (QWidget* button : std::initializer_list<QWidget*> { bar.copyButton(), bar.saveButton(), bar.saveAsButton(), bar.revealButton() })
        EXPECT_FALSE(button->isHidden());
    EXPECT_FALSE(bar.dragHandle()->isHidden());
    // 150 is the height with no blur region, which also holds while there is no edit list to count
    // regions in.
    EXPECT_EQ(RecordingReviewControls::heightFor(*model), 150);
}

TEST_F(RecordingReviewBarsTest, EditBarButtonsFollowTheModel)
{
    auto silent = reviewBarsModel(reviewBarsSource({ 1280, 720 }, false), *defaults);
    RecordingEditBar silentBar(*silent, {});
    EXPECT_TRUE(silentBar.isEnabled());
    EXPECT_FALSE(silentBar.muteButton()->isEnabled()) << "no sound to mute";

    // 75 * 60 + 2 seconds is 4502: minutes run past 59 instead of turning into hours, hence
    // 75:02.00.
    auto model = reviewBarsModel(reviewBarsSource({ 1280, 720 }, true, MediaTime(75 * 60 + 2, 1)), *defaults);
    RecordingEditBar bar(*model, {});
    EXPECT_EQ(bar.positionText(), "00:00.00 / 75:02.00");
    EXPECT_EQ(bar.muteButton()->toolTip(), "Mute");
    bar.muteButton()->click();
    EXPECT_TRUE(model->history()->current().isMuted);
    EXPECT_EQ(bar.muteButton()->toolTip(), "Unmute");
    EXPECT_TRUE(bar.muteButton()->selectedState());

    // Crop twice: in and out of crop mode, the list unchanged.
    const VideoEditList before = model->history()->current();
    bar.cropButton()->click();
    EXPECT_EQ(model->mode(), RecordingEditMode::crop);
    EXPECT_TRUE(bar.cropButton()->selectedState());
    bar.cropButton()->click();
    EXPECT_EQ(model->mode(), RecordingEditMode::none);
    EXPECT_TRUE(model->history()->current() == before);

    // Revert, then Revert is off until the next edit; Undo brings the edit back.
    EXPECT_TRUE(bar.revertButton()->isEnabled());
    bar.revertButton()->click();
    EXPECT_FALSE(model->history()->current().isMuted);
    EXPECT_FALSE(bar.revertButton()->isEnabled());
    EXPECT_TRUE(bar.undoButton()->isEnabled());
    bar.undoButton()->click();
    EXPECT_TRUE(model->history()->current().isMuted);
    EXPECT_TRUE(bar.redoButton()->isEnabled());
    // Nothing is selected, so the button and canDelete() must agree on false.
    EXPECT_EQ(bar.deleteButton()->isEnabled(), model->canDelete());
    EXPECT_FALSE(bar.deleteButton()->isEnabled());
}

TEST_F(RecordingReviewBarsTest, ANarrowEditBarFallsBackToIcons)
{
    auto model = reviewBarsModel(reviewBarsSource({ 1280, 720 }, true), *defaults);
    RecordingEditBar bar(*model, {});
    bar.resize(1200, RecordingEditBar::barHeight);
    // Qt holds back resize events while a widget is hidden. Showing the bar first makes each later
    // resize switch the layout at once.
    bar.show();
    EXPECT_FALSE(bar.isCompact());
    // 32 is the width of an icon-only button, so anything wider still has room for its title.
    EXPECT_GT(bar.splitButton()->width(), 32);
    EXPECT_EQ(bar.revertButton()->toolTip(), "Revert to Original");
    bar.resize(560, RecordingEditBar::barHeight);
    EXPECT_TRUE(bar.isCompact());
    for (VeskBarButton* button : { bar.splitButton(), bar.deleteButton(), bar.cropButton(), bar.blurButton(), bar.muteButton(),
             bar.snapshotButton(), bar.playButton(), bar.undoButton(), bar.redoButton() })
        EXPECT_EQ(button->width(), 32) << button->toolTip().toStdString();
    // The titles still name the buttons for tooltips and assistive tools.
    EXPECT_EQ(bar.splitButton()->toolTip(), "Split (S)");
    EXPECT_EQ(bar.splitButton()->accessibleName(), "Split (S)");
    // Widening again must bring the titles back: the compact state follows the current width.
    bar.resize(1200, RecordingEditBar::barHeight);
    EXPECT_FALSE(bar.isCompact());
}

TEST_F(RecordingReviewBarsTest, ProgressSummaryAndQualityTexts)
{
    EXPECT_EQ(RecordingReviewBar::progressText(0.42), "Exporting\u2026 42%");
    // The percentage is cut, not rounded: 0.999 gives 99, so 100% is not announced before the
    // export is there.
    EXPECT_EQ(RecordingReviewBar::progressText(0.999), "Exporting\u2026 99%");
    EXPECT_EQ(RecordingReviewBar::progressText(0), "Exporting\u2026 0%");

    // 1082 lines: 1080p is offered and scales down; 720p too.
    auto tall = reviewBarsModel(reviewBarsSource({ 1920, 1082 }, true), *defaults);
    // Widths follow the aspect ratio and come out even: 1920 * 1080 / 1082 is 1916.5 and gives
    // 1916, while 1920 * 720 / 1082 is 1277.6 and gives 1276. The checks stop at the tilde,
    // leaving the estimated size after it open.
    RecordingReviewBar bar(*tall, {});
    EXPECT_TRUE(bar.summaryText().startsWith("01:05.00 \u00b7 ~")) << bar.summaryText().toStdString();
    EXPECT_TRUE(bar.qualityItemText(VideoExportQuality::p1080).startsWith("1080p  1916\u00d71080 \u00b7 ~"))
        << bar.qualityItemText(VideoExportQuality::p1080).toStdString();
    EXPECT_TRUE(bar.qualityItemText(VideoExportQuality::p720).startsWith("720p  1276\u00d7720 \u00b7 ~"));
    EXPECT_TRUE(bar.qualityItemText(VideoExportQuality::original).startsWith("Original  1920\u00d71082 \u00b7 ~"));
    auto menu = bar.buildQualityMenu();
    const auto items = menu->actions();
    ASSERT_EQ(items.size(), 5);
    EXPECT_TRUE(items[0]->isEnabled() && items[0]->isChecked());
    EXPECT_TRUE(items[1]->isEnabled());
    EXPECT_TRUE(items[2]->isEnabled());
    EXPECT_TRUE(items[3]->isSeparator());
    EXPECT_EQ(items[4]->text(), "Keep aspect ratio \u00b7 Never upscale");
    // Choosing one is an undoable edit.
    items[2]->trigger();
    EXPECT_EQ(tall->history()->current().quality, VideoExportQuality::p720);
    EXPECT_TRUE(tall->history()->canUndo());

    // Exactly 1080 lines: never scaled up, so 1080p is off.
    auto full = reviewBarsModel(reviewBarsSource({ 1920, 1080 }, true), *defaults);
    RecordingReviewBar fullBar(*full, {});
    auto fullMenu = fullBar.buildQualityMenu();
    EXPECT_FALSE(fullMenu->actions()[1]->isEnabled());
    EXPECT_TRUE(fullMenu->actions()[2]->isEnabled());
}

TEST_F(RecordingReviewBarsTest, TheNoticeFloatsAboveTheBarAndTheTimelineGrowsWithBlurRegions)
{
    auto model = reviewBarsModel(reviewBarsSource({ 1280, 720 }, true), *defaults);
    RecordingReviewControls controls(*model, {});
    controls.resize(900, 150);
    // isVisible() needs the whole chain of parents shown, so the toast check below depends on this
    // call.
    controls.show();
    EXPECT_EQ(RecordingReviewControls::heightFor(*model), 150);
    EXPECT_EQ(controls.timeline()->height(), 70);
    RecordingReviewBar& bar = *controls.reviewBar();
    EXPECT_TRUE(bar.noticeToast()->isHidden());
    model->setNotice(QString("Recording copied, and a long text that must not push the bar's controls"));
    EXPECT_TRUE(bar.noticeToast()->isVisible());
    const QRect toast = bar.noticeToast()->geometry();
    EXPECT_EQ(toast.left(), bar.x() + 12);
    // QRect::bottom() is top + height - 1, so the added 1 gives the real edge. The toast ends 52
    // above the bar's lower edge, and both rectangles are read in the same coordinates.
    EXPECT_EQ(toast.bottom() + 1, bar.geometry().bottom() + 1 - 52);
    EXPECT_TRUE(bar.noticeToast()->testAttribute(Qt::WA_TransparentForMouseEvents));
    model->setNotice(std::nullopt);
    EXPECT_TRUE(bar.noticeToast()->isHidden());

    // Blur mode has to come first, because addBlurRegion() adds nothing outside it. One region
    // adds 32 to both heights: 150 to 182 for the controls and 70 to 102 for the timeline. Undoing
    // the region takes the 32 away again.
    model->toggleBlurMode();
    model->addBlurRegion();
    EXPECT_EQ(RecordingReviewControls::heightFor(*model), 182);
    EXPECT_EQ(controls.timeline()->height(), 102);
    model->undo();
    EXPECT_EQ(RecordingReviewControls::heightFor(*model), 150);
    EXPECT_EQ(controls.timeline()->height(), 70);
}

}
}
