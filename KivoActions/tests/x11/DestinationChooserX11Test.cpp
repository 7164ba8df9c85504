/*
 * Works the destination chooser with real clicks and keys and checks what it answers. ChooserDesk
 * lays out folders on disk and a store that knows them; the helpers find the window and its rows
 * by name and return null until they are there, which lets chooserWaitFor poll them. The first
 * test opens the chooser directly and collects its answers. The second has a move running on
 * another thread ask for the folder, while the main thread serves the window. In both, a row is
 * clicked only after the list has settled, and the window gets the focus before keys are sent.
 */
#include "KivoActions/Transfer/DestinationChooser.h"
#include "KivoActions/Transfer/DestinationChooserModel.h"
#include "KivoActions/Transfer/TransferToActions.h"

#include "KivoCore/Destinations/DestinationStore.h"
#include "Platform/Defaults.h"

#include "ActionsDesktop.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using namespace kivo;

namespace {

namespace fs = std::filesystem;
using test::chooserWaitFor;
using test::chooserXdotool;
using test::chooserFocus;


// Hidden windows do not count, so null means "not shown yet" as well as "closed again"; the tests
// wait for both.
QWidget* chooserWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == "DestinationChooserWindow" && widget->isVisible())
            return widget;
    }
    return nullptr;
}

// Rows are told apart by their accessible name, not their button text. Null if no visible row has
// that name.
QPushButton* chooserRow(QWidget* window, const QString& name)
{
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->accessibleName() == name && button->isVisible())
            return button;
    }
    return nullptr;
}

// The chooser is on screen where the window manager put it, and its list is
// final: the row shows its folder's place, which comes with the last reload.
QPushButton* chooserSettledRow(QWidget* window, const QString& name)
{
    QPushButton* row = chooserRow(window, name);
    if (!row || !window->isActiveWindow())
        return nullptr;
    for (QLabel* label : row->findChildren<QLabel*>()) {
        // Matches the "home" folder that ChooserDesk puts its destinations in, so a row for a
        // folder elsewhere would never count as settled.
        if (label->text().endsWith("/home"))
            return row;
    }
    return nullptr;
}


// Clicks the named row once the list is final, as a user does, and waits
// for the row to show its check mark.
bool chooserClickRow(QWidget* window, const QString& name)
{
    QPushButton* row = nullptr;
    // The lambda also stores the row it found, so `row` is set once the wait succeeds.
    if (!chooserWaitFor([&] { return (row = chooserSettledRow(window, name)) != nullptr; }))
        return false;
    const QPoint target = row->mapToGlobal(QPoint(row->width() / 3, row->height() / 2));
    if (!chooserXdotool({ "mousemove", QString::number(target.x()), QString::number(target.y()), "click", "1" }))
        return false;
    // The row is looked up afresh in each round, so the wait does not depend on the button found
    // before the click still being the one shown.
    return chooserWaitFor([&] {
        QPushButton* selected = chooserRow(window, name);
        return selected && selected->findChild<QLabel*>("selectedIcon");
    });
}


// The members build on each other in this order: the store needs the preferences, and those need
// the in-memory defaults. The temporary folder comes first and so is destroyed last, after the
// store that points into it.
struct ChooserDesk {
    test::TemporaryFolder root;
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    KivoPreferences preferences { defaults };
    std::shared_ptr<DestinationStore> store = DestinationStore::shared(preferences);
    QUuid downloads = QUuid::createUuid();
    // One entry for each answer the chooser gave, in order. An entry without a lease means that
    // the user cancelled.
    std::vector<std::optional<DestinationLease>> answers;

    ChooserDesk()
    {
        for (const char* name : { "Projects", "Photos of the long summer trip to the mountains and the lakes", "Downloads", "Archive" })
            fs::create_directories(root / "home" / name);
        std::string home = (root / "home").string();
        // Downloads starts with a last use of 2000.0, the value the move test later expects to be
        // exceeded. The very long name tests the layout of the rows.
        store->restorePaths({
            { QUuid::createUuid(), "Projects", home + "/Projects", true, 0, std::nullopt },
            { QUuid::createUuid(), "Photos of the long summer trip to the mountains and the lakes",
                home + "/Photos of the long summer trip to the mountains and the lakes", true, 1, std::nullopt },
            { downloads, "Downloads", home + "/Downloads", false, std::nullopt, 2000.0 },
            { QUuid::createUuid(), "Archive", home + "/Archive", false, std::nullopt, 1000.0 },
        }, true);
        // Removed only after the store has its record, so the chooser lists a destination whose
        // folder is gone and has to show the reason.
        fs::remove(root / "home/Archive");
    }
    // Returns while the window is still open; the answer arrives later through the event loop, so
    // callers wait on `answers`. The callback holds `this`, so the desk must outlive the chooser.
    void open()
    {
        DestinationChooser::choose(store, false, [](const DestinationLease&) {},
            [this](std::optional<DestinationLease> lease) { answers.push_back(std::move(lease)); });
    }
};

}

