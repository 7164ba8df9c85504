/*
 * Drives the tray's status menu through a QMenu and checks its rows, its shortcuts and how it
 * suspends the capture hot keys while it is open. StatusMenuFixture hands the menu callbacks that
 * read and bump the fixture's own fields, so a test changes a field, opens the menu and reads the
 * rows back. Suspension shows in the fixture's registered hot keys, and the tests advance its
 * clock by hand to reach the timeouts. makeMenu has to run before open, close, titles or item,
 * which dereference the menu it creates. The test over the recent store wires the same menu to
 * real entries instead.
 */
#include "KivoVeskApp/Shell/VeskStatusMenu.h"

#include "CaptureFeatureFixture.h"
#include "KivoVeskApp/Recent/VeskRecentStore.h"
#include "KivoVeskApp/tests/EditorWindowFixture.h"
#include "KivoVeskApp/tests/RecentTestSupport.h"
#include "Platform/MainThread.h"
#include "Platform/SerialExecutor.h"

#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace kivo;
using kivo::test::CaptureFeatureFixture;

namespace {

// 2026-03-05 14:12 local time, as a recent entry's date (seconds since 2001).
double recentDate(int year, int month, int day, int hour, int minute)
{
    // Built as local time, so the hour a row prints is the hour passed in, whatever the machine's
    // time zone. Subtracting 978307200 moves the zero point from 1970 to the start of 2001 in UTC.
    const QDateTime local(QDate(year, month, day), QTime(hour, minute));
    return static_cast<double>(local.toSecsSinceEpoch() - 978307200);
}

// White covers the middle half in both directions: for 100×62 it starts at (25, 15) and is 50×31.
// Three quarters of the pixels keep the colour, which is what the screenshot test counts.
QImage thumbnailOf(QColor colour, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    QPainter painter(&image);
    painter.fillRect(QRect(size.width() / 4, size.height() / 4, size.width() / 2, size.height() / 2), Qt::white);
    return image;
}

// Gives the entry a fresh id, which is how the reopening test tells which entry came back. Callers
// that pass no mode set sourceApp afterwards, and the row is then labelled with that name.
VeskRecentEntry recentEntry(std::optional<CaptureMode> mode, double date, int width, int height)
{
    VeskRecentEntry entry;
    entry.id = QUuid::createUuid();
    entry.mode = mode;
    entry.date = date;
    entry.pixelWidth = width;
    entry.pixelHeight = height;
    return entry;
}

// The menu's callbacks capture this, so the fixture must stay where it is while the menu lives.
// The menu also holds on to the capture feature; since status belongs to the derived struct, it is
// destroyed before the base that owns the feature.
struct StatusMenuFixture : CaptureFeatureFixture {
    bool recentOn = true;
    std::vector<VeskRecentEntry> entries;
    std::vector<QUuid> reopened;
    int clears = 0, opens = 0, quits = 0, dropWindows = 0;
    std::unique_ptr<VeskStatusMenu> status;

