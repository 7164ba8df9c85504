#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVeskApp/Recording/DesktopBarStrips.h"
#include "KivoVeskApp/CaptureFlow/ScrollingCaptureHud.h"
#include "KivoVeskApp/Recording/VeskRecordingControlBar.h"
#include "KivoVeskApp/Recording/VeskRecordingControlModel.h"
#include "KivoVeskApp/Recording/VeskRecordingOverlay.h"
#include "KivoVeskApp/Recording/VeskRecordingPanels.h"
#include "KivoVeskApp/Shell/VeskAppStrings.h"
#include "Platform/Localization.h"
#include "Platform/VirtualClock.h"
#include "testsupport/EventLoopWait.h"

#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace kivo;

namespace {

std::vector<DisplayCapture> overlayDisplays()
{
    DisplayCapture left;
    left.id = 1;
    left.space = ScreenSpace(1, QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1080), 1);
    left.image = QImage(1920, 1080, QImage::Format_RGB32);
    left.image.fill(QColor(40, 120, 200));
    DisplayCapture right = left;
    right.id = 2;
    right.space = ScreenSpace(2, QRectF(1920, 0, 1920, 1080), QRectF(1920, 0, 1920, 1080), 1);
    return { left, right };
}

std::unique_ptr<VeskRecordingControlModel> overlayModel(const RecordingTarget& target)
{
    VeskRecordingControlModel::Setup setup;
    auto model = std::make_unique<VeskRecordingControlModel>(std::move(setup));
    model->setTarget(target);
    return model;
}

struct OverlayAnswer {
    int count = 0;
    std::exception_ptr error;
    std::function<void(std::exception_ptr)> done()
    {
        return [this](std::exception_ptr e) {
            ++count;
            error = e;
        };
    }
    bool cancelled() const
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const CaptureError& e) {
            return e.kind() == CaptureError::Case::cancelled;
        }
        return false;
    }
};

}

TEST(VeskRecordingOverlay, PrepareShowsTheBarBesideTheAreaAndRecordReturns)
{
    VirtualClock clock;
    VeskRecordingOverlay overlay(clock, std::chrono::seconds(1));
    auto model = overlayModel(RecordingTarget::area(1, QRectF(600, 400, 400, 300)));
    OverlayAnswer answer;
    overlay.prepare(*model, overlayDisplays(), {}, {}, [](auto) { }, answer.done());
    ASSERT_TRUE(overlay.controlPanel());
    // AppKit (446, 324) below the area is Qt (446, 1080 - 324 - 60).
    EXPECT_EQ(overlay.controlPanel()->geometry(), QRect(446, 696, 708, 60));
    EXPECT_EQ(overlay.dimPanels().size(), 2u);
    const auto* view = overlay.dimPanels().front()->findChild<VeskRecordingDimView*>();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->maskRects().size(), 4u); // around the area on its display
    EXPECT_EQ(overlay.dimPanels().back()->findChild<VeskRecordingDimView*>()->maskRects().size(), 1u);
    QTest::keyClick(overlay.controlBar(), Qt::Key_Return);
    EXPECT_EQ(answer.count, 1);
    EXPECT_FALSE(answer.error);
    EXPECT_FALSE(overlay.controlPanel());
    EXPECT_EQ(overlay.dimPanels().size(), 2u); // the veil stays for the countdown
}

TEST(VeskRecordingOverlay, EscapeOrASecondPrepareCancelsAndLeavesNothing)
{
    VirtualClock clock;
    VeskRecordingOverlay overlay(clock, std::chrono::seconds(1));
    auto model = overlayModel(RecordingTarget::display(2));
    OverlayAnswer first, second;
    overlay.prepare(*model, overlayDisplays(), {}, {}, [](auto) { }, first.done());
    EXPECT_TRUE(overlay.dimPanels().empty()); // a whole display is not veiled
    overlay.prepare(*model, overlayDisplays(), {}, {}, [](auto) { }, second.done());
    EXPECT_TRUE(first.cancelled());
    ASSERT_TRUE(overlay.controlBar());
    QTest::keyClick(overlay.controlBar(), Qt::Key_Escape);
    EXPECT_TRUE(second.cancelled());
    EXPECT_EQ(second.count, 1);
    EXPECT_FALSE(overlay.controlPanel());
    EXPECT_TRUE(overlay.dimPanels().empty());

    auto gone = overlayModel(RecordingTarget::window(77));
    OverlayAnswer third;
    overlay.prepare(*gone, overlayDisplays(), {}, {}, [](auto) { }, third.done());
    EXPECT_EQ(third.count, 1);
    EXPECT_FALSE(third.cancelled()); // no content, not a dismissal
    EXPECT_FALSE(overlay.controlPanel());
}

