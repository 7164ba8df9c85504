#include "PlissaCore/PlissaAppearance.h"
#include "PlissaMac/SettingsShell.h"
#include "PlissaMac/SettingsWindowConfigurator.h"

#include "SampleSettings.h"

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
    PlissaAppearance::setOverride(appearance);
    std::string selection = "general";
    SettingsShell shell(sample::panes(),
        { [&] { return selection; }, [&](const std::string& value) { selection = value; } }, "general");
    shell.resize(780, 600);
    shell.show();
    QApplication::setActiveWindow(&shell);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&shell));
    shell.sidebar()->setFocus();
    if (!query.empty())
        shell.setQuery(QString::fromStdString(query));
    QApplication::processEvents();
    QImage image = shell.grab().toImage();
    PlissaAppearance::setOverride(std::nullopt);
    return image;
}

}

TEST(SettingsShellScreenshot, LightAndDarkDiffer)
{
    const QImage light = renderShell(AppearanceMatch::light, "");
    const QImage dark = renderShell(AppearanceMatch::dark, "");
    ASSERT_FALSE(light.isNull());
    EXPECT_EQ(light.size(), QSize(780, 600));
    // The page background follows the appearance.
    EXPECT_GT(light.pixelColor(700, 580).lightness(), 200);
    EXPECT_LT(dark.pixelColor(700, 580).lightness(), 60);
    if (const char* folder = std::getenv("PLISSA_SCREENSHOT_DIR")) {
        QDir().mkpath(folder);
        EXPECT_TRUE(light.save(QString::fromUtf8(folder) + "/settings-shell-light.png"));
        EXPECT_TRUE(dark.save(QString::fromUtf8(folder) + "/settings-shell-dark.png"));
        renderShell(AppearanceMatch::light, "sound").save(QString::fromUtf8(folder) + "/settings-shell-search.png");
    }
}
