// The crop and blur overlay over a picture in a real window on the test
// session's X server, driven with xdotool: a crop dragged by its handles,
// moved, locked to a ratio, applied with Return and left with Escape; a blur
// region drawn, moved and undone; and the pixels that show it: handles on
// the crop's corners, the dimming outside the crop, the selected region's
// outline.

#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayBars.h"
#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayEditor.h"
#include "KivoVeskApp/RecordingVideoOverlay/RecordingVideoOverlay.h"
#include "KivoVeskApp/Review/RecordingReviewModel.h"
#include "KivoVeskApp/tests/RecordingOverlayTestSupport.h"
#include "KivoDesign/KivoSegmented.h"
#include "Platform/Defaults.h"
#include "PlissaCore/PlissaAppearance.h"
#include "PlissaCore/PlissaChrome.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

namespace kivo::test {
namespace {

// Stands in for the review's player view: black, with a frame of ffmpeg's
// test pattern drawn into the picture rectangle, and the overlay over it all.
class OverlayTestPlayer : public QWidget {
public:
    OverlayTestPlayer(QImage frame, QRectF picture) : m_frame(std::move(frame)), m_picture(picture)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    int presses = 0; // the clicks that reached the player

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        painter.drawImage(m_picture, m_frame);
    }

private:
    QImage m_frame;
    QRectF m_picture;
};

class RecordingVideoOverlayWindowTest : public ::testing::Test {
protected:
    // The picture: 720 x 400 points at (40, 30), so quarters of the frame
    // fall on whole points.
    static constexpr QRectF picture { 40, 30, 720, 400 };

    void SetUp() override
    {
        SKIP_OR_FAIL_WITHOUT_PEER(programIsAvailable(QStringLiteral("xdotool")), "xdotool");
        SKIP_OR_FAIL_WITHOUT_PEER(programIsAvailable(QStringLiteral("ffmpeg")), "ffmpeg");
        PlissaAppearance::setOverride(AppearanceMatch::light);
        const auto framePath = folder.path() / "frame.png";
        const HelperRun made = runHelperProcess(QStringLiteral("ffmpeg"),
            { "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-frames:v", "1", "-y",
                QString::fromStdString(framePath.string()) });
        ASSERT_TRUE(made.succeeded) << made.error;
        const QImage frame(QString::fromStdString(framePath.string()));
        ASSERT_FALSE(frame.isNull());

        model = std::make_unique<RecordingReviewModel>(
            recordingOverlayTestSetup(*defaults, folder.path()));
        player = std::make_unique<OverlayTestPlayer>(frame, picture);
        player->resize(800, 500);
        overlay = new RecordingVideoOverlay(*model, player.get());
        overlay->setGeometry(player->rect());
        overlay->setVideoRect(picture);
        player->move(60, 60);
        player->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(player.get()));
        player->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(player.get()));
    }

    void TearDown() override
    {
        player.reset();
        model.reset();
        PlissaAppearance::setOverride(std::nullopt);
    }

    // The overlay as the X server shows it, in the overlay's own points.
    QImage shown()
    {
        overlay->update();
        for (int i = 0; i < 4; ++i) {
            QTest::qWait(50);
            QApplication::processEvents();
        }
        const QPoint origin = overlay->mapToGlobal(QPoint(0, 0));
        return overlay->screen()->grabWindow(0, origin.x(), origin.y(), overlay->width(), overlay->height()).toImage();
    }

    QPoint global(QPointF local) const { return overlay->mapToGlobal(local.toPoint()); }

    static void xdotool(const QStringList& arguments)
    {
        const HelperRun run = runHelperProcess(QStringLiteral("xdotool"), arguments);
        ASSERT_TRUE(run.succeeded) << run.error;
    }

    // A press, a few steps of movement and a release, as a hand makes them.
    void dragOnScreen(QPointF from, QPointF to)
    {
        const QPoint a = global(from), b = global(to);
        QStringList arguments { "mousemove", QString::number(a.x()), QString::number(a.y()), "sleep", "0.1", "mousedown", "1" };
        for (int step = 1; step <= 4; ++step) {
            const QPoint at = a + (b - a) * step / 4;
            arguments << "sleep" << "0.05" << "mousemove" << QString::number(at.x()) << QString::number(at.y());
        }
        arguments << "sleep" << "0.1" << "mouseup" << "1";
        xdotool(arguments);
    }

    static void expectColour(const QImage& image, QPoint at, QColor expected, int tolerance, const std::string& what)
    {
        ASSERT_TRUE(image.rect().contains(at)) << what;
        const QColor c = image.pixelColor(at);
        EXPECT_TRUE(std::abs(c.red() - expected.red()) <= tolerance && std::abs(c.green() - expected.green()) <= tolerance
            && std::abs(c.blue() - expected.blue()) <= tolerance)
            << what << " at " << at.x() << "," << at.y() << ": " << c.name().toStdString() << ", expected "
            << expected.name().toStdString();
    }
    static QColor over(QColor top, double opacity, QColor below)
    {
        auto mix = [&](int t, int b) { return int(std::lround(t * opacity + b * (1 - opacity))); };
        return QColor(mix(top.red(), below.red()), mix(top.green(), below.green()), mix(top.blue(), below.blue()));
    }

    static void saveForDocs(const QImage& image, const char* name)
    {
        if (const char* folder = std::getenv("KIVO_SCREENSHOT_DIR"))
            image.save(QString::fromUtf8(folder) + QLatin1Char('/') + QString::fromUtf8(name));
    }

    TemporaryFolder folder;
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    std::unique_ptr<RecordingReviewModel> model;
    std::unique_ptr<OverlayTestPlayer> player;
    RecordingVideoOverlay* overlay = nullptr;
};