    StatusMenuFixture()
    {
        defaults->setBool("vesk.onboarding.shortcutsAcknowledged", true);
        // The day the tests run on: 2026-03-09 10:00 local.
        clock.setWallNow(std::chrono::system_clock::time_point(
            std::chrono::seconds(QDateTime(QDate(2026, 3, 9), QTime(10, 0)).toSecsSinceEpoch())));
    }
    // The tray host's drawing of our menu is on screen (it never says when it goes).
    bool hostMenuOnScreen = true;
    // The jobs' entries, when a test asks for them.
    bool withJobs = false;
    // Empty means there is nothing to undo: the row then reads "Undo" and is disabled.
    std::optional<QString> undoTitle;
    int undos = 0, jobWindows = 0;
    // Registers the hot keys before building the menu, so a test starts with three of them. The
    // callbacks read the fields at every call, so a change to recentOn, entries or undoTitle takes
    // effect at the next opening without a new menu.
    VeskStatusMenu& makeMenu()
    {
        auto& capture = make();
        capture.refreshHotKeys();
        VeskStatusMenu::Actions actions;
        actions.openImage = [this] { ++opens; };
        actions.recentEnabled = [this] { return recentOn; };
        actions.recentItems = [this] { return entries; };
        actions.openRecent = [this](const VeskRecentEntry& entry) { reopened.push_back(entry.id); };
        actions.clearRecent = [this] { ++clears; };
        actions.openDropWindow = [this] { ++dropWindows; };
        actions.quit = [this] { ++quits; };
        actions.hostMenuShown = [this] { return hostMenuOnScreen; };
        // Read once, here: withJobs must be set before makeMenu. Without these three callbacks the
        // menu has no Undo or Jobs rows, and the layout test counts on that.
        if (withJobs) {
            actions.undoTitle = [this] { return undoTitle; };
            actions.undoLast = [this] { ++undos; };
            actions.openJobs = [this] { ++jobWindows; };
        }
        status = std::make_unique<VeskStatusMenu>(capture, actions, clock);
        return *status;
    }
    // Separators become "---", so one list comparison checks the grouping as well as the order.
    QStringList titles() const
    {
        QStringList list;
        for (QAction* item : status->menu()->actions())
            list << (item->isSeparator() ? QStringLiteral("---") : item->text());
        return list;
    }
    // The first match wins and null means no such row. A prefix spares the tests the tab and date
    // behind a label, but it must be specific: "Capture" alone would give Capture Area.
    QAction* item(const QString& prefix) const
    {
        for (QAction* action : status->menu()->actions())
            if (action->text().startsWith(prefix))
                return action;
        return nullptr;
    }
    // Emits the signal without showing anything, so the menu's isVisible stays false, as it does
    // when a tray host draws the menu itself. Tests that need a menu Qt really shows call popup
    // instead.
    void open() { emit status->menu()->aboutToShow(); }
    void close() { emit status->menu()->aboutToHide(); }
};

}

TEST(VeskStatusMenu, LayoutWithRecentNewestFirstAndCaptureShortcuts)
{
    StatusMenuFixture f;
    // Seven entries, oldest first, are two more than the menu shows. The width of 100 times the
    // day tells the rows apart: 700 is 7 March.
    for (int day = 1; day <= 7; ++day)
        f.entries.push_back(recentEntry(CaptureMode::area, recentDate(2026, 3, day, 9, 0), 100 * day, 50));
    f.makeMenu();
    f.open();
    const QStringList titles = f.titles();
    // Four captures, a separator, the heading, five rows, Clear Recent, a separator, two openers,
    // a separator and Quit make 17. This asserts rather than expects because the lines below index
    // into the list.
    ASSERT_EQ(titles.size(), 17) << titles.join(" | ").toStdString();
    EXPECT_EQ(titles.mid(0, 5), (QStringList { "Capture Area", "Capture Window", "Capture Fullscreen", "Capture Scrolling", "---" }));
    EXPECT_EQ(titles[5], "Recent");
    // The five newest, newest first; days before today carry their date.
    EXPECT_EQ(titles[6], QStringLiteral("Area\t07/03 09:00   700×50"));
    // Rows 6 to 10 hold days 7, 6, 5, 4 and 3, so days 1 and 2 have dropped off.
    EXPECT_EQ(titles[10], QStringLiteral("Area\t03/03 09:00   300×50"));
    EXPECT_EQ(titles.mid(11), (QStringList { "Clear Recent", "---", "Open Image in Kivo Vesk…", "Open Drop Window…", "---", "Quit Kivo Vesk" }));
    // Portable text reads the same on every platform and in every language, which native shortcut
    // text does not.
    EXPECT_EQ(f.item("Capture Area")->shortcut().toString(QKeySequence::PortableText), "Ctrl+Shift+4");
    EXPECT_EQ(f.item("Capture Window")->shortcut().toString(QKeySequence::PortableText), "Ctrl+Shift+5");
    EXPECT_EQ(f.item("Capture Fullscreen")->shortcut().toString(QKeySequence::PortableText), "Ctrl+Shift+3");
    EXPECT_TRUE(f.item("Capture Scrolling")->shortcut().isEmpty());
    EXPECT_EQ(f.item("Open Image")->shortcut().toString(QKeySequence::PortableText), "Ctrl+O");
    EXPECT_EQ(f.item("Quit")->shortcut().toString(QKeySequence::PortableText), "Ctrl+Q");
    f.close();

    // The desktop's screenshot tool holds the same keys: none shown at the next opening.
    f.desktopShortcuts = VeskShortcutState::on;
    // The shortcuts are worked out again at each opening, so the same menu drops them without
    // being rebuilt.
    f.open();
    EXPECT_TRUE(f.item("Capture Area")->shortcut().isEmpty());
    f.close();
}

