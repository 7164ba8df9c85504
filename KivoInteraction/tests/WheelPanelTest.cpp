// The wheel's panel and view: pages, the page turn on "more" and "back" with
// its latch, the drop's checks and refusals, and how the wheel looks.

#include "KivoCore/Family/WheelRecipeOperation.h"
#include "KivoCore/KivoPreferences.h"
#include "KivoInteraction/Wheel/WheelPanel.h"
#include "KivoInteraction/Wheel/WheelPresentation.h"
#include "KivoInteraction/Wheel/WheelView.h"
#include "KivoInteraction/tests/WheelTestOperations.h"
#include "Platform/Defaults.h"
#include "PlissaCore/PlissaAccessibilitySettings.h"
#include "PlissaCore/PlissaChrome.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/TemporaryFolder.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace kivo;
using kivo::test::wheelTestNineConversions;
using kivo::test::wheelTestOperation;

namespace wheelPanelTestLocal {

// A point of the panel at an angle (degrees clockwise from up) and distance from its centre.
QPointF wheelPanelPoint(double degrees, double distance)
{
    // The panel's y grows downward, so the cosine is subtracted: 0° at 110 is (184, 74), above the
    // centre at (184, 184). The result is in panel coordinates and can be given straight to
    // updateHover and performDrop.
    const double radians = degrees * std::numbers::pi / 180;
    return { WheelPanel::side / 2.0 + distance * std::sin(radians), WheelPanel::side / 2.0 - distance * std::cos(radians) };
}

struct WheelPanelTest : ::testing::Test {
    // Has to stand before the panel, whose initialiser takes the raw pointer. Members are built in
    // this order and destroyed in reverse, so the preferences outlive the panel.
    std::unique_ptr<KivoPreferences> preferences = std::make_unique<KivoPreferences>(Defaults::inMemory());
    std::vector<std::pair<std::string, std::vector<FileItem>>> submitted;
    std::vector<std::string> refusals;
    // The submit callback keeps the files along with the id, since the drop tests check that the
    // whole selection arrives.
    WheelPanel panel { [this](WheelPanel::Operation operation, std::vector<FileItem> items) {
                          submitted.emplace_back(operation->descriptor().id, std::move(items));
                      },
        preferences.get() };
    test::TemporaryFolder folder;

    void SetUp() override
    {
        // Refusals come as finished sentences through a callback of their own, apart from the bool
        // that performDrop returns.
        panel.onDropRejected = [this](const std::string& text) { refusals.push_back(text); };
    }
    QUrl file(const std::string& name)
    {
        return QUrl::fromLocalFile(QString::fromStdString(folder.write(name, "data").string()));
    }
    std::vector<std::string> shownIDs() const
    {
        std::vector<std::string> ids;
        for (const OperationDescriptor& descriptor : panel.presentation().operations())
            ids.push_back(descriptor.id);
        return ids;
    }
};

}
using namespace wheelPanelTestLocal;

