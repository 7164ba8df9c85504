/*
 * Renders the settings shell in light and dark and checks that the page background follows the
 * appearance. renderShell() forces an appearance, shows a shell with the sample panes, grabs it
 * and lifts the override again. When an output folder is named in the environment, the test also
 * saves those images, a search view and a sampler of other widgets.
 */
#include "PlissaCore/PlissaAppearance.h"
#include "PlissaMac/SettingsShell.h"
#include "PlissaMac/SettingsWindowConfigurator.h"

#include "SampleSettings.h"

#include "PlissaCore/FoldedTile.h"
#include "PlissaCore/PlissaSurface.h"
#include "PlissaSettings/ChoiceTiles.h"

#include <QApplication>
#include <QTest>
#include "PlissaMac/SettingsSidebarList.h"
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kivo;

namespace {

// Renders the shell as a settings window shows it. With PLISSA_SCREENSHOT_DIR
// set, the images are written there (docs/images keeps the reference ones).
QImage renderShell(AppearanceMatch appearance, const std::string& query)
{
    // Set before the shell is built, so it is created in the requested appearance. The override is
    // global and is cleared after the grab, so later tests do not inherit it.
    PlissaAppearance::setOverride(appearance);
    // The binding captures this local by reference. It is declared before the shell and so
    // outlives it.
    std::string selection = "general";
    SettingsShell shell(sample::panes(),
        { [&] { return selection; }, [&](const std::string& value) { selection = value; } }, "general");
    shell.resize(780, 600);
    shell.show();
    QApplication::setActiveWindow(&shell);
    // The sidebar draws its accent highlight only in the active window, so a grab taken too early
    // would show the grey one.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&shell));
    shell.sidebar()->setFocus();
    if (!query.empty())
        shell.setQuery(QString::fromStdString(query));
    // Lets queued layout and paint work finish before the image is taken.
    QApplication::processEvents();
    QImage image = shell.grab().toImage();
    PlissaAppearance::setOverride(std::nullopt);
    return image;
}

// Choice tiles, folded tiles and surfaces side by side, for looking at.
QImage renderKitSampler()
{
    QWidget board;
    board.setAutoFillBackground(true);
    board.resize(520, 330);
    // Matches the value of the "Dark" tile, so that one starts out selected.
    QVariant selected = 2;
    auto* tiles = new ChoiceTiles({ [&] { return selected; }, [&](const QVariant& v) { selected = v; } },
        { { 1, "Light", new FoldedTile(PlissaSymbol("sun.max"), TileTint::kivo, 40) },
            { 2, "Dark", new FoldedTile(PlissaSymbol("moon"), TileTint::navy, 40) },
            { 3, "Automatic", new FoldedTile(PlissaSymbol("gearshape"), TileTint::graphite, 40) } },
        &board);
    tiles->move(16, 16);
    tiles->resize(tiles->sizeHint());
    int x = 16;
    // Tiles are 56 wide and 68 apart, leaving gaps of 12. Seven of them end at 16 + 6 * 68 + 56 =
    // 480, within the board's 520; an eighth would run past its edge.
    for (TileTint tint : TileTints::allCases) {
        auto* tile = new FoldedTile(PlissaSymbol("folder"), tint, 56, &board);
        tile->move(x, 170);
        x += 68;
    }
    auto* surface = new PlissaSurfaceView(PlissaSurface::hud, SurfaceShape::roundedRectangle(12), false, &board);
    surface->setGeometry(16, 250, 230, 60);
    auto* solid = new PlissaSurfaceView(PlissaSurface::panel, SurfaceShape::capsule(), false, &board);
    // The second surface is set to reduced transparency, to be compared with the first.
    solid->setReduceTransparency(true);
    solid->setGeometry(270, 250, 230, 60);
    board.show();
    QApplication::processEvents();
    return board.grab().toImage();
}

}

TEST(SettingsShellScreenshot, LightAndDarkDiffer)
{
    const QImage light = renderShell(AppearanceMatch::light, "");
    const QImage dark = renderShell(AppearanceMatch::dark, "");
    ASSERT_FALSE(light.isNull());
    // Pixel positions below assume this size. The point 700, 580 lies near the bottom right, well
    // clear of the sidebar.
    EXPECT_EQ(light.size(), QSize(780, 600));
    // The page background follows the appearance.
    EXPECT_GT(light.pixelColor(700, 580).lightness(), 200);
    // Lightness runs from 0 to 255, so both limits leave room for small colour changes.
    EXPECT_LT(dark.pixelColor(700, 580).lightness(), 60);
    if (const char* folder = std::getenv("PLISSA_SCREENSHOT_DIR")) {
        // Creates missing parent folders too, and succeeds when the folder already exists.
        QDir().mkpath(folder);
        EXPECT_TRUE(light.save(QString::fromUtf8(folder) + "/settings-shell-light.png"));
        EXPECT_TRUE(dark.save(QString::fromUtf8(folder) + "/settings-shell-dark.png"));
        renderShell(AppearanceMatch::light, "sound").save(QString::fromUtf8(folder) + "/settings-shell-search.png");
        renderKitSampler().save(QString::fromUtf8(folder) + "/kit-sampler.png");
    }
}
