/*
 * Checks how the settings window gets, saves and restores its frame, then which pixels the menu
 * bar icon paints. Window tests pass an in-memory store to configure(), so a frame written by one
 * window can be read back by a later one, and observers on the store count the writes. Icon tests
 * render a solid mark at a known scale and sample alpha at chosen points, so a badge shows both by
 * what it fills and by what it clears from the mark.
 */
#include "PlissaMac/MenuBarIcon.h"
#include "PlissaMac/SettingsWindowConfigurator.h"

#include "PlissaCore/PlissaIcon.h"
#include "Platform/Defaults.h"
#include "Platform/VirtualClock.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kivo;

TEST(SettingsWindowConfigurator, FirstOpeningSizesAndOneKeeper)
{
    auto store = Defaults::inMemory();
    QWidget window;
    SettingsWindowConfigurator::configure(&window, "SettingsWindow.v2", *store);
    // The repeated call is deliberate: the keeper is a child of the window, and a second one would
    // save each move twice.
    SettingsWindowConfigurator::configure(&window, "SettingsWindow.v2", *store);
    EXPECT_EQ(window.size(), QSize(780, 600));
    EXPECT_EQ(window.minimumSize(), QSize(680, 480));
    EXPECT_EQ(window.findChildren<SettingsWindowFrameKeeper*>().size(), 1);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
}

TEST(SettingsWindowConfigurator, SavedFrameWins)
{
    auto store = Defaults::inMemory();
    {
        // The inner scope destroys the window before the store is read, so the frame has to be
        // written by then without waiting for the delay.
        QWidget window;
        SettingsWindowConfigurator::configure(&window, "Frame", *store);
        window.show();
        window.resize(720, 520);
        window.move(40, 50);
    }
    const auto saved = store->stringValue(SettingsWindowConfigurator::frameKey("Frame").toStdString());
    ASSERT_TRUE(saved);
    // This window is not shown or moved, so its position and size can come from configure() alone.
    QWidget again;
    SettingsWindowConfigurator::configure(&again, "Frame", *store);
    EXPECT_EQ(QRect(again.pos(), again.size()), QRect(40, 50, 720, 520));
    // Another name starts fresh.
    QWidget other;
    SettingsWindowConfigurator::configure(&other, "Other", *store);
    EXPECT_EQ(other.size(), QSize(780, 600));
}

TEST(SettingsWindowConfigurator, BrokenOrTinyFramesAreHandled)
{
    EXPECT_EQ(SettingsWindowConfigurator::parseFrame("10 20 800 600"), QRect(10, 20, 800, 600));
    // The rejected texts have too few or too many numbers, words in place of numbers, or a width
    // or height that is not positive.
    for (const char* bad : { "", "10 20 800", "a b c d", "0 0 -5 100", "0 0 100 0", "1 2 3 4 5" })
        EXPECT_FALSE(SettingsWindowConfigurator::parseFrame(bad)) << bad;
    auto store = Defaults::inMemory();
    store->setString(SettingsWindowConfigurator::frameKey("Tiny").toStdString(), "0 0 100 100");
    QWidget window;
    SettingsWindowConfigurator::configure(&window, "Tiny", *store);
    // The saved text parses, but 100 by 100 is below the minimum size, so the window grows to that
    // minimum instead of opening at 780 by 600.
    EXPECT_EQ(window.size(), QSize(680, 480));
}

TEST(SettingsWindowConfigurator, FrameIsWrittenOnceWhenTheMovesEnd)
{
    auto store = Defaults::inMemory();
    int writes = 0;
    store->observe([&](const std::string&) { ++writes; });
    QWidget window;
    SettingsWindowConfigurator::configure(&window, "Moves", *store);
    window.show();
    // The last step is 50, which leaves the window at 60, 70, the position expected in the saved
    // text.
    for (int step = 1; step <= 50; ++step)
        window.move(10 + step, 20 + step);
    window.resize(700, 500);
    EXPECT_EQ(writes, 0); // a drag in progress writes nothing
    window.hide();        // closing never loses the last frame
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(store->stringValue(SettingsWindowConfigurator::frameKey("Moves").toStdString()), "60 70 700 500");
}