TEST(VeskStatusMenu, RecentSectionEmptyDisabledAndRowsReopenTheirEntry)
{
    StatusMenuFixture f;
    f.makeMenu();
    f.open();
    // With no entries a disabled placeholder stands under the heading, and there is nothing to
    // clear.
    EXPECT_TRUE(f.titles().contains("No recent images"));
    EXPECT_FALSE(f.item("No recent images")->isEnabled());
    EXPECT_FALSE(f.item("Clear Recent"));
    f.close();

    // The clock stands at 9 March, so this row shows its time alone, 08:05, where the layout
    // test's older rows read "07/03 09:00". Having no mode, it is labelled with the application's
    // name.
    auto today = recentEntry(std::nullopt, recentDate(2026, 3, 9, 8, 5), 1440, 900);
    today.sourceApp = "A Remarkably Long Application Name";
    f.entries = { today };
    f.open();
    // A short prefix, because the place where the label is cut depends on the font. The full name
    // remains in the tool tip.
    QAction* row = f.item("A Rem");
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->text().contains(QStringLiteral("…\t08:05   1440×900"))) << row->text().toStdString();
    EXPECT_TRUE(row->toolTip().startsWith(QStringLiteral("A Remarkably Long Application Name — "))) << row->toolTip().toStdString();
    EXPECT_TRUE(row->toolTip().endsWith(QStringLiteral(" · 1440×900")));
    row->trigger();
    EXPECT_EQ(f.reopened, std::vector<QUuid> { today.id });
    f.item("Clear Recent")->trigger();
    EXPECT_EQ(f.clears, 1);
    f.close();

    f.recentOn = false;
    f.open();
    EXPECT_FALSE(f.titles().contains("Recent"));
    // The section takes its own separator with it: row 4 is the one after the captures and row 5
    // follows directly, with no second separator between.
    EXPECT_EQ(f.titles()[4], "---");
    EXPECT_EQ(f.titles()[5], "Open Image in Kivo Vesk…");
    f.close();
}

TEST(VeskStatusMenu, LabelsAreCutBetweenWholeCharactersToFit)
{
    const QFontMetrics metrics(QApplication::font());
    // A label that fits comes back unchanged, with no ellipsis.
    EXPECT_EQ(VeskStatusMenu::truncatedLabel("Area", metrics), "Area");
    const QString cut = VeskStatusMenu::truncatedLabel(QStringLiteral("Fotografía de la pantalla completa"), metrics);
    EXPECT_TRUE(cut.endsWith(QChar(0x2026)));
    EXPECT_LE(metrics.horizontalAdvance(cut), 104);
    // One more character would not fit.
    const QString longer = QStringLiteral("Fotografía de la pantalla completa").left(cut.size()) + QChar(0x2026);
    // The size of the cut label includes the ellipsis, so left(cut.size()) takes one letter more
    // than the cut kept: a cut of 10 holds 9 letters, and this one holds 10. Together with the
    // check above it pins the longest label that fits in 104.
    EXPECT_GT(metrics.horizontalAdvance(longer), 104);
    // A flag is two code points: never split.
    const QString flags = QString::fromUtf8("🇫🇷🇫🇷🇫🇷🇫🇷🇫🇷🇫🇷🇫🇷🇫🇷🇫🇷🇫🇷🇫🇷🇫🇷🇫🇷");
    const QString cutFlags = VeskStatusMenu::truncatedLabel(flags, metrics, 40);
    // Both code points of a flag need two UTF-16 units, so a flag takes four. Without the ellipsis
    // the length must be a multiple of four, or a flag was split.
    EXPECT_EQ((cutFlags.size() - 1) % 4, 0);
    // When not even the first letter fits, the ellipsis alone is left rather than an empty label.
    EXPECT_EQ(VeskStatusMenu::truncatedLabel(QStringLiteral("WWWW"), metrics, 1), QString(QChar(0x2026)));
}