TEST_F(WheelPanelTest, PagesAndNavigationEntries)
{
    // Nine is the smallest number that needs a second page: seven and "more", then two and "back".
    panel.setOperations(wheelTestNineConversions());
    EXPECT_EQ(shownIDs(), (std::vector<std::string> { "image.to-PNG", "image.to-JPEG", "image.to-WebP", "image.to-HEIC",
                              "image.to-TIFF", "image.to-GIF", "image.to-BMP", "wheel.more" }));
    EXPECT_EQ(panel.presentation().pageLabel(), "1 / 2");
    const OperationDescriptor more = panel.presentation().operations().back();
    EXPECT_EQ(more.title, "More");
    EXPECT_EQ(more.systemImage, "ellipsis");
    // The navigation entry takes on the kind of the operations around it.
    EXPECT_EQ(more.kind, OperationKind::convert);

    // Resting on "more" turns the page; the pointer, still there, hovers nothing.
    const QPointF onMore = wheelPanelPoint(315, 110);
    EXPECT_TRUE(panel.updateHover(onMore));
    // 315 / 45 = 7, the last of eight segments.
    EXPECT_EQ(panel.presentation().hoveredIndex(), 7);
    // The turn comes from a real timer once the pointer has rested, so the event loop has to run.
    ASSERT_TRUE(test::waitWithEvents([&] { return panel.page().pageIndex == 1; }));
    EXPECT_EQ(shownIDs(), (std::vector<std::string> { "image.to-AVIF", "image.to-ICO", "wheel.back" }));
    EXPECT_EQ(panel.presentation().pageLabel(), "2 / 2");
    // True although nothing is hovered: the pointer is still on the wheel, but its place is
    // latched after the turn. On the new page 315° belongs to segment 0, and without the latch
    // that operation would light up under a pointer that hasn't moved.
    EXPECT_TRUE(panel.updateHover(onMore)) << "inside the old segment";
    EXPECT_EQ(panel.presentation().hoveredIndex(), std::nullopt);
    // The latch holds for drops too. Otherwise letting go just after the turn would start an
    // operation the user never pointed at.
    EXPECT_FALSE(panel.performDrop({ file("a.png") }, onMore)) << "a drop on the latched place is refused";
    EXPECT_TRUE(submitted.empty());

    // Out of the old segment and back: the new page's segment there is hovered.
    EXPECT_FALSE(panel.updateHover(QPointF(184, 184)));
    // The centre in between released the latch, so the same point now counts.
    EXPECT_TRUE(panel.updateHover(onMore));
    EXPECT_EQ(panel.presentation().hoveredIndex(), 0); // AVIF, the new page's segment there
    // The segment hovered is an ordinary operation, so no page turn is waiting.
    EXPECT_FALSE(panel.hasNavigationHover());
    // Three segments are 120° wide each, which puts the third, "back", at 240°.
    panel.updateHover(wheelPanelPoint(240, 110)); // "back"
    ASSERT_TRUE(test::waitWithEvents([&] { return panel.page().pageIndex == 0; }));
}

TEST_F(WheelPanelTest, LeavingMoreBeforeTheDelayTurnsNothing)
{
    panel.setOperations(wheelTestNineConversions());
    panel.updateHover(wheelPanelPoint(315, 110));
    EXPECT_TRUE(panel.hasNavigationHover());
    // Moving to an operation drops the pending turn within the call itself, as the check right
    // below runs without the event loop.
    panel.updateHover(wheelPanelPoint(0, 110));
    EXPECT_FALSE(panel.hasNavigationHover());
    EXPECT_EQ(panel.page().pageIndex, 0);
}

// A drop is judged in two stages. performDrop itself refuses a miss, an empty list and several
// files on an operation without batch. Whether each file suits the operation comes out later
// through the event loop, after the drop has been accepted.
TEST_F(WheelPanelTest, DropTable)
{
    struct WheelPanelDropCase {
        const char* name;
        std::vector<std::string> files;
        std::shared_ptr<FileOperation> operation;
        QPointF point;
        // What performDrop returns. True doesn't promise a submission: the case with text files is
        // accepted and then refused.
        bool accepted;
        std::optional<std::string> submittedID;
        std::optional<std::string> refusal;
    };
    // With b.txt and c.txt both unsuitable, the refusal names the first one only. The marks U+2068
    // and U+2069 isolate the file name, so that a name written right to left can't reorder the
    // sentence around it. In the miss, 30 lies inside the inner radius of 64.
    const WheelPanelDropCase cases[] = {
        { "one file on a segment", { "a.png" }, wheelTestOperation("image.one", "One", OperationKind::convert, "png", false),
            wheelPanelPoint(0, 100), true, "image.one", std::nullopt },
        { "two files, no batch", { "a.png", "b.png" }, wheelTestOperation("image.one", "One", OperationKind::convert, "png", false),
            wheelPanelPoint(0, 100), false, std::nullopt, "One can't process multiple files at once." },
        { "second file not taken", { "a.png", "b.txt", "c.txt" }, wheelTestOperation("image.many", "Many"),
            wheelPanelPoint(0, 100), true, std::nullopt, "Many can't process \u2068b.txt\u2069." },
        { "outside the ring", { "a.png" }, wheelTestOperation("image.many", "Many"), wheelPanelPoint(0, 30), false, std::nullopt, std::nullopt },
        { "no files", {}, wheelTestOperation("image.many", "Many"), wheelPanelPoint(0, 100), false, std::nullopt, std::nullopt },
    };
    for (const WheelPanelDropCase& item : cases) {
        submitted.clear();
        refusals.clear();
        // One operation makes a ring of a single segment, so only the distance from the centre
        // decides whether a point hits.
        panel.setOperations({ item.operation });
        QList<QUrl> urls;
        for (const std::string& name : item.files)
            urls.append(file(name));
        EXPECT_EQ(panel.performDrop(urls, item.point), item.accepted) << item.name;
        // Waits only where a result is still to come. The batch refusal has already arrived inside
        // performDrop, and a miss or an empty drop brings neither result, so waiting for one would
        // just run out the time.
        if (item.submittedID || (item.refusal && item.accepted))
            ASSERT_TRUE(test::waitWithEvents([&] { return !submitted.empty() || !refusals.empty(); })) << item.name;
        // An empty list becomes nullopt, so that "nothing submitted" is compared like any other
        // expected value.
        EXPECT_EQ(submitted.empty() ? std::nullopt : std::optional(submitted.front().first), item.submittedID) << item.name;
        if (item.submittedID)
            EXPECT_EQ(submitted.front().second.size(), item.files.size()) << item.name;
        EXPECT_EQ(refusals.empty() ? std::nullopt : std::optional(refusals.front()), item.refusal) << item.name;
    }
}

