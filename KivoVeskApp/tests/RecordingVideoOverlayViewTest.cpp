// The overlay widget offscreen: where its bars sit and how they arrange for
// the width they get, and what assistive tools see and can do.

#include "KivoDesign/KivoPaint.h"
#include "KivoDesign/KivoSegmented.h"
#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayBars.h"
#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayEditor.h"
#include "KivoVeskApp/RecordingVideoOverlay/RecordingVideoOverlay.h"
#include "KivoVeskApp/Review/RecordingReviewModel.h"
#include "KivoVeskApp/tests/RecordingOverlayTestSupport.h"
#include "Platform/Defaults.h"
#include "PlissaCore/PlissaAppearance.h"
#include "PlissaCore/PlissaChrome.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <set>

#include <QtGui/QAccessible>
#include <QtGui/QAccessibleActionInterface>
#include <QtGui/QFontMetricsF>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

namespace kivo::test {
namespace {

// Gives each test a shown overlay over a fresh model with in-memory defaults and a temporary
// folder. The tests drive the model or the overlay's editor and then read back widget geometry,
// pixels or the accessibility tree.
class RecordingVideoOverlayViewTest : public ::testing::Test {
protected:
    RecordingVideoOverlayViewTest()
        : defaults(Defaults::inMemory())
        , model(recordingOverlayTestSetup(*defaults, folder.path()))
        , overlay(model)
    {
        // The picture fills 720 x 400 points at (40, 30) inside the overlay, so a fraction x of
        // the frame lies at 40 + 720x and a fraction y at 30 + 400y. The positions expected below
        // come from this mapping.
        overlay.resize(800, 460);
        overlay.setVideoRect(QRectF(40, 30, 720, 400));
        overlay.show();
        QApplication::processEvents();
    }

    // Qt keeps the interface in its own cache and owns it, so callers must not delete it.
    QAccessibleInterface* canvas() { return QAccessible::queryAccessibleInterface(&overlay); }
    QStringList canvasActions() { return canvas()->actionInterface()->actionNames(); }
    std::vector<QAccessibleInterface*> regionChildren()
    {
        std::vector<QAccessibleInterface*> children;
        for (int i = 0; i < canvas()->childCount(); ++i) {
            QAccessibleInterface* child = canvas()->child(i);
            // The canvas can also list real widgets, such as the bars, as children. Blur regions
            // are drawn rather than being widgets, so their interfaces have the button role but no
            // QObject behind them.
            if (child->role() == QAccessible::Button && !child->object())
                children.push_back(child);
        }
        return children;
    }

    // Declaration order matters: the model is built from the folder and the defaults, and the
    // overlay from the model. Destruction runs the other way, so the overlay goes before the model
    // it shows.
    TemporaryFolder folder;
    std::shared_ptr<Defaults> defaults;
    RecordingReviewModel model;
    RecordingVideoOverlay overlay;
};

// Action lists are compared whole, so the order here has to match the order in which the overlay
// offers them.
const QStringList overlayViewAdjustments { "Move Up", "Move Down", "Move Left", "Move Right", "Grow Region", "Shrink Region" };

TEST_F(RecordingVideoOverlayViewTest, ThePointerPassesThroughUnlessAModeEditsAndNoExportRuns)
{
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents)) << "no edit mode";
    model.toggleBlurMode();
    EXPECT_FALSE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
    const QPointF press(100, 100);
    // The first call, with both points equal, starts the gesture at the press; the second drags it
    // out to a 100 x 100 rectangle. Nothing is added to the edit list while the drag lasts.
    overlay.editor().updateGesture(press, press);
    overlay.editor().updateGesture(press, { 200, 200 });
    ASSERT_TRUE(overlay.editor().drawnRect());
    overlay.hide();
    EXPECT_FALSE(overlay.editor().gesture()) << "disappearing ends the drag";
    EXPECT_TRUE(model.history()->current().blurs().empty()) << "an interrupted drawing adds nothing";
    overlay.show();

    model.addBlurRegion();
    // The edited list must be rendered: the export starts at once, and its
    // answer is never let in here.
    model.renderedFile([](auto&&...) {});
    ASSERT_TRUE(model.isExporting());
    EXPECT_TRUE(std::filesystem::is_directory(recordingOverlayEditsFolder(folder.path()))) << "rendered beside the recording";
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents)) << "exporting";
    EXPECT_TRUE(overlay.blurBar()->isVisible()) << "still shown";
    EXPECT_FALSE(overlay.blurBar()->deleteButton()->isEnabled()) << "but disabled";
}