TEST_F(RecordingVideoOverlayWindowTest, ACropIsDrawnOnItsCornersDraggedLockedAndApplied)
{
    const QImage before = shown(); // no edit mode: the picture as the player draws it
    model->beginCrop();
    model->setCropDraft(QRectF(0.25, 0.25, 0.5, 0.5)); // view (220, 130) to (580, 330)
    const QImage crop = shown();
    saveForDocs(crop, "review-crop-overlay.png");

    const QColor paper = PlissaChrome::paper().color(), ink = PlissaChrome::ink().color();
    const QRectF cv(220, 130, 360, 200);
    for (RecordingOverlayHandle handle : RecordingOverlayHandles::allCases()) {
        const QPoint at = RecordingOverlayHandles::point(handle, cv).toPoint();
        const std::string what = "handle " + std::to_string(int(handle));
        expectColour(crop, at, paper, 2, what + " fill");
        expectColour(crop, at + QPoint(-4, 0), ink, 2, what + " outline");
        expectColour(crop, at + QPoint(2, 0), paper, 2, what + " inner edge");
    }
    const QColor navy = PlissaChrome::navy().color();
    for (QPoint outside : { QPoint(60, 50), QPoint(700, 400), QPoint(400, 100), QPoint(200, 230) })
        expectColour(crop, outside, over(navy, 0.55, before.pixelColor(outside)), 3, "dimmed outside the crop");
    for (QPoint inside : { QPoint(260, 160), QPoint(500, 240), QPoint(540, 300) })
        expectColour(crop, inside, before.pixelColor(inside), 2, "unchanged inside the crop");
    expectColour(crop, QPoint(20, 20), Qt::black, 2, "nothing drawn outside the picture");
    EXPECT_EQ(overlay->sizeBadgeText(), QStringLiteral("960 × 540 px"));

    // The bottom-right handle dragged by a tenth of the frame each way.
    dragOnScreen({ 580, 330 }, { 652, 370 });
    ASSERT_TRUE(waitWithEvents([&] { return !overlay->editor().gesture() && model->cropDraft().width() > 0.55; }));
    EXPECT_NEAR(model->cropDraft().width(), 0.6, 1e-9);
    EXPECT_NEAR(model->cropDraft().height(), 0.6, 1e-9);
    EXPECT_NEAR(model->cropDraft().x(), 0.25, 1e-9);
    // Moved from inside, away from the handles.
    dragOnScreen({ 400, 230 }, { 328, 190 });
    ASSERT_TRUE(waitWithEvents([&] { return !overlay->editor().gesture() && model->cropDraft().x() < 0.2; }));
    EXPECT_NEAR(model->cropDraft().x(), 0.15, 1e-9);
    EXPECT_NEAR(model->cropDraft().y(), 0.15, 1e-9);

    // 1:1 from the crop bar refits the draft into itself.
    KivoSegmentedBase* aspect = overlay->cropBar()->aspectControl();
    QAbstractButton* square = aspect->segment(3);
    const QPoint squareCentre = square->mapToGlobal(square->rect().center());
    xdotool({ "mousemove", QString::number(squareCentre.x()), QString::number(squareCentre.y()), "click", "1" });
    ASSERT_TRUE(waitWithEvents([&] { return overlay->editor().aspect() == RecordingOverlayAspect::square; }));
    EXPECT_NEAR(model->cropDraft().width(), 0.3375, 1e-9);
    EXPECT_NEAR(model->cropDraft().height(), 0.6, 1e-9);
    EXPECT_NEAR(model->cropDraft().x(), 0.28125, 1e-9);
    const QRectF draft = model->cropDraft();

    xdotool({ "key", "Return" });
    ASSERT_TRUE(waitWithEvents([&] { return model->mode() == RecordingEditMode::none; }));
    ASSERT_TRUE(model->history()->current().cropRect());
    EXPECT_EQ(*model->history()->current().cropRect(), draft);
    EXPECT_FALSE(overlay->cropBar()->isVisible());

    // Escape leaves crop mode and drops a new draft.
    model->beginCrop();
    model->setCropDraft(QRectF(0.1, 0.1, 0.2, 0.2));
    xdotool({ "key", "Escape" });
    ASSERT_TRUE(waitWithEvents([&] { return model->mode() == RecordingEditMode::none; }));
    EXPECT_EQ(*model->history()->current().cropRect(), draft);
}