TEST_F(WheelPanelTest, PresetSummaryWhileHoveredAndPrewarmOnlyOnce)
{
    auto preset = std::make_shared<WheelRecipeOperation>("preset.x", "Web export", OperationKind::convert, WorkflowRecipe {}, "PNG, then Compress");
    // Two segments split the ring into halves: 0° is the plain operation and 180° the preset.
    panel.setOperations({ wheelTestOperation("image.a", "A"), preset });
    panel.updateHover(wheelPanelPoint(180, 100));
    EXPECT_EQ(panel.presentation().recipeSummary(), "PNG, then Compress");
    panel.updateHover(wheelPanelPoint(0, 100));
    // The summary goes with the hover. An operation without a recipe clears it instead of leaving
    // the preset's text in place.
    EXPECT_EQ(panel.presentation().recipeSummary(), std::nullopt);

    // Prewarming works on the same panel that shows the wheel, so it is turned down while
    // operations are set and the shown ones stay untouched.
    panel.prewarmLayout({ preset->descriptor() });
    EXPECT_FALSE(panel.hasPrewarmedLayout()) << "operations are set: not now";
    panel.setOperations({});
    panel.prewarmLayout({ preset->descriptor() });
    EXPECT_TRUE(panel.hasPrewarmedLayout());
    // The descriptors used to warm up the layout don't stay behind as a wheel.
    EXPECT_TRUE(panel.presentation().operations().empty());
}

TEST_F(WheelPanelTest, DestinationEventsBelongToTheirDrag)
{
    std::vector<WheelDestinationEvent> events;
    panel.onDestinationEvent = [&](WheelDestinationEvent event) { events.push_back(event); };
    // With no current sequence number the event is dropped, whatever number it carries.
    panel.handleDestinationEvent(WheelDestinationEvent::completed, 3);
    EXPECT_TRUE(events.empty()) << "no drag taken on";
    panel.destinationSequenceNumber = 4;
    // An event numbered 5 can't touch drag 4, so a late message from one drag doesn't end another.
    panel.handleDestinationEvent(WheelDestinationEvent::exited, 5);
    EXPECT_TRUE(events.empty()) << "another drag";
    // An event without a number is taken as meant for the current drag.
    panel.handleDestinationEvent(WheelDestinationEvent::exited, std::nullopt);
    EXPECT_EQ(panel.destinationSequenceNumber, 4) << "an exit keeps the drag";
    panel.handleDestinationEvent(WheelDestinationEvent::completed, 4);
    // Completion clears the number, and a second completed event for this drag would then be
    // ignored.
    EXPECT_EQ(panel.destinationSequenceNumber, std::nullopt);
    EXPECT_EQ(events, (std::vector<WheelDestinationEvent> { WheelDestinationEvent::exited, WheelDestinationEvent::completed }));
}