TEST_F(RecordingVideoOverlayViewTest, TheCropBarAndBadgeSitWhereTheirRulesSay)
{
    model.beginCrop();
    // The view rectangle is worked out as 40 + 0.25 × 720 = 220 and 30 + 0.25 × 400 = 130, with a
    // size of 360 x 200.
    model.setCropDraft(QRectF(0.25, 0.25, 0.5, 0.5));
    RecordingOverlayCropBar* bar = overlay.cropBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->width(), 520);
    EXPECT_EQ(bar->geometry().center().x() + 1, 400) << "centred (QRect's centre rounds down)";
    EXPECT_NEAR(bar->geometry().top() + bar->height() / 2.0, 460 - 32, 0.5);
    // The badge counts source pixels, not view points: half of 1920 x 1080.
    EXPECT_EQ(overlay.sizeBadgeText(), QStringLiteral("960 × 540 px"));
    // The draft's view rectangle is (220, 130) to (580, 330): the badge 20 above its bottom.
    EXPECT_NEAR(overlay.sizeBadge()->geometry().left() + overlay.sizeBadge()->width() / 2.0, 400, 0.5);
    EXPECT_NEAR(overlay.sizeBadge()->geometry().top() + overlay.sizeBadge()->height() / 2.0, 310, 0.5);
    // This draft is only 0.02 × 400 = 8 points tall and ends at y 38. Placing the badge 20 above
    // that would give 18, so the lower limit of 30 + 16 = 46 applies.
    model.setCropDraft(QRectF(0.25, 0, 0.5, 0.02));
    EXPECT_NEAR(overlay.sizeBadge()->geometry().top() + overlay.sizeBadge()->height() / 2.0, 30 + 16, 0.5)
        << "never above 16 points below the picture's top";

    // Taken while the bar is still in one row, as the reference for telling the stacked
    // arrangement by its greater height.
    const int horizontalHeight = bar->height();
    struct Row {
        int overlayWidth;
        int barWidth;
        bool stacked;
    };
    // The bar is 520 wide where that fits and otherwise the overlay's width less 24, so 400 gives
    // 376. At 20 the difference is negative and the width stops at 0.
    for (const Row& row : { Row { 800, 520, false }, Row { 400, 376, true }, Row { 20, 0, true } }) {
        overlay.resize(row.overlayWidth, 460);
        // Lets posted events, such as layout requests, run before the geometry is read.
        QApplication::processEvents();
        EXPECT_EQ(bar->width(), row.barWidth) << row.overlayWidth;
        EXPECT_EQ(bar->height() > horizontalHeight, row.stacked) << row.overlayWidth;
        EXPECT_GE(bar->geometry().top() + bar->height() / 2.0, 32 - 0.5);
    }
    // In a 40-point overlay, 32 above the bottom would put the centre at 8, so the limit measured
    // from the top takes over.
    overlay.resize(800, 40);
    QApplication::processEvents();
    EXPECT_NEAR(bar->geometry().top() + bar->height() / 2.0, 32, 0.5) << "at least 32 below the top";
}

TEST_F(RecordingVideoOverlayViewTest, TheBarsTextsFollowTheAppearance)
{
    model.beginCrop();
    // Collects the text colour of each label under the overlay, hidden ones included. Equal
    // colours collapse in the set, so matching a set of one proves that there are labels and that
    // they all share that colour.
    auto textColours = [&] {
        std::set<QRgb> colours;
        for (QLabel* label : overlay.findChildren<QLabel*>())
            colours.insert(label->palette().color(QPalette::WindowText).rgb());
        return colours;
    };
    for (AppearanceMatch appearance : { AppearanceMatch::light, AppearanceMatch::dark }) {
        PlissaAppearance::setOverride(appearance);
        // The labels hold their colour in their palettes, so they have to be told of the new
        // appearance before they are read.
        PlissaAppearance::notifyChanged();
        EXPECT_EQ(textColours(), std::set<QRgb> { PlissaChrome::ink().color(appearance).rgb() }) << int(appearance);
    }
    // The override is shared by the whole process and would leak into later tests. The loop uses
    // EXPECT, which doesn't return on failure, so this line is still reached.
    PlissaAppearance::setOverride(std::nullopt);
}

