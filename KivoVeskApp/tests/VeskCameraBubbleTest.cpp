// The camera bubble: its placement and remembered place as tables, drags on
// the view turned into moves and resizes, access and the switch between the
// camera and the picture, and the view's pixels.

#include "KivoVeskApp/Recording/VeskCameraBubbleController.h"
#include "KivoVeskApp/Recording/VeskCameraBubbleView.h"
#include "PlissaCore/PlissaAppearance.h"
#include "Platform/Defaults.h"
#include "Platform/MainThread.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QEnterEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace kivo;

namespace {

// A camera that shows one colour, and a provider of it that counts starts.
class BubbleTestCamera final : public CameraFrameSource {
public:
    explicit BubbleTestCamera(QColor colour) : m_frame(64, 48, QImage::Format_RGB32) { m_frame.fill(colour); }
    // Without a frame the view has to fall back to its placeholder, so being off is reported as no
    // image, not as a black one.
    std::optional<QImage> currentFrame() override
    {
        if (!on)
            return std::nullopt;
        return m_frame;
    }
    bool on = false;

private:
    QImage m_frame;
};

// The device callbacks hold a pointer to the rig, so it must stay where it was built. The
// controller is declared last and so destroyed first, while the defaults, the camera and the
// counters are still there.
struct CameraBubbleRig {
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    test::TemporaryFolder avatarFolder;
    std::shared_ptr<BubbleTestCamera> camera = std::make_shared<BubbleTestCamera>(QColor(0, 170, 0));
    // Three states: granted, refused, and empty for a question not yet decided.
    std::optional<bool> access = true;
    std::vector<std::optional<std::string>> selected;
    int starts = 0;
    int stops = 0;
    std::unique_ptr<VeskCameraBubbleController> controller;

    CameraBubbleRig()
    {
        CameraDeviceProviding devices;
        devices.isAvailable = [] { return true; };
        // Answers before returning, so tests can check the result on the next line. An undecided
        // access is passed on as a refusal, because the callback takes a plain bool.
        devices.requestAccess = [this](std::function<void(bool)> done) { done(access.value_or(false)); };
        devices.start = [this] {
            ++starts;
            camera->on = true;
        };
        devices.stop = [this] {
            ++stops;
            camera->on = false;
        };
        devices.source = camera;
        devices.availableCameras = [] { return std::vector<VeskCameraDevice> { { "/dev/video0", "Front" }, { "/dev/video2", "Desk" } }; };
        devices.defaultCameraID = [] { return std::optional<std::string>("/dev/video0"); };
        devices.selectCamera = [this](std::optional<std::string> id) { selected.push_back(id); };
        devices.authorizationGranted = [this] { return access; };
        controller = std::make_unique<VeskCameraBubbleController>(devices, *defaults, avatarFolder.path());
        // Circle frames count y upwards, Qt downwards, and this height converts between them: a
        // 180-point circle at y 16 has its top at 1080 - 16 - 180 = 884 in Qt's terms.
        controller->setPrimaryHeight(1080);
    }
};

// Compares with a small tolerance, since places stored as fractions of the region pass through
// divisions and need not come back bit for bit.
void bubbleExpectRect(const QRectF& actual, const QRectF& expected, const std::string& what)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9) << what;
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9) << what;
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9) << what;
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9) << what;
}

}