TEST(WheelView, ShortLabelsAndLabelPlaces)
{
    OperationDescriptor d;
    // Titles that only make sense in a menu are cut to one word for a narrow segment, while "Copy
    // Path" and "PNG" stay whole. Both compress operations come down to the same label.
    struct { const char* id; const char* title; const char* label; } cases[] = {
        { "image.compress", "Compress Images", "Compress" },
        { "pdf.compress", "Compress PDF", "Compress" },
        { "metadata.remove", "Remove Metadata", "Metadata" },
        { "image.create-pdf", "Create PDF", "PDF" },
        { "action.copy-path", "Copy Path", "Copy Path" }, // as the shelf's menu spells it
        { "image.to-png", "PNG", "PNG" },
    };
    for (const auto& item : cases) {
        d.id = item.id;
        d.title = item.title;
        EXPECT_EQ(WheelView::shortLabel(d), item.label) << item.id;
    }
    KivoPreferences preferences(Defaults::inMemory());
    WheelPresentation presentation(&preferences);
    WheelView view(presentation);
    // All copies of the last table row. Their ids are then made different, as they are separate
    // entries on the wheel.
    std::vector<OperationDescriptor> eight(8, d);
    for (int index = 0; index < 8; ++index)
        eight[static_cast<std::size_t>(index)].id = "op" + std::to_string(index);
    presentation.setOperations(eight);
    // In view coordinates, whose centre is (166, 166), half of 332. Label 0 sits 115.83 straight
    // up, at y = 166 - 115.83 = 50.17. Label 2 lies at 90° and has the same distance added to x,
    // giving 281.83.
    EXPECT_NEAR(view.labelCentre(0).x(), 166, 0.01);
    EXPECT_NEAR(view.labelCentre(0).y(), 50.17, 0.01);
    EXPECT_NEAR(view.labelCentre(2).x(), 281.83, 0.01);
    EXPECT_NEAR(view.labelCentre(2).y(), 166, 0.01);
    // The resize adds two entries. Ten operations make a first page of seven and "more", hence
    // eight segments.
    eight.resize(10, d);
    presentation.setOperations(eight);
    EXPECT_EQ(view.geometry().itemCount, 8) << "nine or more: eight drawn";
}

// On a full wheel the side segments leave 59.9 points for a label. The
// desktop's sans is wider than the face the wheel was drawn for: "Move To…"
// was cut to "Move T…" while "Copy To…" fitted. Every file action's and
// tool's label fits whole in the narrowest segment, and stays 11 points high.
TEST(WheelView, EveryActionsLabelFitsWholeInTheNarrowestSegment)
{
    const WheelGeometry ring = WheelGeometry::standard(8);
    // Searched for rather than taken from a fixed segment, because the width depends on where a
    // segment stands on the ring.
    double narrowest = ring.labelWidth(0);
    for (int index = 1; index < 8; ++index)
        narrowest = std::min(narrowest, ring.labelWidth(index));
    // Fatal, since each label below is measured against this width.
    ASSERT_NEAR(narrowest, 59.9, 0.01);
    for (const char* label : { "Move To\u2026", "Copy To\u2026", "Rename\u2026", "Copy Path", "Compress", "Metadata", "Copy Text",
             "Resize", "Extract", "Upload", "Filebin", "Create PDF" }) {
        const QString text = QString::fromUtf8(label);
        const QFont font = WheelView::labelFont(text, narrowest);
        const QFontMetricsF metrics(font);
        // Qt returns the text unchanged only if it fits, so equality means that no ellipsis was
        // put in.
        EXPECT_EQ(metrics.elidedText(text, Qt::ElideRight, narrowest), text) << label;
        EXPECT_LE(metrics.horizontalAdvance(text), narrowest) << label;
        // The label font may shrink to fit, but not below 11. QFont reports -1 for a size given in
        // points, so this also needs the font to be sized in pixels.
        EXPECT_GE(font.pixelSize(), 11) << label;
    }
    // As the user sees it: a full wheel of the file actions.
    KivoPreferences preferences(Defaults::inMemory());
    WheelPresentation presentation(&preferences);
    WheelView view(presentation);
    std::vector<OperationDescriptor> actions;
    for (const char* title : { "Copy To\u2026", "Move To\u2026", "Rename\u2026", "Upload", "Filebin", "Share", "Float", "Copy Text" }) {
        OperationDescriptor d;
        // Numbered from the list's length so far, which gives each action an id of its own.
        d.id = std::string("test.") + std::to_string(actions.size());
        d.title = title;
        d.systemImage = "folder";
        actions.push_back(d);
    }
    presentation.setOperations(actions);
    // The view's 332 with 18 on each side, the same margin the panel leaves around it.
    QImage shot(368, 368, QImage::Format_ARGB32_Premultiplied);
    shot.fill(QColor(96, 104, 120));
    QPainter painter(&shot);
    view.paintWheel(painter, QPointF(18, 18));
    // Painting has to be finished before the image is read or saved.
    painter.end();
    // The picture is written only when the variable is set. This last part has no expectation of
    // its own and serves for looking at the result.
    if (const char* folder = std::getenv("KIVO_SCREENSHOT_DIR"))
        shot.save(QString(folder) + "/wheel-file-actions.png");
}