TEST_F(RecordingVideoOverlayViewTest, TheBlurBarSummarisesTheSelectedRegionAndDeletesIt)
{
    model.toggleBlurMode();
    // A new region starts at the playhead, which is where the 00:03.00 in the summary comes from.
    model.seek(MediaTime(3, 1));
    EXPECT_FALSE(overlay.blurBar()->isVisible());
    model.addBlurRegion();
    // Adding a region also selects it, and it is the selection that brings the bar up.
    ASSERT_TRUE(overlay.blurBar()->isVisible());
    EXPECT_EQ(overlay.blurBar()->summaryTitle()->text(), QStringLiteral("Blur 1"));
    const auto region = overlay.editor().selectedBlur();
    ASSERT_TRUE(region);
    EXPECT_EQ(overlay.blurBar()->summaryRange()->text(), QStringLiteral("00:03.00–00:10.00"));
    EXPECT_LE(overlay.blurBar()->width(), 800 - 24);
    EXPECT_NEAR(overlay.blurBar()->geometry().top() + overlay.blurBar()->height() / 2.0, 460 - 28, 0.5);

    // Deleting has to clear the selection along with the region, or the bar would stay up for a
    // region that no longer exists.
    overlay.blurBar()->deleteButton()->click();
    EXPECT_TRUE(model.history()->current().blurs().empty());
    EXPECT_FALSE(model.selectedBlurID());
    EXPECT_FALSE(overlay.blurBar()->isVisible());
    model.undo();
    EXPECT_EQ(model.history()->current().blurs().size(), 1u) << "one undoable edit";
}

// A region outside its time shows a dashed outline and, when its visible part
// is large enough, the note "Outside time range" on a plate at its centre; at
// the playhead it is solid and plain. Drawn over black, so what the overlay
// leaves alone stays black.
TEST_F(RecordingVideoOverlayViewTest, ARegionOutsideItsTimeIsDashedAndSaysSo)
{
    QWidget host;
    host.setAttribute(Qt::WA_StyledBackground);
    host.setAutoFillBackground(true);
    QPalette palette = host.palette();
    palette.setColor(QPalette::Window, Qt::black);
    host.setPalette(palette);
    host.resize(800, 460);
    // This test draws a second overlay over the same model, inside the black host. Declared after
    // the host, it is destroyed first and leaves its parent, so the host doesn't try to delete it.
    RecordingVideoOverlay drawn(model, &host);
    drawn.setGeometry(host.rect());
    drawn.setVideoRect(QRectF(40, 30, 720, 400));
    model.toggleBlurMode();
    QUuid late;
    // The region starts at 5 s while the playhead is still at 0, so it begins outside its time.
    // The id is known only inside the edit and is carried out through the capture.
    model.applyEdit([&](VideoEditList& l) { late = l.addBlurRegion(QRectF(0.25, 0.25, 0.5, 0.5), MediaTime(5, 1)); });
    // View rectangle (220, 130) to (580, 330); its left edge's outer dark rim is column 218.
    auto blackCount = [](const QImage& image, int x, int top, int bottom) {
        int black = 0;
        for (int y = top; y < bottom; ++y)
            black += image.pixelColor(x, y) == QColor(Qt::black) ? 1 : 0;
        return black;
    };
    const QPoint centre(400, 230);
    // The region's centre is y = 30 + 0.5 × 400 = 230. This row lies 2 points above the note's
    // line of text, so it samples the plate and not a letter.
    const int plateTop = int(230 - QFontMetricsF(KivoPaint::systemFont(11, QFont::Medium)).height() / 2 - 2);

    const QImage outside = host.grab().toImage();
    // The column has 140 rows. More than 20 black ones mean there are gaps, and fewer than 120
    // mean there are dashes as well; a solid edge would leave none black.
    EXPECT_GT(blackCount(outside, 218, 160, 300), 20) << "dashed: gaps show the picture";
    EXPECT_LT(blackCount(outside, 218, 160, 300), 120);
    EXPECT_NE(outside.pixelColor(centre.x(), plateTop), QColor(Qt::black)) << "the note's plate";

    model.seek(MediaTime(5, 1));
    const QImage active = host.grab().toImage();
    EXPECT_EQ(blackCount(active, 218, 160, 300), 0) << "solid at the playhead";
    EXPECT_EQ(active.pixelColor(centre.x(), plateTop), QColor(Qt::black)) << "no note";

    // A visible part of 144 points or less across shows no note.
    model.seek(MediaTime(0, 1));
    // A width of 0.2 × 720 = 144 is exactly the limit and still shows no note. The centre moves to
    // 220 + 72 while the row stays the same, as the height is unchanged. The playhead went back to
    // 0 first, since an active region has no note at any size.
    model.applyEdit([&](VideoEditList& l) { l.updateBlurRegion(late, QRectF(0.25, 0.25, 0.2, 0.5), std::nullopt); });
    EXPECT_EQ(host.grab().toImage().pixelColor(220 + 72, plateTop), QColor(Qt::black));
}