TEST(VeskStatusMenu, OpenMenuSuspendsTheCaptureKeysUntilItClosesOrTheFailSafe)
{
    StatusMenuFixture f;
    f.makeMenu();
    ASSERT_EQ(f.registered.size(), 3u);
    f.open();
    EXPECT_TRUE(f.status->statusMenuOwnsHotKeys());
    // Opening the menu takes the three hot keys off; the feature holds no registration until they
    // are given back.
    EXPECT_TRUE(f.registered.empty());
    f.close();
    EXPECT_EQ(f.registered.size(), 3u);
    EXPECT_FALSE(f.feature->hotKeysSuspendedForMenu());

    // A tray host that never says the menu closed.
    f.open();
    // The host still reports its menu on screen here, so the fail-safe alone can give the keys
    // back. Stepping to one millisecond before it and then onto it pins the exact moment.
    f.clock.advance(VeskStatusMenu::failSafeDelay - std::chrono::milliseconds(1));
    EXPECT_TRUE(f.registered.empty());
    f.clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(f.registered.size(), 3u);
    EXPECT_FALSE(f.status->statusMenuOwnsHotKeys());
    f.close(); // late: nothing more to do
    EXPECT_EQ(f.registered.size(), 3u);

    // A menu open on screen here keeps them suspended until Qt closes it.
    f.status->menu()->popup(QPoint(10, 10));
    ASSERT_TRUE(f.status->menu()->isVisible());
    // Even three fail-safe periods change nothing while Qt itself shows the menu, as its hide is
    // certain to be reported.
    f.clock.advance(VeskStatusMenu::failSafeDelay * 3);
    EXPECT_TRUE(f.registered.empty());
    f.status->menu()->hide();
    EXPECT_EQ(f.registered.size(), 3u);

    // Another menu with the same items never suspends.
    QMenu launcher;
    // Suspension hangs on the status menu's own aboutToShow, not on the items, so a copy of them
    // in another menu leaves the keys registered.
    f.status->appendStandardItems(&launcher);
    emit launcher.aboutToShow();
    EXPECT_EQ(f.registered.size(), 3u);
}

// A host that draws the menu itself and never says it closed (xfce4-panel):
// the keys come back at the first look that finds no menu on screen, not
// after the fail-safe; a host whose menu never shows gives them back after
// the grace.
TEST(VeskStatusMenu, TheKeysComeBackWhenTheHostsMenuIsNoLongerOnScreen)
{
    StatusMenuFixture f;
    f.makeMenu();
    f.open();
    // Well past the grace, but the host still reports its menu on screen, so the keys stay off.
    f.clock.advance(VeskStatusMenu::hostMenuGrace * 4);
    EXPECT_TRUE(f.registered.empty());
    f.hostMenuOnScreen = false;
    // One poll is enough once the menu has been seen and is gone; the grace does not start over.
    f.clock.advance(VeskStatusMenu::hostMenuPollInterval);
    EXPECT_EQ(f.registered.size(), 3u);
    EXPECT_FALSE(f.status->statusMenuOwnsHotKeys());

    // hostMenuOnScreen is still false, so this is the host whose menu never appears. One poll
    // short of the grace the keys are still off, and the next poll returns them.
    f.open();
    f.clock.advance(VeskStatusMenu::hostMenuGrace - VeskStatusMenu::hostMenuPollInterval);
    EXPECT_TRUE(f.registered.empty());
    f.clock.advance(VeskStatusMenu::hostMenuPollInterval);
    EXPECT_EQ(f.registered.size(), 3u);
}

TEST(VeskStatusMenu, ChoosingACaptureRegistersTheKeysAgainBeforeItStarts)
{
    StatusMenuFixture f;
    f.makeMenu();
    f.open();
    f.displaysAnswerAtOnce = false;
    // No aboutToHide has been emitted at this point, so the keys must come back through the choice
    // itself and not through the closing.
    f.item("Capture Window")->trigger();
    EXPECT_FALSE(f.status->statusMenuOwnsHotKeys());
    EXPECT_EQ(f.registered.size(), 3u);
    EXPECT_TRUE(f.feature->hasCaptureTask());
    EXPECT_EQ(f.displayCaptures, 1);
    f.item("Open Image")->trigger();
    f.item("Open Drop Window")->trigger();
    f.item("Quit")->trigger();
    EXPECT_EQ(f.opens + f.dropWindows + f.quits, 3);
}

