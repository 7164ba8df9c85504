// The review window as a user sees it, light and dark, with a cut and a blur
// lane on the timeline, the blur overlay with its region selected and the crop
// overlay (kept as pictures when KIVO_SCREENSHOT_DIR is set).

#include "KivoVeskApp/Editor/VeskBarButton.h"
#include "KivoVeskApp/Review/RecordingEditBar.h"
#include "KivoVeskApp/Review/RecordingPlayerView.h"
#include "KivoVeskApp/Review/RecordingReviewBar.h"
#include "KivoVeskApp/Review/RecordingReviewControls.h"
#include "KivoVeskApp/tests/RecordingReviewWindowFixture.h"
#include "PlissaCore/PlissaAppearance.h"

namespace kivo::test {
namespace {

class RecordingReviewScreenshotTest : public RecordingReviewWindowTest {
protected:
    void TearDown() override
    {
        PlissaAppearance::setOverride(std::nullopt);
        RecordingReviewWindowTest::TearDown();
    }
};

TEST_F(RecordingReviewScreenshotTest, CutBlurLaneAndOverlaysLightAndDark)
{
    SKIP_OR_FAIL_WITHOUT_PEER(ffmpegIsAvailable(), "ffmpeg and ffprobe");
    const char* folderName = std::getenv("KIVO_SCREENSHOT_DIR");
    const auto movie = makeMovie("screens.mp4", 6);
    for (const auto appearance : { AppearanceMatch::light, AppearanceMatch::dark }) {
        PlissaAppearance::setOverride(appearance);
        const bool dark = appearance == AppearanceMatch::dark;
        auto& controller = openMovie(movie);
        RecordingReviewModel& model = controller.model();
        QWidget& window = *controller.window();
        window.resize(1000, 712);
        // A cut from 2 s to 3 s, and a blur region from the playhead at 4 s.
        model.seek(MediaTime(2, 1));
        model.splitAtPlayhead();
        model.seek(MediaTime(3, 1));
        model.splitAtPlayhead();
        model.selectSegment(MediaTime(5, 2));
        model.deleteSelection();
        model.seek(MediaTime(4, 1));
        model.toggleBlurMode();
        model.addBlurRegion();
        ASSERT_TRUE(waitWithEvents([&] {
            return controller.controlsHeight() == 182 && !controller.playerView()->currentFrame().isNull();
        }));
        QTest::qWait(400);
        settle();

        const QImage blur = window.grab().toImage();
        const int h = blur.height();
        // The controls: 36 + 102 (the timeline with its blur lane) + 44.
        EXPECT_EQ(controller.controls()->geometry(), QRect(0, h - 182, blur.width(), 182));
        EXPECT_EQ(controller.controls()->timeline()->height(), 102);
        EXPECT_TRUE(controller.controls()->editBar()->blurButton()->selectedState());
        EXPECT_EQ(model.history()->current().removedRanges().size(), 1u);
        // The review bar's surface follows the appearance.
        const int barLightness = blur.pixelColor(blur.width() / 2 - 60, h - 6).lightness();
        if (dark)
            EXPECT_LT(barLightness, 100);
        else
            EXPECT_GT(barLightness, 200);
        // The picture fills the space above the controls, letterboxed.
        const QRectF video = controller.playerView()->videoRect();
        EXPECT_NEAR(video.height(), h - 182, 1.0);
        EXPECT_NEAR(video.width(), (h - 182) * 4.0 / 3.0, 2.0);
        if (folderName)
            blur.save(QString::fromLocal8Bit(folderName) + QStringLiteral("/review-window-blur-%1.png").arg(dark ? "dark" : "light"));

        controller.controls()->editBar()->cropButton()->click();
        model.setCropDraft(QRectF(0.1, 0.15, 0.6, 0.6));
        ASSERT_EQ(model.mode(), RecordingEditMode::crop);
        QTest::qWait(400);
        settle();
        const QImage crop = window.grab().toImage();
        EXPECT_TRUE(controller.controls()->editBar()->cropButton()->selectedState());
        if (folderName)
            crop.save(QString::fromLocal8Bit(folderName) + QStringLiteral("/review-window-crop-%1.png").arg(dark ? "dark" : "light"));
        model.setMode(RecordingEditMode::none);
        model.markOutputCompleted(VeskOutputKind::save, Qt::NoModifier, false);
        window.close();
        settle();
    }
}

}
}