// Space switches the target between a window and an area, F takes the whole
// display; the bar stays up for the choice.
TEST(VeskRecordingOverlay, SpaceAndFChooseTheTargetFromTheBar)
{
    using Kind = VeskRecordingControlModel::TargetKind;
    struct Case {
        RecordingTarget target;
        Qt::Key key;
        Kind chosen;
    };
    const std::vector<Case> cases {
        { RecordingTarget::area(1, QRectF(600, 400, 400, 300)), Qt::Key_Space, Kind::window },
        { RecordingTarget::display(1), Qt::Key_Space, Kind::window },
        { RecordingTarget::window(77), Qt::Key_Space, Kind::area },
        { RecordingTarget::area(1, QRectF(600, 400, 400, 300)), Qt::Key_F, Kind::display },
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(int(item.target.kind) * 1000 + item.key);
        VirtualClock clock;
        VeskRecordingOverlay overlay(clock, std::chrono::seconds(1));
        auto model = overlayModel(item.target);
        CapturableWindow window;
        window.id = 77;
        window.frame = QRectF(100, 100, 500, 400);
        std::vector<Kind> chosen;
        OverlayAnswer answer;
        overlay.prepare(*model, overlayDisplays(), { window }, {}, [&](Kind kind) { chosen.push_back(kind); }, answer.done());
        ASSERT_TRUE(overlay.controlBar());
        QTest::keyClick(overlay.controlBar(), item.key);
        EXPECT_EQ(chosen, std::vector<Kind> { item.chosen });
        EXPECT_EQ(answer.count, 0);
        EXPECT_TRUE(overlay.controlPanel());
    }
}