// The tray menu as it opens, with Recent thumbnails.
TEST(VeskStatusMenu, ScreenshotWithRecentThumbnails)
{
    StatusMenuFixture f;
    auto area = recentEntry(CaptureMode::area, recentDate(2026, 3, 9, 9, 41), 1440, 900);
    area.thumbnail = thumbnailOf(QColor(47, 111, 222), QSize(100, 62));
    auto window = recentEntry(CaptureMode::window, recentDate(2026, 3, 9, 8, 12), 820, 640);
    window.thumbnail = thumbnailOf(QColor(230, 120, 60), QSize(100, 78));
    auto copied = recentEntry(std::nullopt, recentDate(2026, 3, 5, 14, 12), 512, 512);
    copied.sourceApp = "Firefox";
    copied.thumbnail = thumbnailOf(QColor(60, 160, 90), QSize(100, 100));
    // Oldest first, as in the layout test; the menu turns the order round.
    f.entries = { copied, window, area };
    f.makeMenu();
    QMenu* menu = f.status->menu();
    // Really shown, not just signalled, because the picture and the row positions are taken from
    // the menu on screen.
    menu->popup(QPoint(0, 0));
    ASSERT_TRUE(menu->isVisible());
    const QImage shot = menu->grab().toImage();
    // The picture is written only when the variable is set; the checks below run either way.
    if (const char* folder = std::getenv("KIVO_SCREENSHOT_DIR"))
        shot.save(QString(folder) + "/status-menu.png");
    // Each recent row carries its own thumbnail, drawn in its row.
    auto pixelsOf = [&](const QString& prefix, QColor colour) {
        // Counts exact colour matches inside the row. The row's rectangle is in menu coordinates,
        // which match the grabbed pixels one to one at a device pixel ratio of 1.
        const QRect row = menu->actionGeometry(f.item(prefix));
        int count = 0;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left(); x <= row.right(); ++x)
                count += shot.pixelColor(x, y) == colour;
        return count;
    };
    EXPECT_GT(pixelsOf("Area", QColor(47, 111, 222)), 100);
    EXPECT_GT(pixelsOf("Window", QColor(230, 120, 60)), 100);
    // None of the area entry's blue may appear in the window row, which shows that the thumbnails
    // are not swapped or shared.
    EXPECT_EQ(pixelsOf("Window", QColor(47, 111, 222)), 0);
    EXPECT_GT(pixelsOf("Firefox", QColor(60, 160, 90)), 100);
    EXPECT_GE(menu->actionGeometry(f.item("Area")).height(), VeskStatusMenu::thumbnailSize);
    menu->hide();
}

TEST(VeskStatusMenu, AGlobalShortcutClosesTheOpenMenuAndScrollingWaitsForTheRecording)
{
    StatusMenuFixture f;
    f.makeMenu();
    // The launcher's copy of the menu keeps the keys: one pressed while it is up closes it.
    QMenu launcher;
    f.status->appendStandardItems(&launcher);
    launcher.popup(QPoint(10, 10));
    ASSERT_TRUE(launcher.isVisible());
    // Runs the hot key's action directly in place of a key press. It must close the launcher's
    // menu and still go on to start the capture.
    f.hotKeyActions.at(10)(); // Ctrl+Shift+4
    EXPECT_FALSE(launcher.isVisible());
    EXPECT_TRUE(f.feature->hasCaptureTask());

    f.recordingBusy = true;
    // The recording state is read when the menu opens, which is why the test closes and opens it
    // again after changing the flag.
    f.open();
    EXPECT_FALSE(f.item("Capture Scrolling")->isEnabled());
    EXPECT_TRUE(f.item("Capture Area")->isEnabled());
    f.close();
    f.recordingBusy = false;
    f.open();
    EXPECT_TRUE(f.item("Capture Scrolling")->isEnabled());
    f.close();
    // The capture feature outlives the menu, so a hook left behind would call into a destroyed
    // object at the next hot key.
    f.status.reset();
    EXPECT_FALSE(f.feature->beforeHotKeyCapture) << "the hook outlived the menu";
}

TEST(VeskStatusMenu, ATrayThatOwnsItsMenuTakesTheStatusMenuWithIt)
{
    StatusMenuFixture f;
    auto& capture = f.make();
    capture.refreshHotKeys();
    // makeTrayMenu returns the QMenu and parents the VeskStatusMenu to it, the reverse of
    // makeMenu, where the status object holds the menu. The empty actions show that it can be
    // built and opened without callbacks.
    QMenu* menu = VeskStatusMenu::makeTrayMenu(capture, {}, f.clock);
    // QPointer turns null when its object is destroyed, so the test can see that deleting the menu
    // took the status menu along.
    QPointer<VeskStatusMenu> status = menu->findChild<VeskStatusMenu*>();
    ASSERT_TRUE(status);
    emit menu->aboutToShow();
    EXPECT_TRUE(f.registered.empty());
    // No aboutToHide is emitted before the deletion, so the destruction itself has to register the
    // keys again.
    delete menu; // as the tray does when it goes, the menu still open
    EXPECT_FALSE(status);
    EXPECT_EQ(f.registered.size(), 3u) << "the keys stayed suspended after the menu went";
    EXPECT_FALSE(capture.beforeHotKeyCapture);
}

