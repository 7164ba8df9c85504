/*
 * Checks the notice shown when a wanted shortcut is already in use: its wording, the buttons it
 * offers, where it appears and how large its text is. A notice is built with two callbacks, one
 * that opens the desktop's keyboard settings and one that changes the app's own shortcut. Showing
 * it for a key sets the text and buttons, and a click runs the matching callback and hides the
 * notice. One notice can be shown again for another key, which replaces what it said before.
 */
#include "KivoInteraction/HotKeyKeys.h"
#include "KivoVeskApp/CaptureFlow/VeskCollisionNotice.h"

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

using namespace kivo;

TEST(VeskCollisionNotice, NamesTheKeyOpensTheRightSettingsAndHides)
{
    int settings = 0, changes = 0;
    VeskCollisionNotice notice({ [&] { ++settings; }, [&](auto) { ++changes; } });
    // The key is a code with a modifier mask; this pair must read Ctrl+Shift+4. Code 23 with the
    // same mask reads Ctrl+Shift+5 further down.
    notice.showFor(HotKey { 21, 768 });
    EXPECT_EQ(notice.bodyText(),
        QStringLiteral("Its Ctrl+Shift+4 shortcut is still on. Turn off the desktop’s screenshot shortcut to use it for Kivo."));
    const QImage shot = notice.grab().toImage();
    if (const char* folder = std::getenv("KIVO_SCREENSHOT_DIR"))
        shot.save(QString(folder) + "/collision-notice.png");
    EXPECT_EQ(shot.width(), 520);
    QPushButton* primary = nullptr;
    // The button is looked up by its label, so a changed label fails the assertion below before
    // anything is clicked.
    for (auto* button : notice.findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Turn Off in Settings"))
            primary = button;
    ASSERT_TRUE(primary);
    primary->click();
    EXPECT_EQ(settings, 1);
    EXPECT_FALSE(notice.isVisible());
    // Without a key the text speaks of the screenshot shortcuts in general. This also shows the
    // notice again after the click hid it.
    notice.showFor(std::nullopt);
    EXPECT_EQ(notice.bodyText(), QStringLiteral("The desktop’s screenshot shortcuts are still on. Turn them off to use them for Kivo."));
    // Escape closes the notice without choosing anything, so the change callback stays at zero.
    QTest::keyClick(&notice, Qt::Key_Escape);
    EXPECT_FALSE(notice.isVisible());
    EXPECT_EQ(changes, 0);
}

TEST(VeskCollisionNotice, KeyboardSettingsOnlyWhereThePanelExists)
{
    // These stand in for the check whether a program is present, so the result does not depend on
    // what is installed on the test machine.
    auto all = [](const std::string&) { return true; };
    auto none = [](const std::string&) { return false; };
    // The desktop name may be a colon-separated list; GNOME is recognised as one entry of it.
    EXPECT_EQ(keyboardSettingsCommand("ubuntu:GNOME", all), (std::vector<std::string> { "gnome-control-center", "keyboard" }));
    EXPECT_EQ(keyboardSettingsCommand("KDE", all), (std::vector<std::string> { "systemsettings", "kcm_keys" }));
    // A command needs both a known desktop and its settings program: here the program is absent,
    // and in the next line the desktop is not one of those handled.
    EXPECT_FALSE(keyboardSettingsCommand("GNOME", none).has_value());
    EXPECT_FALSE(keyboardSettingsCommand("XFCE", all).has_value());
}

TEST(VeskCollisionNotice, AKeyHeldByAnotherClientNamesTheKeyAndItsHolder)
{
    VeskCollisionNotice notice({ [] { }, [](auto) { } });
    // The flag says whether the desktop's own screenshot tool holds the key. It changes the
    // wording, and for any other program the desktop's settings are not offered because they would
    // not free the key.
    notice.showHeld(HotKey { 23, 768 }, false);
    EXPECT_EQ(notice.titleText(), QStringLiteral("Another program holds a Kivo Vesk shortcut"));
    EXPECT_EQ(notice.bodyText(),
        QStringLiteral("Its Ctrl+Shift+5 shortcut is taken by another program. Free it there, or change Kivo’s shortcut."));
    EXPECT_FALSE(notice.offersKeyboardSettings());
    notice.showHeld(HotKey { kivo::HotKeyKeys::printKeyCode, 0 }, true);
    EXPECT_EQ(notice.bodyText(), QStringLiteral("Its Print shortcut is taken by the desktop’s screenshot tool. Turn it off "
                                                "there, or change Kivo’s shortcut."));
    EXPECT_TRUE(notice.offersKeyboardSettings());
    notice.showFor(HotKey { 21, 768 });
    EXPECT_TRUE(notice.offersKeyboardSettings());
}

// Outside a desktop whose keyboard settings can be opened, the notice does not
// offer a button that would do nothing; "Change Kivo Shortcut" is always there.
TEST(VeskCollisionNotice, OffersOnlyTheWaysOutThatWorkHere)
{
    std::vector<std::optional<HotKey>> changes;
    // The settings callback is left empty, which withdraws that button even when the desktop's
    // tool is the holder.
    VeskCollisionNotice notice({ {}, [&](std::optional<HotKey> key) { changes.push_back(key); } });
    notice.showFor(HotKey { 21, 768 });
    EXPECT_FALSE(notice.offersKeyboardSettings());
    // Shown for a second key on purpose: the click below must pass on Print, the latest key, and
    // not the one from the first showing.
    notice.showHeld(HotKey { kivo::HotKeyKeys::printKeyCode, 0 }, true);
    EXPECT_FALSE(notice.offersKeyboardSettings());
    QPushButton* change = nullptr;
    for (auto* button : notice.findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Change Kivo Shortcut"))
            change = button;
    ASSERT_TRUE(change);
    change->click();
    // The settings open at the row of the key the notice named.
    EXPECT_EQ(changes, (std::vector<std::optional<HotKey>> { HotKey { kivo::HotKeyKeys::printKeyCode, 0 } }));
    EXPECT_FALSE(notice.isVisible());
}

TEST(VeskCollisionNotice, ShowsAtTheTopRightOfTheScreenUnderThePointer)
{
    VeskCollisionNotice notice({ [] { }, [](auto) { } });
    notice.showFor(std::nullopt);
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    // screenAt gives null when the pointer is on no screen; the primary screen is expected then.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect area = screen->availableGeometry();
    // QRect::right() is left + width - 1 for both rectangles, so the difference is the true margin
    // of 16.
    EXPECT_EQ(notice.geometry().right(), area.right() - 16);
    EXPECT_EQ(notice.geometry().top(), area.top() + 16);
}

// The notice's texts are sized in pixels, as the bars' are: a 13 is 13 pixels
// tall at scale 1, not 13 of Qt's points (17 pixels at 96 dpi).
TEST(VeskCollisionNotice, TextsAreSizedInPixels)
{
    VeskCollisionNotice notice({ [] { }, [](auto) { } });
    notice.showFor(HotKey { 21, 768 });
    std::map<QString, int> sizes;
    // pixelSize() is -1 for a font set in points, so such a label fails the comparison. A text
    // that no label carries reads as 0 from the map and fails as well.
    for (auto* label : notice.findChildren<QLabel*>())
        sizes[label->text()] = label->font().pixelSize();
    EXPECT_EQ(sizes[notice.titleText()], 13);
    EXPECT_EQ(sizes[notice.bodyText()], 12);
    notice.hide();
}