TEST(SettingsWindowConfigurator, FrameIsWrittenAfterAQuietPeriod)
{
    auto store = Defaults::inMemory();
    int writes = 0;
    store->observe([&](const std::string&) { ++writes; });
    VirtualClock clock;
    QWidget window;
    // The virtual clock replaces real waiting: the delayed write can run when the test advances
    // it, which keeps the timing exact.
    SettingsWindowConfigurator::configure(&window, "Quiet", *store, clock);
    window.show();
    window.move(30, 40);
    clock.advance(SettingsWindowFrameKeeper::settleDelay / 2);
    window.move(31, 41); // still moving: the wait starts again
    // A full settleDelay has passed since the first move but half of one since the second. A wait
    // that did not start again would have written here.
    clock.advance(SettingsWindowFrameKeeper::settleDelay / 2);
    EXPECT_EQ(writes, 0);
    clock.advance(SettingsWindowFrameKeeper::settleDelay / 2);
    EXPECT_EQ(writes, 1);
    // The window was moved but not resized, so the size is still the first opening's.
    EXPECT_EQ(store->stringValue(SettingsWindowConfigurator::frameKey("Quiet").toStdString()), "31 41 780 600");
    window.hide(); // nothing pending: no second write
    EXPECT_EQ(writes, 1);
}

TEST(SettingsWindowConfigurator, SavedFrameOffEveryScreenIsBroughtBack)
{
    // The test needs a primary screen with room for 700 by 500 and no screen around 5000, 4000,
    // where the frame would rightly stay.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    auto store = Defaults::inMemory();
    store->setString(SettingsWindowConfigurator::frameKey("Gone").toStdString(), "5000 4000 700 500");
    QWidget window;
    SettingsWindowConfigurator::configure(&window, "Gone", *store);
    EXPECT_TRUE(screen.contains(QRect(window.pos(), window.size()))) << window.x() << "," << window.y();
    EXPECT_EQ(window.size(), QSize(700, 500));
}

TEST(SettingsWindowConfigurator, FramesAreFittedToTheVisibleScreens)
{
    // The screens sit side by side, the second starting at x 1920. A frame at 1800 with width 800
    // has 120 pixels on the first and 680 on the second, so it moves to 1920. The far corner for
    // 800 by 600 on the first is 1920 - 800 = 1120 and 1080 - 600 = 480.
    const QList<QRect> screens { QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024) };
    struct Case {
        QRect saved;
        QRect expected;
    };
    const Case cases[] = {
        { { 100, 100, 800, 600 }, { 100, 100, 800, 600 } },     // on the first screen: kept
        { { 2000, 300, 800, 600 }, { 2000, 300, 800, 600 } },   // on the second screen: kept
        { { 1800, 100, 800, 600 }, { 1920, 100, 800, 600 } },   // mostly on the second: moved onto it
        { { -500, -300, 800, 600 }, { 0, 0, 800, 600 } },        // hanging off the top left
        { { 9000, 9000, 800, 600 }, { 1120, 480, 800, 600 } },   // on no screen: onto the first, at the far corner
        { { 2000, 100, 3000, 2000 }, { 1920, 0, 1280, 1024 } },  // larger than its screen: shrunk to it
    };
    for (const Case& c : cases)
        EXPECT_EQ(SettingsWindowConfigurator::fitToScreens(c.saved, screens), c.expected) << c.saved.x();
    // Without screens there is nothing to fit to, so the frame comes back unchanged, however
    // small.
    EXPECT_EQ(SettingsWindowConfigurator::fitToScreens(QRect(5, 5, 10, 10), {}), QRect(5, 5, 10, 10));
}