TEST(VeskCameraPlacement, BubbleFrameKeepsTheBubbleInsideTheRegion)
{
    const double nan = std::nan("");
    struct Row {
        const char* what;
        std::optional<QPointF> centre;
        double diameter;
        QRectF region;
        QRectF expected;
    };
    // The size is limited first, then the position. In the second row 300 becomes 200, the
    // region's height; x is 300 - 16 - 200 = 84, and y drops from 16 to 0 because the circle fills
    // the height. The region's smaller side wins over the minimum of 80, as the tiny region shows.
    // A coordinate that is not finite is replaced on its own: with x NaN and y 100, x comes from
    // the middle, 200 - 50 = 150, while y keeps 100 - 50 = 50.
    const Row rows[] = {
        { "default corner: bottom right, 16 in", std::nullopt, 180, QRectF(0, 0, 1920, 1080), QRectF(1724, 16, 180, 180) },
        { "at most the region's smaller side", std::nullopt, 300, QRectF(0, 0, 300, 200), QRectF(84, 0, 200, 200) },
        { "at least 80", QPointF(150, 100), 10, QRectF(0, 0, 300, 200), QRectF(110, 60, 80, 80) },
        { "a tiny region: exactly its smaller side", std::nullopt, 180, QRectF(0, 0, 60, 50), QRectF(0, 0, 50, 50) },
        { "1000 over a large region gives 400", QPointF(1000, 500), 1000, QRectF(0, 0, 1920, 1080), QRectF(800, 300, 400, 400) },
        { "a diameter that is not finite is 180", QPointF(500, 500), nan, QRectF(0, 0, 1920, 1080), QRectF(410, 410, 180, 180) },
        { "a centre that is not finite: the middle", QPointF(nan, 100), 100, QRectF(0, 0, 400, 400), QRectF(150, 50, 100, 100) },
        { "pushed back in at the edge", QPointF(-50, 2000), 100, QRectF(100, 100, 500, 500), QRectF(100, 500, 100, 100) },
        { "an empty region: zero", QPointF(0, 0), 100, QRectF(0, 0, 0, 100), QRectF() },
    };
    for (const Row& row : rows)
        bubbleExpectRect(VeskCameraPlacement::bubbleFrame(row.centre, row.diameter, row.region), row.expected, row.what);
}

TEST(VeskCameraPlacement, StoredPlaceIsUsedOnlyWhenItIsFourFinitePositiveNumbers)
{
    auto defaults = Defaults::inMemory();
    VeskCameraPlacement placement(*defaults);
    EXPECT_FALSE(placement.load());
    placement.save(QRectF(0.25, 0.5, 0.1, 0.2));
    bubbleExpectRect(*placement.load(), QRectF(0.25, 0.5, 0.1, 0.2), "saved and read back");
    // One reason for refusal in each entry: too few numbers, a null, a width of zero, a number
    // written as text, and a value that is no array.
    const nlohmann::json ignored[] = {
        nlohmann::json::array({ 0.1, 0.2, 0.3 }),
        nlohmann::json::array({ 0.1, 0.2, 0.3, nullptr }), // a NaN is written as null
        nlohmann::json::array({ 0.1, 0.2, 0, 0.3 }),
        nlohmann::json::array({ 0.1, "0.2", 0.3, 0.3 }),
        nlohmann::json("0.1 0.2 0.3 0.3"),
    };
    // Written straight under the key, past save(), as a damaged or foreign settings file would
    // supply it.
    for (const auto& value : ignored) {
        defaults->set(VeskCameraPlacement::frameKey, value);
        EXPECT_FALSE(placement.load()) << value.dump();
    }
}

TEST(VeskCameraBubble, FirstShowPlacesTheBubbleAtTheCornerAndStoresItsPlace)
{
    CameraBubbleRig rig;
    // Without an answer on access, showing must not even create the panel; the single start
    // counted further down confirms that the camera stayed off here too.
    rig.controller->show(QRectF(0, 0, 1920, 1080), std::nullopt, 180);
    EXPECT_FALSE(rig.controller->panel()) << "nothing before access was answered";

    rig.controller->requestSourceAccess({});
    ASSERT_TRUE(rig.controller->authorized());
    std::vector<QRectF> reported;
    rig.controller->onFrameChange = [&](const QRectF& frame) { reported.push_back(frame); };
    rig.controller->show(QRectF(0, 0, 1920, 1080), std::nullopt, 180);
    ASSERT_TRUE(rig.controller->panel());
    bubbleExpectRect(rig.controller->circleFrame(), QRectF(1724, 16, 180, 180), "circle");
    // The stored place is relative to the region, with y measured from the top, unlike the
    // circle's frame: 884 is 1080 - 16 - 180.
    const QRectF expected(1724.0 / 1920, 884.0 / 1080, 180.0 / 1920, 180.0 / 1080);
    bubbleExpectRect(rig.controller->position().value(), expected, "position");
    bubbleExpectRect(*VeskCameraPlacement(*rig.defaults).load(), expected, "stored");
    ASSERT_EQ(reported.size(), 1u);
    // The panel is the circle and a twelfth of it around, in Qt's coordinates (y down).
    EXPECT_EQ(rig.controller->panel()->geometry(), QRect(1709, 869, 210, 210));
    EXPECT_TRUE(rig.controller->panel()->isVisible());
    EXPECT_TRUE(rig.controller->view()->timerRunning());
    EXPECT_EQ(rig.starts, 1);
    // Nothing was chosen or stored, so the default camera is the one selected.
    EXPECT_EQ(rig.selected.back(), std::optional<std::string>("/dev/video0"));

    // Over a larger region the stored place comes back at the same relative place and size.
    rig.controller->show(QRectF(0, 0, 3840, 2160), std::nullopt, 180);
    // The stored place wins over the size passed in: 180 / 1920 of 3840 is 360. The top lies at
    // 884 / 1080 of 2160, which is 1768, so counted from below y is 2160 - 1768 - 360 = 32.
    bubbleExpectRect(rig.controller->circleFrame(), QRectF(3448, 32, 360, 360), "restored over a larger region");

    // Hiding keeps the panel object for the next show but stops the redraw timer and the camera,
    // so neither runs for a bubble nobody sees.
    rig.controller->hide();
    EXPECT_FALSE(rig.controller->panel()->isVisible());
    EXPECT_FALSE(rig.controller->view()->timerRunning());
    EXPECT_FALSE(rig.controller->sourceRequested());
    EXPECT_EQ(rig.stops, 1);
}