TEST(VeskRecordingOverlay, CountdownShowsThreeTwoOneOneStepEachOnTheClock)
{
    VirtualClock clock;
    VeskRecordingOverlay overlay(clock, std::chrono::seconds(1));
    OverlayAnswer answer;
    overlay.countdown(RecordingTarget::area(1, QRectF(600, 400, 400, 300)), overlayDisplays(), {}, answer.done());
    ASSERT_TRUE(overlay.countdownBadge());
    EXPECT_EQ(overlay.countdownPanel()->geometry(), QRect(740, 1080 - 490 - 120, 120, 120));
    ASSERT_TRUE(overlay.border());
    EXPECT_EQ(overlay.borderState(), VeskRecordingOverlay::BorderState::preparation);
    std::vector<long long> digits { overlay.countdownBadge()->digit() };
    for (int step = 0; step < 2; ++step) {
        clock.advance(std::chrono::seconds(1));
        digits.push_back(overlay.countdownBadge()->digit());
    }
    EXPECT_EQ(digits, (std::vector<long long> { 3, 2, 1 }));
    QTest::keyClick(overlay.countdownBadge(), Qt::Key_Return); // does nothing
    EXPECT_EQ(answer.count, 0);
    clock.advance(std::chrono::milliseconds(999));
    EXPECT_EQ(answer.count, 0);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(answer.count, 1);
    EXPECT_FALSE(answer.error);
    EXPECT_FALSE(overlay.countdownPanel());

    overlay.showBorder(VeskRecordingOverlay::BorderState::recording, QRectF(600, 400, 400, 300));
    EXPECT_EQ(overlay.border()->geometry(), QRect(598, 378, 404, 304)); // 2 points outside, Qt space
    OverlayAnswer again;
    overlay.countdown(RecordingTarget::area(1, QRectF(600, 400, 400, 300)), overlayDisplays(), {}, again.done());
    EXPECT_EQ(overlay.borderState(), VeskRecordingOverlay::BorderState::recording); // not replaced
    QTest::keyClick(overlay.countdownBadge(), Qt::Key_Escape);
    EXPECT_TRUE(again.cancelled());
    EXPECT_FALSE(overlay.border());
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

// Where the desktop places every window itself (GNOME on Wayland centres a
// window of its own on the screen), the badge is drawn by the veil at the
// area's centre; Escape on it still cancels, and it leaves with the veil
// before the first frame.
TEST(VeskRecordingOverlay, WhereTheDesktopPlacesWindowsTheVeilDrawsTheBadgeOnTheArea)
{
    for (const bool escape : { false, true }) {
        SCOPED_TRACE(escape ? "Escape" : "counted down");
        VirtualClock clock;
        VeskRecordingOverlay overlay(clock, std::chrono::seconds(1));
        overlay.setWindowsPlacedByDesktop(true);
        overlay.setOwnWindowsRecorded(true);
        OverlayAnswer answer;
        overlay.countdown(RecordingTarget::area(1, QRectF(100, 500, 400, 300)), overlayDisplays(), {}, answer.done());
        ASSERT_TRUE(overlay.countdownBadge());
        EXPECT_FALSE(overlay.countdownPanel());
        ASSERT_EQ(overlay.dimPanels().size(), 2u);
        QWidget* veil = overlay.dimPanels().front();
        EXPECT_EQ(overlay.countdownBadge()->window(), veil);
        const QPoint shift = veil->findChild<VeskRecordingDimView*>()->desktopShift();
        const QRect drawn(overlay.countdownBadge()->mapTo(veil, QPoint(0, 0)) + shift, overlay.countdownBadge()->size());
        EXPECT_EQ(drawn, QRect(240, 1080 - 650 - 60, 120, 120)); // on the area's centre (300, 650), Qt space
        EXPECT_TRUE(veil->mask().contains(drawn.center() - shift));
        if (escape) {
            QTest::keyClick(overlay.countdownBadge(), Qt::Key_Escape);
            EXPECT_TRUE(answer.cancelled());
        } else {
            clock.advance(std::chrono::seconds(3));
            ASSERT_TRUE(test::waitWithEvents([&] { return answer.count == 1; }, 5000));
            EXPECT_FALSE(answer.error);
        }
        EXPECT_FALSE(overlay.countdownBadge());
        EXPECT_TRUE(overlay.dimPanels().empty());
    }
}

// GNOME shows its top bar over a full-screen window while the area's veil,
// maximised below the bar, stands above that window, and takes the bar away
// only after the veil went, on a busy machine over half a second later: the
// recording's first picture waits until the shared screen no longer shows
// the bar (at most a second). A bar that was there before the veil (the
// still shows it), or one outside the area, is not waited for.
TEST(VeskRecordingOverlay, TheFirstPictureWaitsForTheDesktopBarRaisedForTheVeil)
{
    struct Case {
        const char* name;
        bool barInStill;
        bool barGoes;
        QRectF area; // bottom-left-origin points
    };
    const QRectF atTheTop(100, 780, 400, 300);
    const Case cases[] = {
        { "raised for the veil, gone 0.9 s after it", false, true, atTheTop },
        { "raised for the veil, still there", false, false, atTheTop },
        { "there before the veil", true, false, atTheTop },
        { "raised for the veil, away from the area", false, false, QRectF(100, 100, 400, 300) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        VeskRecordingOverlay overlay(clock, std::chrono::seconds(1));
        overlay.setWindowsPlacedByDesktop(true);
        overlay.setOwnWindowsRecorded(true);
        std::vector<DisplayCapture> displays = overlayDisplays();
        const QImage screen = displays.front().image;
        QImage withBar = screen.copy();
        QPainter(&withBar).fillRect(0, 0, 1920, 32, Qt::black);
        if (c.barInStill)
            displays.front().image = withBar;
        bool barShown = true;
        overlay.setSharedScreenPictures([&](const QRectF& part) { return DesktopBarStrips::partOf(barShown ? withBar : screen, part); });
        overlay.keepDesktopWorkArea(1, QSize(1920, 1080), QRect(0, 32, 1920, 1048));
        OverlayAnswer answer;
        overlay.countdown(RecordingTarget::area(1, c.area), displays, {}, answer.done());
        clock.advance(std::chrono::seconds(3));
        ASSERT_TRUE(test::waitWithEvents([&] { return answer.count == 1 || overlay.dimPanels().empty(); }, 5000));
        if (c.barInStill || c.area != atTheTop) {
            EXPECT_EQ(answer.count, 1) << "a bar that was there before the veil, or is in no picture of the movie, was waited for";
            continue;
        }
        clock.advance(std::chrono::milliseconds(900));
        EXPECT_EQ(answer.count, 0) << "the first picture came while the desktop's bar was still up";
        barShown = !c.barGoes;
        clock.advance(std::chrono::milliseconds(c.barGoes ? 20 : 150));
        EXPECT_EQ(answer.count, 1);
        EXPECT_FALSE(answer.error);
    }
}

// The strips a display's bars take, outside the room the desktop leaves
// windows, wherever the user keeps the bars.
TEST(DesktopBarStrips, AreTheDisplayOutsideTheRoom)
{
    struct Case {
        const char* name;
        QRect room;
        std::vector<QRectF> strips;
    };
    const QSize display(1000, 500);
    const Case cases[] = {
        { "top", QRect(0, 50, 1000, 450), { QRectF(0, 0, 1, 0.1) } },
        { "bottom", QRect(0, 0, 1000, 450), { QRectF(0, 0.9, 1, 0.1) } },
        { "left and top", QRect(100, 50, 900, 450), { QRectF(0, 0, 1, 0.1), QRectF(0, 0.1, 0.1, 0.9) } },
        { "right", QRect(0, 0, 900, 500), { QRectF(0.9, 0, 0.1, 1) } },
        { "the whole display", QRect(0, 0, 1000, 500), {} },
        { "outside the display", QRect(0, 50, 1000, 500), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DesktopBarStrips::of(display, c.room), c.strips);
    }
}

namespace {

// GNOME's top bar at 1280 pixels as it stands over a full-screen window for
// the veil: black, with its words in white (Activities, the focused app's
// name, the clock), the screen share's orange indicator and the power icon.
void paintTopBar(QImage& strip, const char* clock, bool sharing = true)
{
    QPainter painter(&strip);
    painter.fillRect(strip.rect(), Qt::black);
    painter.setPen(Qt::white);
    QFont font;
    font.setPixelSize(15);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(18, 0, 100, strip.height()), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Activities"));
    painter.drawText(QRect(154, 0, 120, strip.height()), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Kivo Vesk"));
    painter.drawText(QRect(540, 0, 200, strip.height()), Qt::AlignCenter, QString::fromLatin1(clock));
    painter.drawEllipse(1247, 8, 15, 15);
    if (sharing) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(211, 149, 30));
        painter.drawRoundedRect(1159, 3, 68, 26, 13, 13);
    }
}

}

// The bar that GNOME raises over a full-screen window for the veil is told
// from what that window showed there also where the window is dark (a film's
// black border, a dark editor or terminal), where only the bar's words and
// icons differ; the bar's clock turning a minute, or the screen share's
// indicator coming up in it, is no bar that came up.
TEST(DesktopBarStrips, TellTheBarFromADarkFullScreenWindow)
{
    struct Case {
        const char* name;
        QColor before; // invalid: the bar was there, at 04:59
        const char* clockNow;
        bool sharingCameUp;
        bool differ;
    };
    const Case cases[] = {
        { "over a film's black border", QColor(Qt::black), "Dec 18  05:00", false, true },
        { "over a dark editor", QColor(30, 30, 30), "Dec 18  05:00", false, true },
        { "over a dark terminal", QColor(48, 10, 36), "Dec 18  05:00", false, true },
        { "over a light window", QColor(Qt::white), "Dec 18  05:00", false, true },
        { "the bar's clock turned", QColor(), "Dec 18  05:00", false, false },
        { "the share's indicator came up in the bar", QColor(), "Dec 18  04:59", true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage before(1280, 32, QImage::Format_RGB32);
        if (c.before.isValid())
            before.fill(c.before);
        else
            paintTopBar(before, "Dec 18  04:59", !c.sharingCameUp);
        QImage now(before.size(), QImage::Format_RGB32);
        paintTopBar(now, c.clockNow);
        int wordPixels = 0;
        for (int y = 0; y < now.height(); ++y)
            for (int x = 12; x < 132; ++x)
                wordPixels += qGray(now.pixel(x, y)) > 128;
        ASSERT_GT(wordPixels, 100) << "the bar's words were not drawn (no font)";
        EXPECT_EQ(DesktopBarStrips::differ(before, now), c.differ);
    }
}

// Where the recording takes in the app's own windows (the desktop's share on
// Wayland), the border of the recording state would be in the movie: none is
// drawn then, and the countdown's border still marks the target before it.
TEST(VeskRecordingOverlay, NoRecordingBorderWhereTheRecordingTakesInOurWindows)
{
    struct Case {
        bool ownWindowsRecorded;
        bool recordingBorderShown;
    };
    for (const Case& c : { Case { false, true }, Case { true, false } }) {
        SCOPED_TRACE(c.ownWindowsRecorded ? "our windows recorded" : "our windows left out");
        VirtualClock clock;
        VeskRecordingOverlay overlay(clock, std::chrono::seconds(1));
        overlay.setOwnWindowsRecorded(c.ownWindowsRecorded);
        OverlayAnswer answer;
        overlay.countdown(RecordingTarget::area(1, QRectF(600, 400, 400, 300)), overlayDisplays(), {}, answer.done());
        EXPECT_TRUE(overlay.border());
        clock.advance(std::chrono::seconds(3));
        // Where our windows are recorded, the answer waits until the window
        // system has shown the screen without the badge and the veil.
        ASSERT_TRUE(test::waitWithEvents([&] { return answer.count == 1; }, 5000));
        EXPECT_FALSE(overlay.countdownPanel());
        EXPECT_TRUE(overlay.dimPanels().empty());
        overlay.showBorder(VeskRecordingOverlay::BorderState::recording, QRectF(600, 400, 400, 300));
        EXPECT_EQ(static_cast<bool>(overlay.border()), c.recordingBorderShown);
        EXPECT_EQ(overlay.borderState(), VeskRecordingOverlay::BorderState::recording);
    }
}

// The badge's spoken label is looked up in the user's language like every text.
TEST(VeskRecordingOverlay, TheCountdownBadgeSpeaksTheUsersLanguage)
{
    loadVeskAppStrings();
    struct Case {
        const char* language;
        QString label;
    };
    for (const Case& item : { Case { "en", QStringLiteral("Recording starts in 2 seconds") },
             Case { "vi", QStringLiteral("Bắt đầu quay sau 2 giây") } }) {
        setLanguageOverride(item.language);
        VeskRecordingCountdownBadge badge;
        badge.setDigit(2);
        EXPECT_EQ(badge.accessibleName(), item.label) << item.language;
    }
    setLanguageOverride("");
}

TEST(VeskRecordingOverlay, DimMaskRectanglesAroundTheSelection)
{
    const QRectF display(0, 0, 1920, 1080);
    EXPECT_EQ(recordingDimMaskRects(display, QRectF(600, 400, 400, 300)).size(), 4u);
    EXPECT_EQ(recordingDimMaskRects(display, QRectF(0, 400, 400, 300)).size(), 3u); // touching the left edge
    EXPECT_TRUE(recordingDimMaskRects(display, display).empty());
    EXPECT_EQ(recordingDimMaskRects(display, std::nullopt), (std::vector<QRectF> { display }));
    EXPECT_EQ(recordingDimMaskRects(display, QRectF(3000, 0, 10, 10)), (std::vector<QRectF> { display }));
    const auto rects = recordingDimMaskRects(display, QRectF(600, 400, 400, 300));
    double area = 0;
    for (const QRectF& rect : rects)
        area += rect.width() * rect.height();
    EXPECT_DOUBLE_EQ(area, 1920.0 * 1080 - 400.0 * 300);
}