TEST_F(RecordingVideoOverlayWindowTest, ABlurRegionIsDrawnOutlinedMovedAndUndone)
{
    const QImage before = shown();
    model->toggleBlurMode();
    dragOnScreen({ 100, 100 }, { 280, 220 });
    ASSERT_TRUE(waitWithEvents([&] { return !overlay->editor().gesture() && !model->history()->current().blurs().empty(); }));
    const VideoBlurRegion drawn = model->history()->current().blurs().front();
    EXPECT_EQ(model->selectedBlurID(), drawn.id);
    EXPECT_NEAR(drawn.rect.x(), 60.0 / 720, 1e-9);
    EXPECT_NEAR(drawn.rect.y(), 70.0 / 400, 1e-9);
    EXPECT_NEAR(drawn.rect.width(), 180.0 / 720, 1e-9);
    EXPECT_NEAR(drawn.rect.height(), 120.0 / 400, 1e-9);
    ASSERT_TRUE(overlay->blurBar()->isVisible());

    // A second region, not selected, through the assistive action; then the first selected again.
    model->addBlurRegion(); // (0.35, 0.4, 0.3, 0.2): view (292, 190) to (508, 270)
    model->setSelectedBlurID(drawn.id);
    const QImage blur = shown();
    saveForDocs(blur, "review-blur-overlay.png");

    const QColor accent = PlissaChrome::accent().color(), paper = PlissaChrome::paper().color();
    const QColor ink = PlissaChrome::ink().color();
    // Selected: 2 points of accent centred on the edge over 4 of ink at 80 %.
    // (Away from the handles, which sit on the corners and at (190, 100), (100, 160)...)
    for (QPoint edge : { QPoint(100, 130), QPoint(99, 130), QPoint(150, 100), QPoint(150, 99) })
        expectColour(blur, edge, accent, 3, "selected outline");
    expectColour(blur, QPoint(98, 130), over(ink, 0.8, before.pixelColor(98, 130)), 4, "selected outline's dark rim");
    expectColour(blur, QPoint(96, 130), before.pixelColor(96, 130), 3, "nothing beyond the outline");
    expectColour(blur, QPoint(280, 160), paper, 2, "the selected region's right handle");
    expectColour(blur, QPoint(106, 106), accent, 3, "the number badge");
    // Not selected: 1 point of paper (half on each pixel beside the edge) over 4 of ink at 80 %.
    expectColour(blur, QPoint(508, 230), over(paper, 0.5, over(ink, 0.8, before.pixelColor(508, 230))), 5,
        "the other region's outline");
    expectColour(blur, QPoint(509, 230), over(ink, 0.8, before.pixelColor(509, 230)), 4, "its dark rim");

    // Moved by dragging its inside; one undo step brings it back.
    dragOnScreen({ 190, 130 }, { 250, 170 });
    ASSERT_TRUE(waitWithEvents([&] {
        return !overlay->editor().gesture() && model->history()->current().blurs().front().rect.x() > 0.1;
    }));
    const QRectF moved = model->history()->current().blurs().front().rect;
    EXPECT_NEAR(moved.x(), 120.0 / 720, 1e-9);
    EXPECT_NEAR(moved.y(), 110.0 / 400, 1e-9);
    model->undo();
    EXPECT_EQ(model->history()->current().blurs().front().rect, drawn.rect);
}

TEST_F(RecordingVideoOverlayWindowTest, ClicksReachThePlayerWithoutAnEditModeAndBesideThePicture)
{
    auto clickAt = [&](QPointF local) {
        const QPoint at = global(local);
        xdotool({ "mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1" });
    };
    clickAt({ 400, 230 });
    ASSERT_TRUE(waitWithEvents([&] { return player->presses == 1; })) << "no edit mode: the player's";

    model->toggleBlurMode();
    clickAt({ 20, 230 }); // beside the picture
    ASSERT_TRUE(waitWithEvents([&] { return player->presses == 2; })) << "beside the picture: the player's";
    dragOnScreen({ 100, 100 }, { 200, 200 });
    ASSERT_TRUE(waitWithEvents([&] { return model->history()->current().blurs().size() == 1; }));
    EXPECT_EQ(player->presses, 2) << "on the picture in blur mode: the overlay's";

}

}
}