namespace {

QImage wheelPanelShot(WheelPanel& panel, WheelView::RingSource source = WheelView::RingSource::kept, QPointF origin = QPointF(18, 18),
    QColor behind = QColor(96, 104, 120)) // by default a desktop behind the translucent wheel
{
    // The image has the panel's size and the default origin of 18 is the view's place in the
    // panel, so a point from wheelPanelPoint is also the pixel to look at. No window is needed, as
    // the view paints straight into the image.
    QImage shot(WheelPanel::side, WheelPanel::side, QImage::Format_ARGB32_Premultiplied);
    // Filled first because the wheel is translucent: what lies behind it becomes part of each
    // pixel's colour.
    shot.fill(behind);
    QPainter painter(&shot);
    panel.view().paintWheel(painter, origin, source);
    painter.end();
    return shot;
}

// Compares channel by channel, each within the tolerance. Alpha is left out.
bool wheelColorNear(QColor a, QColor b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Pixels of a colour close to the ink, in a box around a point.
int wheelInkPixels(const QImage& shot, QPointF centre, double halfWidth, double halfHeight, QColor ink)
{
    // The box includes its far edges. The wide tolerance of 60 also counts the softened edges of
    // glyphs, which at this size make up much of the ink.
    int count = 0;
    for (int y = int(centre.y() - halfHeight); y <= int(centre.y() + halfHeight); ++y)
        for (int x = int(centre.x() - halfWidth); x <= int(centre.x() + halfWidth); ++x)
            count += wheelColorNear(shot.pixelColor(x, y), ink, 60) ? 1 : 0;
    return count;
}

}

TEST_F(WheelPanelTest, LooksAsTheGeometrySays)
{
    panel.setOperations(wheelTestNineConversions());
    // 90 / 45 = 2, the segment to the right.
    panel.updateHover(wheelPanelPoint(90, 100)); // segment 2
    WheelCenterInfo info;
    info.sizeText = "2.4 MB";
    info.countText = "2 files";
    panel.presentation().setCenterInfo(info);
    const QImage first = wheelPanelShot(panel);

    const QColor kivo = PlissaChrome::kivo().color();
    // Sampled at 150, inside the outer radius of 160 but clear of the label, which is centred near
    // 116. Nearer in, the pixel might belong to text.
    EXPECT_TRUE(wheelColorNear(first.pixelColor(wheelPanelPoint(90, 150).toPoint()), kivo)) << "the hovered segment is filled";
    EXPECT_FALSE(wheelColorNear(first.pixelColor(wheelPanelPoint(0, 150).toPoint()), kivo)) << "the others are not";
    // 22.5° is the border between segments 0 and 1, in the middle of the 6-point gap. Exact
    // equality is possible because nothing is painted there.
    EXPECT_EQ(first.pixelColor(wheelPanelPoint(22.5, 112).toPoint()), QColor(96, 104, 120)) << "the gap shows what is behind";
    EXPECT_EQ(first.pixelColor(wheelPanelPoint(0, 175).toPoint()), QColor(96, 104, 120)) << "nothing beyond the ring";
    // Every label is drawn inside its own segment, in ink (navy on the hovered one).
    for (int index = 0; index < 8; ++index) {
        // labelCentre answers in view coordinates, so the view's offset in the panel is added to
        // reach the image's pixels.
        const QPointF centre = QPointF(18, 18) + panel.view().labelCentre(index);
        const QColor ink = index == 2 ? PlissaChrome::navy().color() : PlissaChrome::ink().color();
        // The box is as wide as the label may be, so ink found here lies within the label's own
        // room.
        EXPECT_GT(wheelInkPixels(first, centre, panel.view().geometry().labelWidth(index) / 2, 20, ink), 8) << "label " << index;
    }

    // The second page has three segments of 120° each: 0° and 120° are operations, 240° is "back".
    panel.showPage(1);
    panel.updateHover(wheelPanelPoint(240, 100)); // "back"
    const QImage second = wheelPanelShot(panel);
    EXPECT_TRUE(wheelColorNear(second.pixelColor(wheelPanelPoint(240, 150).toPoint()), kivo));
    EXPECT_FALSE(wheelColorNear(second.pixelColor(wheelPanelPoint(120, 150).toPoint()), kivo));
    // With three segments the first border is at 60°, which on the page before was inside segment
    // 1. A ring left over from that page would show here.
    EXPECT_EQ(second.pixelColor(wheelPanelPoint(60, 112).toPoint()), QColor(96, 104, 120)) << "three segments: a gap at 60°";

    if (const char* folder = std::getenv("KIVO_SCREENSHOT_DIR")) {
        first.save(QString(folder) + "/wheel-page-1.png");
        second.save(QString(folder) + "/wheel-page-2.png");
    }
}

// Each frame is drawn from the kept ring with only the hovered wedge afresh:
// it must show what drawing everything afresh shows, whatever was hovered or
// shown before (a page turn, another hover, another position on the pixel
// grid). In the translucent window (cleared to transparent, as a compositing
// desktop has it) every pixel is the same; drawn over an opaque colour the
// ring's translucent surface is blended once as an image rather than part by
// part, which may round a channel by up to 2 of 255.
TEST_F(WheelPanelTest, KeptRingDrawsWhatAFreshRingDraws)
{
    panel.setOperations(wheelTestNineConversions());
    struct Step {
        int page;
        std::optional<double> hoverDegrees; // none: the pointer in the centre
        QPointF origin;
    };
    // The order is part of the test: each step finds the ring as the step before left it.
    // Hovering, moving the hover, shifting by part of a pixel, turning the page and going back
    // each could leave something stale.
    const Step steps[] = {
        { 0, std::nullopt, { 18, 18 } },
        { 0, 90, { 18, 18 } },
        { 0, 135, { 18, 18 } }, // the next segment: the hole moves
        { 0, 90, { 18.5, 17.25 } }, // between pixels
        { 1, 240, { 18, 18 } }, // the second page: three segments
        { 1, std::nullopt, { 18, 18 } },
        { 0, 0, { 18, 18 } }, // back to the first page
    };
    struct Behind {
        QColor color;
        int allowed;
    };
    const Behind behinds[] = { { Qt::transparent, 0 }, { QColor(96, 104, 120), 2 } };
    for (const Step& step : steps) {
        // Only on a change, so that steps on the same page keep what the view has built up.
        if (panel.page().pageIndex != step.page)
            panel.showPage(step.page);
        // The centre lies inside the inner radius, so it hovers nothing and clears the hover of
        // the step before.
        panel.updateHover(step.hoverDegrees ? wheelPanelPoint(*step.hoverDegrees, 100) : wheelPanelPoint(0, 0));
        for (const Behind& behind : behinds) {
            // Kept and fresh are drawn with the same page, hover, origin and background, so the
            // ring's source is the only difference between the two.
            const QImage kept = wheelPanelShot(panel, WheelView::RingSource::kept, step.origin, behind.color);
            const QImage fresh = wheelPanelShot(panel, WheelView::RingSource::fresh, step.origin, behind.color);
            int worst = 0;
            for (int y = 0; y < kept.height(); ++y) {
                for (int x = 0; x < kept.width(); ++x) {
                    const QRgb a = kept.pixel(x, y), b = fresh.pixel(x, y);
                    // The largest difference of one channel anywhere, alpha included. A sum or a
                    // mean could hide a single wrong pixel at the edge of the hole.
                    worst = std::max({ worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                        std::abs(qAlpha(a) - qAlpha(b)) });
                }
            }
            EXPECT_LE(worst, behind.allowed) << "page " << step.page << ", hover at " << step.hoverDegrees.value_or(-1) << "°, over "
                                             << behind.color.name(QColor::HexArgb).toStdString();
        }
    }
}

// On screen the hover highlight follows its spring: drawn on a virtual clock
// half-way, the segment's fill lies between the plain ring and the kivo
// colour; a move to the next segment mid-flight lights both, drawn from the
// kept ring as drawing everything afresh draws them; 0.3 s later only the
// new one is lit, fully.
TEST_F(WheelPanelTest, HoverHighlightFollowsItsSpringOnScreen)
{
    // Stands still unless the test moves it, so two drawings in a row show the same moment of the
    // motion.
    double now = 50;
    // Set before the first hover, so that the start of a spring and its later readings come from
    // the same clock.
    panel.view().setHoverClock([&] { return now; });
    panel.setOperations(wheelTestNineConversions());
    // Needed for the motion: on a panel that was never shown, the hovered segment is drawn lit at
    // once, as LooksAsTheGeometrySays relies on.
    panel.show();
    ASSERT_TRUE(panel.view().isVisible());
    // Taken before any hover. It is the zero that the fractions below are measured from.
    const QImage plain = wheelPanelShot(panel);
    const QPoint fill2 = wheelPanelPoint(90, 150).toPoint();
    const QPoint fill3 = wheelPanelPoint(135, 150).toPoint();
    const QColor kivo = PlissaChrome::kivo().color();
    // How far a pixel has gone from the plain ring toward the kivo colour (0 to 1).
    const auto litFraction = [&](const QImage& shot, QPoint point) {
        const QColor from = plain.pixelColor(point), to = kivo, at = shot.pixelColor(point);
        // The sum of the distances in red, green and blue. It must not be 0, which holds as long
        // as the plain ring differs from the kivo colour. A pixel half-way in each channel gives
        // 0.5.
        const double span = std::abs(to.red() - from.red()) + std::abs(to.green() - from.green()) + std::abs(to.blue() - from.blue());
        const double gone = std::abs(at.red() - from.red()) + std::abs(at.green() - from.green()) + std::abs(at.blue() - from.blue());
        return gone / span;
    };

    panel.updateHover(wheelPanelPoint(90, 100)); // segment 2
    EXPECT_NEAR(litFraction(wheelPanelShot(panel), fill2), 0, 0.02) << "the spring starts from the plain ring";
    now += 0.05;
    const QImage halfway = wheelPanelShot(panel);
    // ωt = 2π / 0.2 · 0.05 = 1.571, and 1 - 2.571 · e^(-1.571) = 0.4656. The tolerance leaves room
    // for rounding in the colour channels.
    EXPECT_NEAR(litFraction(halfway, fill2), 0.4656, 0.05) << "a spring of 0.2 s is 47 % of the way after 0.05 s";
    EXPECT_NEAR(litFraction(halfway, fill3), 0, 0.02);
    if (const char* folder = std::getenv("KIVO_SCREENSHOT_DIR"))
        halfway.save(QString(folder) + "/wheel-hover-spring.png");

    panel.updateHover(wheelPanelPoint(135, 100)); // segment 3, mid-flight
    // Segment 3 has now had 0.05 s of its own and stands where segment 2 stood before. Segment 2
    // first keeps some of its upward speed, so by the same spring it is still near 0.36, above the
    // 0.3 asked for below.
    now += 0.05;
    const QImage both = wheelPanelShot(panel);
    EXPECT_GT(litFraction(both, fill2), 0.3) << "segment 2 fades from where it stood";
    EXPECT_NEAR(litFraction(both, fill3), 0.4656, 0.05);
    // Two wedges in flight: the kept ring with two holes draws what a fresh ring draws.
    const QImage kept = wheelPanelShot(panel, WheelView::RingSource::kept, QPointF(18, 18), Qt::transparent);
    const QImage fresh = wheelPanelShot(panel, WheelView::RingSource::fresh, QPointF(18, 18), Qt::transparent);
    // Counts pixels that differ at all. The transparent background makes exact equality a fair
    // demand, since nothing is blended over an opaque colour.
    int differing = 0;
    for (int y = 0; y < kept.height(); ++y)
        for (int x = 0; x < kept.width(); ++x)
            differing += kept.pixel(x, y) != fresh.pixel(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0);

    now += 0.3;
    const QImage settled = wheelPanelShot(panel);
    EXPECT_TRUE(wheelColorNear(settled.pixelColor(fill3), kivo)) << "segment 3 fully lit";
    // Exactly the plain pixel, not merely close: a settled spring ends at 0 and leaves no faint
    // tint.
    EXPECT_EQ(settled.pixelColor(fill2), plain.pixelColor(fill2)) << "segment 2 plain again";
    EXPECT_TRUE(panel.view().hoverSprings().isSettled(now));

    // With reduced motion the highlight changes at once.
    PlissaAccessibilitySettings::setReduceMotion(true);
    // The clock isn't moved after this hover. An animated highlight would still be at its start,
    // so a full one shows that the spring was skipped.
    panel.updateHover(wheelPanelPoint(90, 100));
    const QImage atOnce = wheelPanelShot(panel);
    // The setting is shared by the whole process, so it goes back as soon as the picture is taken.
    PlissaAccessibilitySettings::setReduceMotion(false);
    EXPECT_TRUE(wheelColorNear(atOnce.pixelColor(fill2), kivo)) << "segment 2 fully lit at once";
    EXPECT_EQ(atOnce.pixelColor(fill3), plain.pixelColor(fill3)) << "segment 3 plain at once";
    panel.hide();
}

TEST(WheelCenterInfo, FilesTable)
{
    test::TemporaryFolder folder;
    const QUrl small = QUrl::fromLocalFile(QString::fromStdString(folder.write("small.png", std::string(2048, 'x')).string()));
    // An extension that is meant to be unknown, so the type falls back to the generic one.
    const QUrl other = QUrl::fromLocalFile(QString::fromStdString(folder.write("notes.zzqx", "abc").string()));
    // Folders count as files in the centre's text but add no size, which is why two of them give a
    // count and no size.
    std::filesystem::create_directories(folder / "one");
    std::filesystem::create_directories(folder / "two");
    const QUrl one = QUrl::fromLocalFile(QString::fromStdString((folder / "one").string()));
    const QUrl two = QUrl::fromLocalFile(QString::fromStdString((folder / "two").string()));
    // The count appears from two files on. Sizes are in units of 1000: 2048 bytes round to 2.0 kB,
    // and with the three bytes of the other file 2051 round to 2.1 kB. In units of 1024 both would
    // read 2.0. The first file alone decides the type.
    struct { QList<QUrl> urls; std::optional<std::string> size; std::optional<std::string> count; std::string type; } cases[] = {
        { { small }, "2.0 kB", std::nullopt, "image/png" },
        { { one, two }, std::nullopt, "2 files", "application/octet-stream" }, // no extension: the generic type
        { {}, std::nullopt, std::nullopt, "application/octet-stream" },
        { { other, small }, "2.1 kB", "2 files", "application/octet-stream" }, // an unknown first type: the generic icon
    };
    for (const auto& item : cases) {
        const WheelCenterInfo info = WheelCenterInfo::make(item.urls);
        EXPECT_EQ(info.sizeText, item.size) << item.urls.size();
        EXPECT_EQ(info.countText, item.count) << item.urls.size();
        EXPECT_EQ(info.typeName, item.type) << item.urls.size();
        // Holds for an empty list too: there is always a picture to draw.
        EXPECT_TRUE(info.thumbnail.has_value());
    }
}

TEST(WheelView, HintFollowsTheShortcutSetting)
{
    KivoPreferences preferences(Defaults::inMemory());
    WheelPresentation presentation(&preferences);
    WheelView view(presentation);
    // Shift is the default for converting when nothing has been saved.
    EXPECT_EQ(view.shortcuts().convert, ShortcutModifier::shift);
    ASSERT_TRUE(preferences.setModifier(ShortcutModifier::option, ShortcutRole::convert));
    // The view isn't told directly. The change reaches it through the event loop, so a check right
    // after setModifier could still find the old key.
    ASSERT_TRUE(test::waitWithEvents([&] { return view.shortcuts().convert == ShortcutModifier::option; }));
}
