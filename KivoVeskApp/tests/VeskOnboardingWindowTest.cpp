/*
 * Builds the onboarding window with and without hot keys that could not be grabbed, and clicks its
 * buttons to check that each runs its own callback once.
 */
#include "KivoVeskApp/CaptureFlow/VeskOnboardingWindow.h"

#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace kivo;

namespace {

// The text has to match exactly; null means the window has no such button, which the tests also
// use to check for absence.
QPushButton* onboardingButton(QWidget& window, const QString& text)
{
    for (auto* button : window.findChildren<QPushButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

}

TEST(VeskOnboardingWindow, ShortcutStepOnlyWhenAGrabFailed)
{
    VeskOnboardingWindow plain(true, {}, {});
    EXPECT_FALSE(plain.showsShortcutStep());
    EXPECT_FALSE(onboardingButton(plain, "Skip"));

    int acknowledged = 0, skipped = 0, finished = 0, settings = 0;
    // The callbacks go by position: settings, acknowledged, skipped, finished.
    VeskOnboardingWindow window(true, { HotKey { 21, 768 }, HotKey { 23, 768 } },
        { [&] { ++settings; }, [&] { ++acknowledged; }, [&] { ++skipped; }, [&] { ++finished; } });
    EXPECT_TRUE(window.showsShortcutStep());
    window.adjustSize();
    // The window is rendered in every run, but the picture is saved only when the variable names a
    // folder.
    const QImage shot = window.grab().toImage();
    if (const char* folder = std::getenv("KIVO_SCREENSHOT_DIR"))
        shot.save(QString(folder) + "/onboarding.png");
    ASSERT_TRUE(onboardingButton(window, "Skip"));
    onboardingButton(window, "Skip")->click();
    onboardingButton(window, "I’ve freed them")->click();
    onboardingButton(window, "Open Keyboard Settings")->click();
    onboardingButton(window, "Get Started")->click();
    EXPECT_EQ(skipped, 1);
    EXPECT_EQ(acknowledged, 1);
    EXPECT_EQ(settings, 1);
    EXPECT_EQ(finished, 1);
}