TEST_F(RecordingVideoOverlayViewTest, AssistiveToolsSeeTheRegionsAndDriveTheEdits)
{
    model.beginCrop();
    EXPECT_EQ(canvas()->text(QAccessible::Name), QStringLiteral("Crop region"));
    EXPECT_TRUE(regionChildren().empty());
    EXPECT_EQ(canvasActions(), overlayViewAdjustments);
    canvas()->actionInterface()->doAction(QStringLiteral("Move Left"));
    EXPECT_EQ(model.cropDraft(), QRectF(0, 0, 1, 1)) << "at x = 0 it stays";
    canvas()->actionInterface()->doAction(QStringLiteral("Grow Region"));
    EXPECT_EQ(model.cropDraft(), QRectF(0, 0, 1, 1)) << "spanning the frame it cannot grow";
    // Shrinking keeps the centre: the width drops by 0.1 and x moves in by half of that, 0.05.
    canvas()->actionInterface()->doAction(QStringLiteral("Shrink Region"));
    EXPECT_NEAR(model.cropDraft().width(), 0.9, 1e-12);
    EXPECT_NEAR(model.cropDraft().x(), 0.05, 1e-12);

    model.toggleBlurMode();
    EXPECT_EQ(canvas()->text(QAccessible::Name), QStringLiteral("Blur regions"));
    EXPECT_EQ(canvasActions(), QStringList { "Add Blur Region" });
    EXPECT_TRUE(regionChildren().empty());
    canvas()->actionInterface()->doAction(QStringLiteral("Add Blur Region"));
    canvas()->actionInterface()->doAction(QStringLiteral("Add Blur Region"));
    ASSERT_EQ(regionChildren().size(), 2u);
    // Adding selects the new region, so the selection is cleared to see the canvas without one.
    model.setSelectedBlurID(std::nullopt);
    EXPECT_EQ(canvasActions(), QStringList { "Add Blur Region" }) << "no selection, no adjustments";

    auto children = regionChildren();
    EXPECT_EQ(children[0]->text(QAccessible::Name), QStringLiteral("Blur 1"));
    EXPECT_EQ(children[1]->text(QAccessible::Name), QStringLiteral("Blur 2"));
    for (QAccessibleInterface* child : children) {
        EXPECT_FALSE(child->state().selected);
        EXPECT_EQ(child->actionInterface()->actionNames(), QStringList { QAccessibleActionInterface::pressAction() });
    }
    // Pressing a region's child selects that region. The adjustments then appear both on this
    // child and on the canvas.
    children[0]->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(model.selectedBlurID(), model.history()->current().blurs()[0].id);
    EXPECT_TRUE(children[0]->state().selected);
    EXPECT_EQ(children[0]->actionInterface()->actionNames(),
        QStringList { QAccessibleActionInterface::pressAction() } + overlayViewAdjustments);
    EXPECT_EQ(canvasActions(), QStringList { "Add Blur Region" } + overlayViewAdjustments);
    // One step moves by 0.02 of the frame's height, from 0.4 to 0.42.
    children[0]->actionInterface()->doAction(QStringLiteral("Move Down"));
    EXPECT_NEAR(model.history()->current().blurs()[0].rect.y(), 0.42, 1e-12);
    // The second region isn't selected, so its child doesn't offer this action, and asking for it
    // by name must change nothing.
    children[1]->actionInterface()->doAction(QStringLiteral("Move Down"));
    EXPECT_NEAR(model.history()->current().blurs()[1].rect.y(), 0.4, 1e-12) << "only the selected child adjusts";

    // Active from its start; "Outside time range" again at its end.
    const VideoBlurRegion late = model.history()->current().blurs()[0];
    // The first region now runs from 2 to 4 s. The range includes its start and excludes its end,
    // so 2 s is active and 4 s is not.
    model.applyEdit([&](VideoEditList& l) { l.updateBlurRegion(late.id, std::nullopt, MediaTimeRange::fromTo(MediaTime(2, 1), MediaTime(4, 1))); });
    struct Row {
        MediaTime playhead;
        const char* value;
    };
    for (const Row& row : { Row { MediaTime(1, 1), "Outside time range" }, Row { MediaTime(2, 1), "Active" },
             Row { MediaTime(4, 1), "Outside time range" } }) {
        model.seek(row.playhead);
        // The children are fetched again for each row, so the value is read from the current tree
        // after the seek.
        EXPECT_EQ(regionChildren()[0]->text(QAccessible::Value), QString::fromUtf8(row.value)) << row.playhead.seconds();
    }

    // At the end of the recording a new region starts at the last frame's start.
    model.seek(MediaTime(10, 1));
    canvas()->actionInterface()->doAction(QStringLiteral("Add Blur Region"));
    // At 30 fps the 10 s recording has 300 frames, the last of which starts at 299/30 s. Starting
    // at 10 s itself would leave the region no time to cover.
    EXPECT_EQ(model.history()->current().blurs().back().timeRange.start, MediaTime(299, 30));
    EXPECT_EQ(regionChildren().size(), 3u);

    model.toggleBlurMode();
    EXPECT_TRUE(regionChildren().empty()) << "leaving blur mode removes the children";
}

}
}