// Drags on the view, from a press at a distance from the centre (a 180-point
// bubble: the ring from 76 points out resizes), as the controller applies them.
TEST(VeskCameraBubble, DragsMoveOrResizeWithinTheLimits)
{
    struct Row {
        const char* what;
        double pressDistance; // to the right of the centre
        QPointF drag; // in Qt coordinates, y down
        QRectF expected; // the circle afterwards (AppKit, y up)
    };
    // Each row starts from the circle at (1724, 66), 180 wide. Dragging up by 50 in Qt raises y to
    // 116. A resize keeps the centre while there is room: 200 wide gives 1814 - 100 = 1714 and 156
    // - 100 = 56. At 400 wide the same centre would give x 1614 and y -44, so the circle is pushed
    // back to 1920 - 400 = 1520 and 0.
    const Row rows[] = {
        { "a press at 70 points moves", 70, QPointF(-100, -50), QRectF(1624, 116, 180, 180) },
        { "a press at 80 points resizes: 10 out is 20 more", 80, QPointF(10, 0), QRectF(1714, 56, 200, 200) },
        { "a resize stops at 400, inside the region", 80, QPointF(400, 0), QRectF(1520, 0, 400, 400) },
        { "a move stops at the region's edge", 0, QPointF(500, 500), QRectF(1740, 0, 180, 180) },
    };
    for (const Row& row : rows) {
        // A new rig for each row, because a place stored by one drag would otherwise be restored
        // in the next.
        CameraBubbleRig rig;
        rig.controller->requestSourceAccess({});
        rig.controller->show(QRectF(0, 0, 1920, 1080), QPointF(1814, 156), 180);
        VeskCameraBubbleView* view = rig.controller->view();
        // Converted to QRectF first: the centre of an integer QRect is rounded, which would shift
        // the press distances measured from it.
        const QPointF centre = QRectF(view->rect()).center();
        const QPointF press = centre + QPointF(row.pressDistance, 0);
        // The drag is given in global coordinates because the panel moves under the pointer, so a
        // local point would change its meaning along the way.
        const QPointF global = view->mapToGlobal(press);
        view->pressAt(press, global);
        view->dragTo(global + row.drag);
        bubbleExpectRect(rig.controller->circleFrame(), row.expected, row.what);
    }
}

TEST(VeskCameraBubbleView, TakesPressesUpToFourPointsOutsideTheCircle)
{
    // A view of 210 holds a circle of 180 with a margin of 15 on each side, so the radius is 90
    // and presses count up to 94 from the centre.
    VeskCameraBubbleView view(QRect(0, 0, 210, 210), nullptr);
    const QPointF centre(105, 105);
    EXPECT_TRUE(view.hits(centre + QPointF(90 + 3, 0)));
    EXPECT_FALSE(view.hits(centre + QPointF(90 + 5, 0)));
    EXPECT_DOUBLE_EQ(view.renderScale(), 2.0) << "without a window the preview is made at scale 2";
}