namespace veskStatusMenuTestLocal {
class StatusMenuOverTheRecentStore : public kivo::test::EditorWindowTest { };
}
using namespace veskStatusMenuTestLocal;

TEST_F(StatusMenuOverTheRecentStore, RowsComeFromTheStoreAndClearRecentEmptiesIt)
{
    // The store runs on the editor fixture's clock and defaults, while the menu below runs on the
    // clock of its own capture fixture.
    VeskRecentStore store(folder.path() / "Recent", *defaults, nullptr, [] { return std::optional<std::string>(); }, clock);
    for (double date : { 100.0, 200.0 }) {
        VeskRecentRecord record = kivo::test::makeRecord(date, std::string("window"), 60, 40);
        store.insert(record);
        store.enqueueWrite(record, kivo::test::documentOf(60, 40), std::nullopt);
    }
    CaptureFeatureFixture capture;
    capture.make();
    VeskStatusMenu::Actions actions;
    // Must come before the menu is built, since the actions are handed over in its constructor.
    VeskStatusMenu::useRecentStore(actions, store, *coordinator);
    VeskStatusMenu status(*capture.feature, actions, capture.clock);
    emit status.menu()->aboutToShow();
    int rows = 0;
    for (QAction* item : status.menu()->actions())
        rows += item->text().startsWith(QStringLiteral("Window\t"));
    EXPECT_EQ(rows, 2);
    // actions() returns its list by value, so the loop walks a copy even if triggering the row
    // changes the menu.
    for (QAction* item : status.menu()->actions())
        if (item->text() == QStringLiteral("Clear Recent"))
            item->trigger();
    emit status.menu()->aboutToHide();
    // The entries are gone from the store at once, before any disk work has been waited for.
    EXPECT_TRUE(store.entries().empty());
    emit status.menu()->aboutToShow();
    bool none = false;
    for (QAction* item : status.menu()->actions())
        none = none || item->text() == QStringLiteral("No recent images");
    EXPECT_TRUE(none);
    emit status.menu()->aboutToHide();
    // Disk work and main thread work can queue each other, so both are drained in turn for several
    // rounds before the store goes out of scope.
    for (int round = 0; round < 6; ++round) {
        store.diskExecutor().waitUntilIdle();
        MainThread::drainForTesting();
    }
}

TEST(VeskStatusMenu, TheUndoEntryNamesTheNewestUndoableJobEachTimeTheMenuOpens)
{
    StatusMenuFixture f;
    f.recentOn = false;
    f.withJobs = true;
    f.makeMenu();
    f.open();
    const QStringList titles = f.titles();
    const auto drop = titles.indexOf("Open Drop Window…");
    ASSERT_GE(drop, 0) << titles.join(" | ").toStdString();
    EXPECT_EQ(titles.mid(drop + 1, 2), (QStringList { "Undo", "Jobs…" })) << "after the drop window, before Settings";
    // The same action is checked after later openings, so the menu has to update this row in
    // place; replacing it would leave the pointer stale.
    QAction* undo = f.item("Undo");
    ASSERT_NE(undo, nullptr);
    EXPECT_FALSE(undo->isEnabled()) << "nothing to undo yet";
    f.close();

    f.undoTitle = QStringLiteral("Undo Move");
    f.open();
    EXPECT_EQ(undo->text(), "Undo Move");
    EXPECT_TRUE(undo->isEnabled());
    undo->trigger();
    f.item("Jobs…")->trigger();
    EXPECT_EQ(f.undos, 1);
    EXPECT_EQ(f.jobWindows, 1);
    f.close();

    // Undoing does not clear the title by itself here; the test plays the job list's part and
    // reports that nothing is left.
    f.undoTitle.reset();
    f.open();
    EXPECT_EQ(undo->text(), "Undo");
    EXPECT_FALSE(undo->isEnabled()) << "the undone job offers no second undo";
}