namespace {

// A mark that fills its whole rectangle, so badges show as cut-outs.
TemplateMark squareMark(bool evenOdd = false)
{
    return { [](const QRectF& rect) {
                QPainterPath path;
                path.addRect(rect);
                path.addRect(rect.adjusted(5, 5, -5, -5)); // same direction: a hole only with even-odd
                return path;
            },
        { evenOdd, true } };
}

// Takes x and y in icon points and turns them into pixels with the image's own ratio, so the
// renderer must set that ratio. At 8 pixels to a point, 16.5 becomes pixel 132.
int alphaAt(const QImage& image, double x, double y)
{
    const double scale = image.devicePixelRatio();
    return qAlpha(image.pixel(int(x * scale), int(y * scale)));
}

// Eight pixels to a point make the 18-point icon 144 pixels wide, fine enough to tell samples a
// few tenths of a point apart.
constexpr double scale = 8;

}

TEST(MenuBarIcon, StateEquality)
{
    EXPECT_EQ(MenuBarIconState::progress(0.5), MenuBarIconState::progress(0.5));
    EXPECT_EQ(MenuBarIconState::progress(0.0), MenuBarIconState::progress(-0.0));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN is unequal to itself, so two such states count as different even though both clamp to 0.
    EXPECT_NE(MenuBarIconState::progress(nan), MenuBarIconState::progress(nan));
    EXPECT_NE(MenuBarIconState::progress(0), MenuBarIconState::idle());
    EXPECT_EQ(MenuBarIconState::paused(), MenuBarIconState::paused());
    EXPECT_EQ(MenuBarIcon::clampedFraction(nan), 0);
    EXPECT_EQ(MenuBarIcon::clampedFraction(-0.5), 0);
    EXPECT_EQ(MenuBarIcon::clampedFraction(7), 1);
    EXPECT_EQ(MenuBarIcon::clampedFraction(std::numeric_limits<double>::infinity()), 1);
    EXPECT_EQ(MenuBarIcon::clampedFraction(0.25), 0.25);
}

TEST(MenuBarIcon, IdleLeavesTheMarkWhole)
{
    const QImage image = MenuBarIcon::render(squareMark(), MenuBarIconState::idle(), Qt::black, scale);
    EXPECT_EQ(image.width(), 144);
    EXPECT_EQ(alphaAt(image, 16.5, 16.5), 255); // bottom-right corner untouched
    EXPECT_EQ(alphaAt(image, 16.5, 1.5), 255);
    EXPECT_EQ(alphaAt(image, 0.5, 0.5), 0); // the one-point margin
    EXPECT_EQ(alphaAt(image, 9, 9), 255); // non-zero: the inner rect is filled
}

TEST(MenuBarIcon, EvenOddMarksHaveHoles)
{
    const QImage image = MenuBarIcon::render(squareMark(true), MenuBarIconState::idle(), Qt::black, scale);
    // With the one-point margin the mark spans 1 to 17 and its inner rectangle 6 to 12, so 9 falls
    // in the hole and 3 in the filled band.
    EXPECT_EQ(alphaAt(image, 9, 9), 0);
    EXPECT_EQ(alphaAt(image, 3, 9), 255);
}