TEST(VeskCameraBubble, AccessAnswersHideOrKeepTheBubble)
{
    CameraBubbleRig rig;
    rig.access = false;
    // Starts as true, so the false checked below can only have come from the callback.
    bool answer = true;
    rig.controller->requestSourceAccess([&](bool granted) { answer = granted; });
    EXPECT_FALSE(answer);
    EXPECT_FALSE(rig.controller->authorized());

    rig.access = true;
    EXPECT_EQ(rig.controller->refreshAuthorization(), std::optional<bool>(true));
    rig.controller->show(QRectF(0, 0, 800, 600), std::nullopt, 180);
    ASSERT_TRUE(rig.controller->panel()->isVisible());
    // Access withdrawn while the bubble is on screen; the refresh has to both report the new state
    // and act on it.
    rig.access = std::nullopt;
    EXPECT_EQ(rig.controller->refreshAuthorization(), std::nullopt);
    EXPECT_FALSE(rig.controller->panel()->isVisible()) << "an undecided answer hides the bubble";
}

TEST(VeskCameraBubble, SelectingACameraWhileShownSwitchesTheLiveCamera)
{
    CameraBubbleRig rig;
    rig.controller->requestSourceAccess({});
    rig.controller->selectCamera(std::string("/dev/video2"));
    EXPECT_EQ(rig.defaults->stringValue(VeskCameraBubbleController::cameraDeviceKey), std::optional<std::string>("/dev/video2"));
    EXPECT_EQ(rig.starts, 0) << "hidden: only the choice is kept";
    rig.controller->show(QRectF(0, 0, 800, 600), std::nullopt, 180);
    // The choice made while hidden was kept, and showing prefers it to the default camera,
    // /dev/video0.
    EXPECT_EQ(rig.selected.back(), std::optional<std::string>("/dev/video2"));
    rig.controller->selectCamera(std::string("/dev/video0"));
    EXPECT_EQ(rig.selected.back(), std::optional<std::string>("/dev/video0"));
    // One start from showing and one from switching, since a live change of camera starts the
    // device again.
    EXPECT_EQ(rig.starts, 2);
}

// The view on screen: the camera's green in the circle, the placeholder's
// hairline fill without a frame, and the accent dot while hovered.
TEST(VeskCameraBubbleView, DrawsTheFrameOrThePlaceholder)
{
    auto camera = std::make_shared<BubbleTestCamera>(QColor(0, 170, 0));
    // The colours compared below belong to the light appearance, so the test must not depend on
    // the desktop's setting. The override is global and is lifted at the end.
    PlissaAppearance::setOverride(AppearanceMatch::light);
    QWidget panel;
    panel.setAttribute(Qt::WA_TranslucentBackground);
    panel.resize(210, 210);
    auto* view = new VeskCameraBubbleView(QRect(0, 0, 210, 210), camera, &panel);
    // Grabs the view anew on each call, so a change to the camera or the hover state shows in the
    // next pixel read. The conversion to RGB32 drops the alpha channel, which would otherwise take
    // part in the colour comparison.
    auto pixel = [&](int x, int y) { return view->grab().toImage().convertToFormat(QImage::Format_RGB32).pixelColor(x, y); };

    if (const char* folder = std::getenv("KIVO_SCREENSHOT_DIR"))
        view->grab().save(QString(folder) + "/recording-camera-bubble-placeholder.png");
    // This point is 65 above the centre, well inside the radius of 90, so it shows the circle's
    // fill and not its edge.
    const QColor placeholder = pixel(105, 40);
    EXPECT_EQ(placeholder, QColor(231, 233, 240)) << "the hairline fill of the placeholder";
    camera->on = true;
    const QColor live = pixel(105, 40);
    // The differences of the three channels from (0, 170, 0) are added up, which leaves some room
    // for scaling and blending of the frame.
    EXPECT_LT(std::abs(live.green() - 170) + live.red() + live.blue(), 30) << "the camera's frame fills the circle";

    // Sent directly to the view, so hovering does not depend on where the real pointer is.
    QEnterEvent hover(QPointF(105, 105), QPointF(105, 105), QPointF(105, 105));
    QCoreApplication::sendEvent(view, &hover);
    ASSERT_TRUE(view->hovered());
    const QRectF circle = view->circle();
    // 0.345 of 180 is 62.1 both right and down, about 87.8 from the centre along the diagonal, so
    // the dot sits just inside the rim.
    const QPoint dot = (circle.center() + QPointF(0.345 * circle.width(), 0.345 * circle.width())).toPoint();
    EXPECT_EQ(pixel(dot.x(), dot.y()), QColor(43, 75, 255)) << "the resize dot at the lower right";
    PlissaAppearance::setOverride(std::nullopt);
}