TEST(DestinationChooserOnX11, AClickSelectsARowReturnAnswersItAndEscapeAnswersNothing)
{
    SKIP_OR_FAIL_WITHOUT_PEER(QGuiApplication::platformName() == QLatin1String("xcb") && test::programIsAvailable("xdotool"),
        "an X display with a window manager (scripts/test-session) and xdotool");
    ChooserDesk desk;
    desk.open();
    QWidget* window = nullptr;
    // The window can appear before its rows do, so the wait asks for both.
    ASSERT_TRUE(chooserWaitFor([&] { window = chooserWindow(); return window && chooserRow(window, "Downloads"); }));
    EXPECT_EQ(window->windowTitle(), "Copy To");
    EXPECT_EQ(window->size(), QSize(460, 390));
    QPushButton* confirm = nullptr;
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->text() == "Copy Here")
            confirm = button;
    ASSERT_TRUE(confirm);
    // Nothing is selected yet, so there is nothing to confirm. After the click below, the same
    // button must be enabled.
    EXPECT_FALSE(confirm->isEnabled());

    ASSERT_TRUE(chooserClickRow(window, "Downloads")) << "the clicked row never showed its check mark";
    EXPECT_TRUE(confirm->isEnabled());

    // What the user sees: the window's own pixels on the screen, every row
    // inside the window, the unreachable folder saying why.
    QTest::qWait(200);
    // Twelve more points on each side, so that the picture also shows what surrounds the window.
    const QRect frame = window->frameGeometry().adjusted(-12, -12, 12, 12);
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
    const QImage own = window->grab().toImage();
    // The same spot in the two images: (230, 30) in the window, and its place relative to the
    // grabbed area's corner. For a window at (100, 100) without a frame, the area starts at (88,
    // 88) and the spot is (242, 42).
    const QPoint inside = window->mapToGlobal(QPoint(230, 30)) - frame.topLeft();
    EXPECT_EQ(screen.pixelColor(inside).rgb(), own.pixelColor(230, 30).rgb());
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        // Buttons sit inside other widgets, so their place is mapped to the window before it is
        // compared.
        const QRect placed(button->mapTo(window, QPoint(0, 0)), button->size());
        EXPECT_TRUE(window->rect().contains(placed.topLeft())) << button->text().toStdString() << button->accessibleName().toStdString();
    }
    bool reasonShown = false;
    for (QLabel* label : window->findChildren<QLabel*>())
        reasonShown = reasonShown || label->text() == "No such file or directory";
    EXPECT_TRUE(reasonShown);
    if (const QByteArray folder = qgetenv("KIVO_ACTIONS_SCREENSHOT_DIR"); !folder.isEmpty())
        screen.save(QDir(QString::fromLocal8Bit(folder)).filePath("destination-chooser.png"));

    // This click goes near the headline, not on a row, so Downloads stays the selection that
    // Return confirms.
    ASSERT_TRUE(chooserFocus(window));
    ASSERT_TRUE(chooserXdotool({ "key", "Return" }));
    ASSERT_TRUE(chooserWaitFor([&] { return !desk.answers.empty(); }));
    ASSERT_TRUE(desk.answers.front().has_value());
    EXPECT_EQ(desk.answers.front()->id, desk.downloads);
    EXPECT_EQ(fs::path(desk.answers.front()->url.toLocalFile().toStdString()), desk.root / "home/Downloads");
    EXPECT_TRUE(chooserWaitFor([] { return chooserWindow() == nullptr; }));

    // The same desk is used again, so the first answer stays at the front and the new one is added
    // at the back.
    desk.open();
    ASSERT_TRUE(chooserWaitFor([&] { window = chooserWindow(); return window && chooserRow(window, "Downloads"); }));
    ASSERT_TRUE(chooserFocus(window));
    ASSERT_TRUE(chooserXdotool({ "key", "Escape" }));
    ASSERT_TRUE(chooserWaitFor([&] { return desk.answers.size() == 2; }));
    EXPECT_FALSE(desk.answers.back().has_value());
    EXPECT_TRUE(chooserWaitFor([] { return chooserWindow() == nullptr; }));
}

TEST(DestinationChooserOnX11, AMoveRunningInAJobAsksTheChooserAndMovesIntoTheFolderPicked)
{
    SKIP_OR_FAIL_WITHOUT_PEER(QGuiApplication::platformName() == QLatin1String("xcb") && test::programIsAvailable("xdotool"),
        "an X display with a window manager (scripts/test-session) and xdotool");
    ChooserDesk desk;
    fs::create_directories(desk.root / "work");
    {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the move starts.
        std::ofstream(desk.root / "work/report.txt") << "quarterly";
    }
    MoveToAction action(desk.store);
    std::optional<JobResult> result;
    // The move waits for the user's choice, so it cannot run on this thread, which has to keep
    // handling events for the chooser to appear and react.
    std::thread job([&] {
        result = action.perform({ { FileItem(QUrl::fromLocalFile(QString::fromStdString((desk.root / "work/report.txt").string()))) } }, {});
    });
    QWidget* window = nullptr;
    ASSERT_TRUE(chooserWaitFor([&] { window = chooserWindow(); return window && chooserRow(window, "Downloads"); }));
    EXPECT_EQ(window->windowTitle(), "Move To");
    ASSERT_TRUE(chooserClickRow(window, "Downloads"));
    ASSERT_TRUE(chooserFocus(window));
    ASSERT_TRUE(chooserXdotool({ "key", "Return" }));
    ASSERT_TRUE(chooserWaitFor([&] { return result.has_value(); }));
    // The job's thread has ended before the fields of its result are read.
    job.join();
    EXPECT_EQ(result->message, "Moved");
    EXPECT_FALSE(fs::exists(desk.root / "work/report.txt"));
    std::ifstream moved(desk.root / "home/Downloads/report.txt");
    std::string text;
    // Reads up to the first blank, which is enough for a text of one word.
    moved >> text;
    EXPECT_EQ(text, "quarterly");
    ASSERT_EQ(result->effects.size(), 1u);
    EXPECT_EQ(result->effects.front().sourceDeletion, LocalEffect::SourceDeletion::deleted);
    // The record began at 2000.0, so a larger value shows that this move updated it. A record
    // without any use counts as 0 and fails.
    for (const DestinationRecord& record : desk.store->records()) {
        if (record.id == desk.downloads)
            EXPECT_GT(record.lastSuccessfulUse.value_or(0), 2000.0) << "the folder's use is recorded";
    }
}