TEST(MenuBarIcon, ProgressPie)
{
    struct Case {
        double fraction;
        bool topRight, bottomRight, bottomLeft, topLeft;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The pie grows clockwise from the top: a quarter fills the top right and a half adds the
    // bottom right. Values outside 0 to 1 and NaN draw like the clamped fraction.
    const Case cases[] = {
        { 0, false, false, false, false },
        { -0.5, false, false, false, false },
        { nan, false, false, false, false },
        { 0.25, true, false, false, false },
        { 0.5, true, true, false, false },
        { 1, true, true, true, true },
        { 7, true, true, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fraction);
        // y grows downwards, so 13.7 is above the centre. The limit of 200 instead of 255 leaves
        // room for antialiased edges.
        const QImage image = MenuBarIcon::render(squareMark(), MenuBarIconState::progress(c.fraction), Qt::black, scale);
        // Inside the ring, one sample per quadrant around the centre (14.5, 14.5).
        EXPECT_EQ(alphaAt(image, 15.3, 13.7) > 200, c.topRight);
        EXPECT_EQ(alphaAt(image, 15.3, 15.3) > 200, c.bottomRight);
        EXPECT_EQ(alphaAt(image, 13.7, 15.3) > 200, c.bottomLeft);
        EXPECT_EQ(alphaAt(image, 13.7, 13.7) > 200, c.topLeft);
        // The ring is always there; the disc around it is cleared from the mark.
        EXPECT_GT(alphaAt(image, 14.5, 12.05), 200);
        // Measured up from the centre, the ring sample lies at 2.45 points and this one at 3.2,
        // still inside the cleared disc.
        EXPECT_EQ(alphaAt(image, 14.5, 11.3), 0);
    }
}

TEST(MenuBarIcon, PausedAndAttentionBadges)
{
    const QImage paused = MenuBarIcon::render(squareMark(), MenuBarIconState::paused(), Qt::black, scale);
    EXPECT_EQ(alphaAt(paused, 13.2, 14.5), 255); // left bar
    EXPECT_EQ(alphaAt(paused, 16.2, 14.5), 255); // right bar
    // Alpha 0 shows that the badge cuts into the mark; bars merely painted on top would leave the
    // solid mark visible between them.
    EXPECT_EQ(alphaAt(paused, 14.8, 14.5), 0);   // between the bars
    EXPECT_EQ(alphaAt(paused, 9, 15), 255);      // mark outside the badge

    const QImage attention = MenuBarIcon::render(squareMark(), MenuBarIconState::attention(), Qt::black, scale);
    EXPECT_EQ(alphaAt(attention, 15, 3), 255);   // the dot
    EXPECT_EQ(alphaAt(attention, 12.6, 3), 0);   // the cleared ring around it
    // The dot sits at the top right, so the bottom-right corner, where the pause bars go, keeps
    // the mark.
    EXPECT_EQ(alphaAt(attention, 16.5, 16.5), 255);
}

TEST(MenuBarIcon, InkAndSymbols)
{
    // At scale 2, pixel 10, 4 is point 5, 2, in the solid band of the mark, so it must carry the
    // ink colour itself.
    const QImage image = MenuBarIcon::render(squareMark(), MenuBarIconState::idle(), QColor(242, 242, 242), 2);
    EXPECT_EQ(image.pixelColor(10, 4).rgb(), QColor(242, 242, 242).rgb());
    EXPECT_FALSE(MenuBarIcon::icon(squareMark(), MenuBarIconState::idle(), Qt::black).isNull());
    EXPECT_TRUE(MenuBarIcon::symbolImage(PlissaSymbol(PlissaIcon::folder)).has_value());
    // An unknown name gives an empty optional, which a caller can tell from a blank image.
    EXPECT_FALSE(MenuBarIcon::symbolImage(PlissaSymbol("not.a.symbol")).has_value());
}

TEST(MenuBarStatusIcon, TrayShowsTheMarkWithItsDescription)
{
    MenuBarStatusIcon status(squareMark(), "Kivo Vesk");
    EXPECT_EQ(status.trayIcon()->toolTip(), "Kivo Vesk");
    EXPECT_FALSE(status.trayIcon()->icon().isNull());
    // QIcon has no equality operator, so the two states are compared as rendered images of the
    // same size.
    const QImage idle = status.trayIcon()->icon().pixmap(36, 36).toImage();
    status.setState(MenuBarIconState::attention());
    EXPECT_EQ(status.state(), MenuBarIconState::attention());
    const QImage attention = status.trayIcon()->icon().pixmap(36, 36).toImage();
    EXPECT_NE(idle, attention);
}
