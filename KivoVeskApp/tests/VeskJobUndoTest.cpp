// Undo of finished jobs from the job list: a real move or rename job run by
// the host on real files, taken back with the row's Undo control; and an
// undo refused because the file changed since, which shows the reason and
// changes nothing.

#include "KivoCore/Jobs/FolderAccessStore.h"
#include "KivoActions/Rename/RenameAction.h"
#include "KivoActions/Transfer/TransferToActions.h"
#include "KivoCore/KivoPreferences.h"
#include "KivoInteraction/Jobs/JobCenterListView.h"
#include "KivoVeskApp/Operations/VeskJobUndo.h"
#include "KivoVeskApp/Operations/VeskJobsWindow.h"
#include "KivoVeskApp/Operations/VeskOperationHost.h"
#include "Platform/Defaults.h"
#include "PlissaCore/PlissaChrome.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/FileContents.h"
#include "testsupport/TemporaryFolder.h"

#include <QtGui/QAccessible>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <future>

using namespace kivo;

namespace veskJobUndoTestLocal {

namespace fs = std::filesystem;

// Tests keep plain paths while the host, its operations and the undo hooks deal in QUrl, so paths
// cross over here; the string is read as UTF-8, which the German, Hebrew and Arabic names below
// depend on.
QUrl jobUndoUrl(const fs::path& path)
{
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

// Opening truncates, so a second call on the same path replaces the content, which is how tests
// edit a file behind the undo's back. The temporary stream closes at the end of the statement, so
// the bytes have been handed to the system before the next step runs. Binary mode keeps zero bytes
// and line ends as given.
void jobUndoWrite(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Fixture that runs a whole host on real files in a temporary folder. A test writes files, calls
// runJob to get a finished job's record, and then clickUndo to take it back through the list view,
// so the path from click to file is covered and not just the undo itself.
class JobUndoThroughHost : public ::testing::Test {
protected:
    // The order matters: folders and stores first, then the operations that use them, then the
    // hooks, and the host last, because it takes its options by move and nothing set on them
    // afterwards would reach it.
    void SetUp() override
    {
        fs::create_directories(folder.path() / "dest");
        fs::create_directories(folder.path() / "fallback");
        preferences = std::make_unique<KivoPreferences>(Defaults::inMemory());
        grants = std::make_shared<FolderAccessStore>(Defaults::inMemory(), "grantedFolderBookmarks");
        // The move's callback holds its own copy of this path, since it runs after SetUp has
        // returned and its locals are gone.
        const fs::path destination = folder.path() / "dest";
        RenameOptions suffixed;
        // The suffix lands before the extension: c.txt becomes c-final.txt.
        suffixed.suffix = "-final";
        // The callbacks stand in for the user's folder choices, so no dialog opens: the move is
        // answered at once with dest, and the rename gets back the same parent folder it asks
        // about.
        std::vector<OperationRegistry::Operation> operations {
            std::make_shared<MoveToAction>([destination]() -> std::optional<QUrl> { return jobUndoUrl(destination); }, nullptr),
            std::make_shared<RenameAction>(suffixed, [this] { return grants->grantedFolders(); },
                [](const QUrl& parent) { return std::optional<QUrl>(parent); }, grants),
        };
        VeskOperationHost::Options options;
        // A borrowed pointer: the fixture keeps the preferences, which are declared before the
        // host and therefore outlive it.
        options.preferences = preferences.get();
        options.registry = std::make_shared<OperationRegistry>(std::move(operations));
        options.wheelSystem = [] { return std::optional<WheelController::System>(); };
        options.fallbackFolder = jobUndoUrl(folder.path() / "fallback");
        // Starting from the standard hooks keeps the undo's other file steps real. Only the trash
        // step is replaced, by a plain delete, so a test run puts nothing into the user's Trash.
        UndoHooks hooks = UndoHooks::standard();
        hooks.trash = [](const QUrl& url) { fs::remove_all(url.toLocalFile().toStdString()); };
        // Called after the default trash hook is set, so a derived fixture's hook wins, and before
        // the hooks are copied into the options, since a later change would stay in this local.
        adjustHooks(hooks);
        options.undoHooks = hooks;
        host = std::make_unique<VeskOperationHost>(std::move(options));
        // The program's jobs window, as the tray's "Jobs…" opens it.
        view = &host->showJobs().list();
    }

    // A derived fixture overrides this to make the undo meet other conditions. It is reached
    // through SetUp and not the constructor, where the override would not yet be in effect.
    virtual void adjustHooks(UndoHooks&) { }

    // Runs the operation on the files and waits until the job offers its undo.
    JobCenter::RecordPointer runJob(const std::string& id, const std::vector<fs::path>& files)
    {
        std::vector<FileItem> items;
        for (const fs::path& file : files)
            items.emplace_back(jobUndoUrl(file));
        // The record is read from the end of the list straight after submitting. This holds
        // because new jobs are appended last and a test submits one at a time.
        auto job = host->submit(host->registry().operation(id), items);
        JobCenter::RecordPointer record = host->jobs().jobs().back();
        // The wait keeps the event loop turning, so work the host posts to this thread can arrive
        // while the job runs elsewhere; 30 seconds is the limit, not the usual time.
        EXPECT_TRUE(test::waitWithEvents([&] { return record->offersUndo(); }, 30000));
        // An offered undo alone does not show that the whole job went through, so the list of
        // failed files must be empty too.
        EXPECT_TRUE(job->result()->jobResult.failures.empty());
        return record;
    }

    // More finished jobs than the jobs window holds at once.
    void runRenames(int count)
    {
        // Each rename ends before the next is submitted, so rows stand in the order of i. The
        // numbered names keep results apart: job-0.txt becomes job-0-final.txt, job-1.txt becomes
        // job-1-final.txt.
        for (int i = 0; i < count; ++i) {
            const fs::path file = folder.path() / ("job-" + std::to_string(i) + ".txt");
            jobUndoWrite(file, "row " + std::to_string(i));
            runJob("action.rename", { file });
        }
    }

    // The user clicks the row's Undo control; waits for the outcome on the row.
    void clickUndo(const JobCenter::RecordPointer& record)
    {
        const auto& jobs = host->jobs().jobs();
        // A job's position in the list is its row number in the view. It is looked up at each
        // click by record identity, so the caller need not know how many jobs came before; the
        // record must be in the list.
        const int row = int(std::find(jobs.begin(), jobs.end(), record) - jobs.begin());
        // The click goes to the middle of the rectangle the view itself reports, so a control
        // drawn in one place and hit in another would leave the wait below without an outcome.
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, view->undoControl(row).center());
        // The row may first carry a note that the undo is under way, so a note alone is not the
        // end; undone and refused both count as an outcome. A failed assertion here leaves this
        // helper only, and the test goes on to its own checks.
        ASSERT_TRUE(test::waitWithEvents([&] {
            return record->undoNote() && record->undoNote()->state != JobRecord::UndoNote::State::undoing;
        }, 30000));
    }

    // Members are destroyed in reverse order: the host goes first, then the stores it uses, and
    // the folder last, so files are still there while the host shuts down.
    test::TemporaryFolder folder;
    std::unique_ptr<KivoPreferences> preferences;
    std::shared_ptr<FolderAccessStore> grants;
    std::unique_ptr<VeskOperationHost> host;
    // Borrowed from the host's jobs window, so it is valid only as long as the host is.
    JobCenterListView* view = nullptr;
};

}
using namespace veskJobUndoTestLocal;

namespace veskJobUndoTestLocal {

// The destination stands on another volume (as the undo sees it), and its
// Trash refuses: the copy left behind after the original is back cannot go.
class JobUndoAcrossVolumesThroughHost : public JobUndoThroughHost {
protected:
    void adjustHooks(UndoHooks& hooks) override
    {
        // Answers the same number for whichever folder is asked about. The files really lie in one
        // temporary folder, so the case needs no second disk.
        hooks.parentVolumeNumber = [](const QUrl&) { return std::uint64_t(0xfeed); };
        // Replaces the deleting hook the base fixture set. The error code is what the row's words
        // about permission answer to; neither the path nor the exception's own sentence appears in
        // the text expected below.
        hooks.trash = [](const QUrl& url) {
            throw fs::filesystem_error("The item could not be moved to the Trash.", url.toLocalFile().toStdString(),
                std::make_error_code(std::errc::permission_denied));
        };
    }
};

}

// The move itself is ordinary; only the undo meets the changed hooks. It puts the original back
// first and then fails to remove the copy, so the file exists twice, and the row has to say so and
// leave the rest to the user.
TEST_F(JobUndoAcrossVolumesThroughHost, AnUndoWhoseCopyCannotGoSaysSoInWordsAndOffersNoUndoThatDoesNothing)
{
    const fs::path original = folder.path() / "x1.txt";
    jobUndoWrite(original, "one");
    const JobCenter::RecordPointer record = runJob("action.move", { original });
    clickUndo(record);
    EXPECT_EQ(test::readFile(original), "one") << "the original is back";
    EXPECT_EQ(test::readFile(folder.path() / "dest/x1.txt"), "one") << "the copy is left whole";
    // The comparison is exact, invisible characters included: U+2068 and U+2069 isolate each name
    // inside its quotation marks, so a right-to-left name could not reorder the sentence around
    // it.
    EXPECT_EQ(record->undoNote()->text,
        "\u201c\u2068x1.txt\u2069\u201d is back in its place; its copy in \u201c\u2068dest\u2069\u201d could not be moved to the Trash: "
        "you don\u2019t have permission to change its folder. Remove the copy yourself.");
    EXPECT_FALSE(record->offersUndo()) << "a second Undo would fail the same way";
    // This was the only job, so once its offer is gone there is nothing left for the host to undo.
    EXPECT_EQ(host->undo().latestUndoable(), nullptr);
}

// Runs each operation on two files, checks that the results stand where expected, undoes the job
// from its row and checks that the originals are back and the results gone. Both cases share one
// host, so the second runs with the first, already undone job still in the list.
TEST_F(JobUndoThroughHost, MovesAndRenamesComeBackByteForByteFromTheRowsUndo)
{
    // names and results are paired by position: results[i] is where names[i] ends up.
    struct Case {
        std::string operation;
        std::vector<std::string> names;
        std::vector<fs::path> results; // relative to the folder
    };
    const Case cases[] = {
        { "action.move", { "a.txt", "b.bin" }, { "dest/a.txt", "dest/b.bin" } },
        { "action.rename", { "c.txt", "d.bin" }, { "c-final.txt", "d-final.bin" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        std::vector<fs::path> files;
        std::vector<std::string> bytes;
        for (const std::string& name : c.names) {
            files.push_back(folder.path() / name);
            // The explicit length is needed because a string built from the bare literal would
            // stop at its first zero byte. Twelve takes the eleven characters written plus the
            // literal's closing zero. The name at both ends makes each file's bytes its own, so
            // two files swapped on the way back would be noticed.
            bytes.push_back(name + std::string("\0\x01\xff payload", 12) + name);
            jobUndoWrite(files.back(), bytes.back());
        }
        const JobCenter::RecordPointer record = runJob(c.operation, files);
        for (std::size_t i = 0; i < files.size(); ++i) {
            // Checked before the undo, so that a job that did nothing could not pass for one that
            // was perfectly undone.
            EXPECT_FALSE(fs::exists(files[i]));
            EXPECT_EQ(test::readFile(folder.path() / c.results[i]), bytes[i]);
        }
        EXPECT_EQ(host->undo().latestUndoable(), record) << "the tray's Undo names the newest job";
        EXPECT_EQ(host->latestUndoTitle(), QStringLiteral("Undo ") + QString::fromStdString(record->operation().title));

        clickUndo(record);
        // The wait in clickUndo accepts a refusal as well, so the state is checked here, with the
        // row's text printed if it is another.
        EXPECT_EQ(record->undoNote()->state, JobRecord::UndoNote::State::undone) << record->undoNote()->text;
        for (std::size_t i = 0; i < files.size(); ++i) {
            // Both halves are needed: the bytes show the original is whole, and the missing result
            // shows it was taken back and not merely copied.
            EXPECT_EQ(test::readFile(files[i]), bytes[i]);
            EXPECT_FALSE(fs::exists(folder.path() / c.results[i]));
        }
        EXPECT_FALSE(record->offersUndo()) << "a complete undo leaves nothing to undo";
        // The receipt goes together with the offer, unlike after a refused undo, where the offer
        // stays.
        EXPECT_FALSE(record->undoReceiptID().has_value());
    }
    // With both jobs undone, the search for an undoable job must pass over the older record too
    // and not fall back to it.
    EXPECT_EQ(host->undo().latestUndoable(), nullptr);
    EXPECT_FALSE(host->latestUndoTitle().has_value()) << "the tray's entry is disabled";
}

TEST_F(JobUndoThroughHost, AnUndoRefusedAfterTheFileChangedShowsWhyAndChangesNothing)
{
    const fs::path original = folder.path() / "notes.txt";
    jobUndoWrite(original, "first draft");
    const JobCenter::RecordPointer record = runJob("action.move", { original });
    const fs::path moved = folder.path() / "dest/notes.txt";
    // The new text is longer than the old, 21 bytes against 11, so the change shows in the file's
    // size and not just in its time or content.
    jobUndoWrite(moved, "edited after the move");

    clickUndo(record);
    // An assertion and not an expectation, since the text and colour checks below make sense only
    // on a refused row.
    ASSERT_EQ(record->undoNote()->state, JobRecord::UndoNote::State::refused);
    EXPECT_EQ(record->undoNote()->text, "\u2068notes.txt\u2069: File or directory changed after the action; Undo refused") << "the reason names the file";
    EXPECT_FALSE(fs::exists(original));
    EXPECT_EQ(test::readFile(moved), "edited after the move");
    EXPECT_TRUE(record->offersUndo()) << "the receipt stays for a later attempt";

    // The row shows the reason in the danger colour and its Undo control again.
    const QImage shot = view->grab().toImage();
    // Screenshots are written only when this variable names a folder; without it the run leaves no
    // pictures behind.
    if (const char* shots = std::getenv("KIVO_SCREENSHOT_DIR"))
        shot.save(QString::fromLocal8Bit(shots) + "/job-center-undo-refused.png");
    const QRect row = view->rowRect(0);
    const QRect control = view->undoControl(0);
    EXPECT_LE(control.right(), row.right()) << "the control inside its row";
    EXPECT_GE(control.top(), row.top());
    EXPECT_LE(control.bottom(), row.bottom());
    // Counts the pixels in an area that satisfy a test. The loops include the last row and column
    // because QRect's bottom and right are the last pixels inside: top 26 with height 16 covers 26
    // to 41. Widget positions are used directly as image positions, which holds at a device pixel
    // ratio of 1.
    auto countMatching = [&](const QRect& area, const std::function<bool(QColor)>& match) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                count += match(QColor(shot.pixel(x, y)));
        return count;
    };
    const QColor danger = PlissaChrome::danger().color();
    const QColor accent = PlissaChrome::accent().color();
    // Smoothed text blends into its background, so exact colours are rare; a channel may be up to
    // 39 away and still count.
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
    };
    // The band where the reason is drawn: 10 pixels in, 26 below the row's top, ending short of
    // the control so the Undo label is not counted. With the row at x 0 and the control at 200,
    // the width is 188 and the band covers 10 to 197.
    const QRect reason(row.x() + 10, row.y() + 26, control.left() - row.x() - 12, 16);
    EXPECT_GT(countMatching(reason, [&](QColor c) { return near(c, danger); }), 20) << "the reason line in the danger colour";
    EXPECT_GT(countMatching(control, [&](QColor c) { return near(c, accent); }), 10) << "the Undo label in the accent colour";
    // The strip from just past the control to the row's last column. If the control reaches the
    // row's edge the width is 0, the loop finds nothing and the count is 0.
    EXPECT_EQ(countMatching(QRect(control.right() + 1, control.top(), row.right() - control.right(), control.height()),
                  [&](QColor c) { return near(c, accent); }), 0) << "nothing of the label clipped past the control";
}

// More jobs than the window holds: it scrolls (a bar and the mouse wheel), and
// the newest job, appended last, is the one in sight.
TEST_F(JobUndoThroughHost, TheJobsWindowScrollsAndKeepsTheNewestJobInSight)
{
    VeskJobsWindow& window = host->showJobs();
    QScrollArea* scroll = window.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = scroll->verticalScrollBar();
    runRenames(9);
    const int newest = int(host->jobs().jobs().size()) - 1;
    // The row's rectangle is in the list's coordinates, so it is mapped to the viewport first,
    // which takes the scroll position into account; the whole row must fit, not a part of it.
    auto newestInSight = [&] {
        const QRect row = view->rowRect(newest);
        const QRect shown(view->mapTo(scroll->viewport(), row.topLeft()), row.size());
        return scroll->viewport()->rect().contains(shown);
    };
    // Growing the list, its range and the scroll to the end may take further turns of the event
    // loop, so the state is waited for. A range above 0 also proves that nine rows are more than
    // the window holds.
    EXPECT_TRUE(test::waitWithEvents([&] { return bar->maximum() > 0 && newestInSight(); }, 5000))
        << "bar range " << bar->maximum() << ", list height " << view->height() << " in a viewport of " << scroll->viewport()->height();
    if (const char* shots = std::getenv("KIVO_SCREENSHOT_DIR"))
        window.grab().save(QString::fromLocal8Bit(shots) + "/jobs-window-scrolled.png");

    const int before = bar->value();
    const QPointF at = scroll->viewport()->rect().center();
    // An angle delta of 120 is one notch of a common wheel, and a positive one turns away from the
    // user, towards the earlier rows. The event is delivered directly, so the bar can be read on
    // the next line.
    QWheelEvent wheel(at, scroll->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(scroll->viewport(), &wheel);
    EXPECT_LT(bar->value(), before) << "the wheel scrolls the rows back";

    // By keyboard: End and Home bring the chosen row into sight, below the
    // header that stays at the top.
    auto inSightBelowHeader = [&](int index) {
        // Stricter than being inside the viewport: the header covers its top, so a row scrolled to
        // the very top would be inside and yet hidden. Its top must lie at the header's height or
        // lower.
        const QRect row = view->rowRect(index);
        const QRect shown(view->mapTo(scroll->viewport(), row.topLeft()), row.size());
        return shown.top() >= JobCenterListView::headerHeight && shown.bottom() < scroll->viewport()->height();
    };
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Home);
    EXPECT_TRUE(inSightBelowHeader(0));
    QTest::keyClick(view, Qt::Key_End);
    EXPECT_TRUE(inSightBelowHeader(newest));
    // Home once more, this time from the far end, so the list has its whole range to travel back.
    QTest::keyClick(view, Qt::Key_Home);
    EXPECT_TRUE(inSightBelowHeader(0)) << "scrolled to " << bar->value();
}

// The newest job's reasons come when it ends, after its row was shown: a view
// at the end of the list stays there, so they are read whole without
// scrolling, while a view the user scrolled back stays where it was.
TEST_F(JobUndoThroughHost, TheNewestJobsReasonsAreInSightWhenItFails)
{
    VeskJobsWindow& window = host->showJobs();
    QScrollArea* scroll = window.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = scroll->verticalScrollBar();
    runRenames(9);
    const fs::path destination = folder.path() / "dest";
    // The folder must go first, since a file cannot be written over it. With a plain file in its
    // place, the moves below have no folder to go to and fail.
    fs::remove_all(destination);
    jobUndoWrite(destination, "a file where the folder was");
    auto shown = [&](int index) { return QRect(view->mapTo(scroll->viewport(), view->rowRect(index).topLeft()), view->rowRect(index).size()); };
    // The first round leaves the view at the end, the second moves it back to the top before the
    // job ends; the same growth of the last row must be followed in one and ignored in the other.
    for (const bool scrolledBack : { false, true }) {
        SCOPED_TRACE(scrolledBack ? "scrolled back" : "at the end");
        // The long name makes the reason wrap over several lines, so the row has to grow past its
        // plain height. The differing first word keeps the two rounds' files apart.
        const fs::path file = folder.path() / ((scrolledBack ? "Zweite " : "Erste ") + std::string("lange Notiz über den Hafen, die Kräne und die Schiffe am Abend.txt"));
        jobUndoWrite(file, "kept whole");
        // The move waits in its chooser until its row is in sight, running.
        auto chosen = std::make_shared<std::promise<void>>();
        // Holds the job in its running state until the test lets go. A shared future can be copied
        // along with the callback that holds it, and waiting on it again after its release returns
        // at once.
        std::shared_future<void> chooserClosed = chosen->get_future().share();
        auto move = std::make_shared<MoveToAction>([chooserClosed, destination]() -> std::optional<QUrl> {
            // Blocks the thread that asks for the destination. That must not be the test's own,
            // which has to keep handling events before it releases the wait below.
            chooserClosed.wait();
            return jobUndoUrl(destination);
        }, nullptr);
        auto job = host->submit(move, { FileItem(jobUndoUrl(file)) });
        const int newest = int(host->jobs().jobs().size()) - 1;
        // Sets the starting point for both rounds: the running job's row is wholly in sight and
        // the view stands at its end.
        EXPECT_TRUE(test::waitWithEvents([&] { return bar->value() == bar->maximum() && scroll->viewport()->rect().contains(shown(newest)); }, 5000));
        if (scrolledBack)
            bar->setValue(0);
        // Taken while the row has no reason yet, to be compared once it has grown; it must be read
        // before the chooser is released.
        const int rangeWhileRunning = bar->maximum();
        chosen->set_value();
        ASSERT_TRUE(test::waitWithEvents([&] { return job->result().has_value(); }, 30000));
        ASSERT_EQ(job->result()->jobResult.failures.size(), 1u);
        // The result can be there before the row is laid out again. Checking the position earlier
        // would pass without the growth having been put to the test, so both the row and the range
        // must have grown first.
        ASSERT_TRUE(test::waitWithEvents([&] {
            return view->rowRect(newest).height() > JobCenterListView::rowHeight && bar->maximum() > rangeWhileRunning;
        }, 5000)) << "the row grows for its reason, and the list with it";
        // Staying at 0 can be checked at once, while following the end may need another turn of
        // the event loop and is waited for.
        if (scrolledBack)
            EXPECT_EQ(bar->value(), 0) << "the rows the user went back to stay in sight";
        else
            EXPECT_TRUE(test::waitWithEvents([&] { return scroll->viewport()->rect().contains(shown(newest)); }, 2000))
                << "the failed row at " << shown(newest).top() << "-" << shown(newest).bottom() << " in a viewport of "
                << scroll->viewport()->height();
    }
}

// Closed by the user, the window is brought back by the next failure while
// more jobs went by than it shows: it comes up with that failure's row in
// sight (drawn, and where assistive technologies are told it is), however it
// was closed, and the list still scrolls to every row, by the wheel and by
// the keys.
TEST_F(JobUndoThroughHost, AFailureThatBringsTheWindowBackIsInSightHoweverItWasClosed)
{
    VeskJobsWindow& window = host->showJobs();
    QScrollArea* scroll = window.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = scroll->verticalScrollBar();
    const fs::path destination = folder.path() / "dest";
    fs::remove_all(destination);
    jobUndoWrite(destination, "a file where the folder was");
    int moves = 0;
    // Submits a move that must fail and waits for its end. The counter gives each file its own
    // name, and its last value later tells which name the newest row should carry. A failed
    // assertion leaves this lambda only.
    auto failMove = [&] {
        const fs::path file = folder.path() / ("Bericht " + std::to_string(++moves) + ".txt");
        jobUndoWrite(file, "kept whole");
        auto job = host->submit(host->registry().operation("action.move"), { FileItem(jobUndoUrl(file)) });
        ASSERT_TRUE(test::waitWithEvents([&] { return job->result().has_value(); }, 30000));
        ASSERT_EQ(job->result()->jobResult.failures.size(), 1u);
    };
    auto shown = [&](int index) {
        const QRect row = view->rowRect(index);
        return QRect(view->mapTo(scroll->viewport(), row.topLeft()), row.size());
    };
    auto inSight = [&](int index) { return scroll->viewport()->rect().contains(shown(index)); };
    // The sign gives the direction and the size the number of notches: wheel(60) sends 60 single
    // turns towards the first row, wheel(-60) as many towards the last. Turns beyond the end of
    // the range do nothing, so a generous count is harmless.
    auto wheel = [&](int clicks) {
        const QPointF at = scroll->viewport()->rect().center();
        for (int i = 0; i < std::abs(clicks); ++i) {
            QWheelEvent turn(at, scroll->viewport()->mapToGlobal(at), QPoint(), QPoint(0, clicks > 0 ? 120 : -120), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(scroll->viewport(), &turn);
        }
    };
    // Failed rows are taller for their reasons, so six of them are meant to overfill the window
    // before it is first closed; this is checked below in each round.
    for (int i = 0; i < 6; ++i)
        failMove();

    // Closing hides the window, while minimising leaves it visible as far as Qt is concerned, so
    // the two states come back by different ways.
    const std::pair<const char*, std::function<void()>> closings[] = {
        { "closed by the desktop (Alt+F4, its close button)", [&] { window.close(); } },
        { "closed by Escape", [&] { QTest::keyClick(view, Qt::Key_Escape); } },
        { "minimised", [&] { window.showMinimized(); } },
    };
    for (const auto& [how, closeWindow] : closings) {
        SCOPED_TRACE(how);
        closeWindow();
        // A minimised window still answers true to isVisible, hence both questions, here and in
        // the wait for its return.
        ASSERT_TRUE(test::waitWithEvents([&] { return !window.isVisible() || window.isMinimized(); }, 2000));
        failMove();
        ASSERT_TRUE(test::waitWithEvents([&] { return window.isVisible() && !window.isMinimized(); }, 5000)) << "the failure brings the window back";
        // One more turn for layout and scrolling already queued when the window appeared, before
        // positions are read.
        QApplication::processEvents();
        const int newest = int(host->jobs().jobs().size()) - 1;
        // Guards the next check: if the newest row fitted without scrolling, seeing it would prove
        // nothing.
        ASSERT_GT(view->rowRect(newest).bottom(), scroll->viewport()->height()) << "more rows than the window shows";
        EXPECT_TRUE(inSight(newest)) << "the newest row at " << shown(newest).top() << "-" << shown(newest).bottom()
                                     << " in a viewport of " << scroll->viewport()->height() << "; list height " << view->height()
                                     << ", its rows need " << view->heightForWidth(view->width());

        // Drawn: the reason's danger colour within the window, on the newest row.
        const QImage shot = window.grab().toImage();
        if (const char* shots = std::getenv("KIVO_SCREENSHOT_DIR"))
            shot.save(QString::fromLocal8Bit(shots) + "/jobs-window-back.png");
        // The picture is of the whole window, so the row is mapped to the window and cut to the
        // picture's bounds; pixels outside it cannot be read.
        const QRect row = QRect(view->mapTo(&window, view->rowRect(newest).topLeft()), view->rowRect(newest).size()).intersected(shot.rect());
        const QColor danger = PlissaChrome::danger().color();
        int dangerOnRow = 0;
        // Starts 26 pixels down, below the status line, so only the reason's own lines are
        // counted.
        for (int y = row.top() + 26; y <= row.bottom(); ++y)
            for (int x = row.left(); x <= row.right(); ++x)
                dangerOnRow += std::abs(QColor(shot.pixel(x, y)).red() - danger.red()) < 40
                    && std::abs(QColor(shot.pixel(x, y)).green() - danger.green()) < 40
                    && std::abs(QColor(shot.pixel(x, y)).blue() - danger.blue()) < 40;
        EXPECT_GT(dangerOnRow, 40) << "the newest row's reason is drawn in the window";

        // Told: the row's element lies within the window's sight.
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
        ASSERT_NE(list, nullptr);
        // Children are numbered as the rows are, with no place taken by the header.
        QAccessibleInterface* element = list->child(newest);
        ASSERT_NE(element, nullptr);
        // Ties the element to the failure just made: after the six opening moves the first round
        // looks for Bericht 7, the next for 8 and then 9.
        EXPECT_TRUE(element->text(QAccessible::Description).contains(QString::fromStdString("Bericht " + std::to_string(moves))));
        // Accessible rectangles are in screen coordinates, so the viewport is mapped to the screen
        // before the two are compared.
        const QRect sight(scroll->viewport()->mapToGlobal(QPoint(0, 0)), scroll->viewport()->size());
        EXPECT_TRUE(sight.contains(element->rect())) << "element at " << element->rect().top() << ", sight " << sight.top() << "-" << sight.bottom();
        EXPECT_FALSE(element->state().offscreen);
        // The counterpart of the line before: a state that never changed would pass one of the two
        // but not both.
        EXPECT_TRUE(list->child(0)->state().offscreen) << "the oldest row is out of sight: " << view->rowRect(0).top() << "-" << view->rowRect(0).bottom() << " in a list at " << view->y() << ", bar " << bar->value();

        // Every row is reached: the wheel back to the first and on to the newest, then End.
        wheel(60);
        EXPECT_EQ(bar->value(), 0);
        EXPECT_TRUE(inSight(0));
        wheel(-60);
        EXPECT_TRUE(inSight(newest)) << "scrolled to " << bar->value() << " of " << bar->maximum();
        // The wheel has just left the newest row in sight, so the bar is put back to the top;
        // otherwise End would have nothing to do.
        bar->setValue(0);
        view->setFocus(Qt::TabFocusReason);
        QTest::keyClick(view, Qt::Key_End);
        EXPECT_TRUE(inSight(newest));
    }
}

// A refused undo names the file before the app's sentence: a German,
// Vietnamese, Hebrew or Arabic name, one with an unterminated right-to-left
// override or a line break, is set apart from the sentence. The row's line
// reads left to right with the sentence after the name in its own order,
// drawn so, and said so to assistive technologies; the line break is a mark
// on the one line.
TEST_F(JobUndoThroughHost, ARefusedUndoKeepsItsSentenceInOrderWhateverTheNameHolds)
{
    // what labels the case in failures, name is the file's name on disk, and line is the row's
    // whole text as drawn and as read out.
    struct Case {
        const char* what;
        std::string name;
        std::string line;
    };
    const std::string sentence = ": File or directory changed after the action; Undo refused";
    // Each name is wrapped in U+2068 and U+2069. Two names are changed as well: the open override
    // U+202E gets its closing U+202C before the isolate ends, and the line break is shown as
    // U+21B5, so the text stays on one line.
    const Case cases[] = {
        { "German", "Gr\u00f6\u00dfe Notiz.txt", "\u2068Gr\u00f6\u00dfe Notiz.txt\u2069" + sentence },
        { "Vietnamese", "B\u1ea3n \u0111\u1ed3 c\u1ea3ng.txt", "\u2068B\u1ea3n \u0111\u1ed3 c\u1ea3ng.txt\u2069" + sentence },
        { "Hebrew", "\u05d3\u05d5\u05d7 \u05e9\u05e0\u05ea\u05d9", "\u2068\u05d3\u05d5\u05d7 \u05e9\u05e0\u05ea\u05d9\u2069" + sentence },
        { "Arabic", "\u062a\u0642\u0631\u064a\u0631 \u0627\u0644\u0633\u0646\u0629", "\u2068\u062a\u0642\u0631\u064a\u0631 \u0627\u0644\u0633\u0646\u0629\u2069" + sentence },
        { "an unterminated override", "Rechnung \u202efdp.txt", "\u2068Rechnung \u202efdp.txt\u202c\u2069" + sentence },
        { "a line break", "Zeile eins\nZeile zwei.txt", "\u2068Zeile eins\u21b5Zeile zwei.txt\u2069" + sentence },
    };
    view->window()->resize(900, 400);
    // Must be the same font the view draws a row's lines with, because the widths measured with it
    // decide where the sentence is expected.
    QFont lineFont = view->font();
    lineFont.setPixelSize(11);
    lineFont.setWeight(QFont::Normal);
    const QColor danger = PlissaChrome::danger().color();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path original = folder.path() / c.name;
        jobUndoWrite(original, "first draft");
        const JobCenter::RecordPointer record = runJob("action.move", { original });
        jobUndoWrite(folder.path() / "dest" / c.name, "edited after the move");
        clickUndo(record);
        ASSERT_EQ(record->undoNote()->state, JobRecord::UndoNote::State::refused);
        const auto& jobs = host->jobs().jobs();
        // The cases share one list, so each job's row is one further down than the last and is
        // looked up by its record.
        const int index = int(std::find(jobs.begin(), jobs.end(), record) - jobs.begin());

        const JobRowText text = view->rowText(index);
        ASSERT_EQ(text.lines.size(), 1u) << "one line, the name's break shown on it";
        EXPECT_EQ(text.lines[0].text, c.line);
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(view)->child(index);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->text(QAccessible::Description).toStdString(), c.line);

        // Drawn: the name at the left end, then the sentence in its order,
        // where it stands drawn alone after a name of the same width.
        QApplication::processEvents();
        const QImage shot = view->grab().toImage();
        if (const char* shots = std::getenv("KIVO_SCREENSHOT_DIR"))
            shot.save(QString::fromLocal8Bit(shots) + "/job-row-name-" + QString::number(index) + ".png");
        const QRect row = view->rowRect(index);
        const QPointF lineAt(row.x() + 10, row.y() + 26);
        const QString line = QString::fromStdString(c.line);
        // Finds where the isolated name ends, counting its closing mark. For the German case the
        // opening mark is at 0, the 15 characters follow and the closing mark is at 16, so nameEnd
        // is 17 and the rest begins with the colon.
        const qsizetype nameEnd = line.indexOf(QChar(0x2069), line.lastIndexOf(QChar(0x2068))) + 1;
        // Laid out alone only to measure it. Because the name is isolated, the sentence should
        // begin right after this width even when the name itself runs right to left.
        QTextLayout name(line.left(nameEnd), lineFont);
        name.beginLayout();
        name.createLine();
        name.endLayout();
        const double sentenceAt = lineAt.x() + name.lineAt(0).naturalTextWidth();
        QTextLayout alone(line.mid(nameEnd), lineFont);
        alone.beginLayout();
        alone.createLine();
        alone.endLayout();
        // Sampled 3 pixels in, left of where text begins at 10, so it is the row's plain
        // background.
        const QColor background(shot.pixel(row.x() + 3, row.y() + 30));
        // The same size as the picture of the view, so one pair of coordinates serves both images.
        QImage reference(shot.size(), QImage::Format_ARGB32);
        reference.fill(background);
        {
            // The painter's own block ends the painting before the image's pixels are read.
            QPainter painter(&reference);
            painter.setPen(danger);
            alone.draw(&painter, QPointF(sentenceAt, lineAt.y()));
        }
        // Counts a pixel as text when its three channel differences add up to more than 150. A
        // faint edge that is 50 off in each channel gives exactly 150 and is left out, so slight
        // differences in smoothing matter less.
        auto ink = [&](const QImage& image, int x, int y) {
            const QColor at(image.pixel(x, y));
            return std::abs(at.red() - background.red()) + std::abs(at.green() - background.green())
                + std::abs(at.blue() - background.blue()) > 150;
        };
        int inked = 0;
        int differing = 0;
        // One pixel is left off at each end, where rounding the fractional start could bring in a
        // trace of the name.
        const QRect sentenceArea(int(sentenceAt) + 1, int(lineAt.y()), int(alone.lineAt(0).naturalTextWidth()) - 2, 16);
        for (int y = sentenceArea.top(); y <= sentenceArea.bottom(); ++y)
            for (int x = sentenceArea.left(); x <= sentenceArea.right(); ++x) {
                inked += ink(reference, x, y);
                // Compares text against no text and not colours: words in another order would put
                // ink in other places.
                differing += ink(reference, x, y) != ink(shot, x, y);
            }
        // Makes the ratio below meaningful. With 400 inked pixels, up to 39 may differ.
        ASSERT_GT(inked, 100);
        EXPECT_LT(differing, inked / 10) << "the sentence after the name, drawn in its order: " << differing << " of " << inked
                                         << " inked pixels differ";
        // row.right() stands for nothing found yet, and the search stops after the first column
        // with ink. It starts 4 pixels before the line's place, and a row without ink fails the
        // check below.
        int leftEnd = row.right();
        for (int x = int(lineAt.x()) - 4; x < row.right() && leftEnd == row.right(); ++x)
            for (int y = int(lineAt.y()); y < int(lineAt.y()) + 16; ++y)
                if (ink(shot, x, y))
                    leftEnd = std::min(leftEnd, x);
        EXPECT_LE(leftEnd, int(lineAt.x()) + 3) << "the line begins at the left end";
    }
}

// A job that fails says why on its row, naming the user's file: what the row
// draws is what assistive technologies read, and the row is reached by
// keyboard. The move's destination folder was replaced by a file.
TEST_F(JobUndoThroughHost, AFailedJobSaysWhyOnItsRowNamingTheFile)
{
    fs::remove_all(folder.path() / "dest");
    jobUndoWrite(folder.path() / "dest", "a file where the folder was");
    const fs::path file = folder.path() / "Größe Notiz.txt";
    jobUndoWrite(file, "kept whole");
    // Submitted directly and not through runJob, which waits for an undo offer and expects no
    // failures.
    auto job = host->submit(host->registry().operation("action.move"), { FileItem(jobUndoUrl(file)) });
    ASSERT_TRUE(test::waitWithEvents([&] { return job->result().has_value(); }, 30000));
    ASSERT_EQ(job->result()->jobResult.failures.size(), 1u);
    // The failed move must leave the source where it was, with its content.
    EXPECT_EQ(test::readFile(file), "kept whole");

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->childCount(), 1) << "one element per row";
    QAccessibleInterface* row = list->child(0);
    // The element's name carries the status line and its description the reason, so the checks
    // below can tell which of the two says what.
    const QString title = row->text(QAccessible::Name);
    const QString reason = row->text(QAccessible::Description);
    EXPECT_EQ(title, QStringLiteral("Move failed · 1 file"));
    EXPECT_TRUE(reason.contains(QStringLiteral("Größe Notiz.txt"))) << reason.toStdString();
    EXPECT_TRUE(reason.contains(QStringLiteral("Could not move"))) << "the user's verb, not the copy a move begins with: " << reason.toStdString();
    EXPECT_TRUE(reason.contains(QStringLiteral("\u201c\u2068dest\u2069\u201d is not a folder"))) << "the destination's fault, in words: " << reason.toStdString();
    EXPECT_FALSE(reason.startsWith(QStringLiteral("Move failed"))) << "the status line is not said twice: " << reason.toStdString();
    EXPECT_TRUE(reason.contains(QString::fromStdString(job->result()->jobResult.failures[0].message))) << reason.toStdString();
    // The temporary folder's own path must not show up anywhere in the reason.
    EXPECT_FALSE(reason.contains(QString::fromStdString(folder.path().string()))) << "a name, not a path: " << reason.toStdString();

    // Drawn whole inside its row, in the danger colour.
    view->window()->resize(320, 360);
    // The narrow window set above changes how the reason wraps, so the new layout must be in place
    // before the row is measured and drawn.
    QApplication::processEvents();
    const QImage shot = view->grab().toImage();
    if (const char* shots = std::getenv("KIVO_SCREENSHOT_DIR"))
        view->window()->grab().save(QString::fromLocal8Bit(shots) + "/jobs-window-failed.png");
    const QRect frame = view->rowRect(0);
    const QColor danger = PlissaChrome::danger().color();
    int dangerBelowTitle = 0;
    // Skips the top 26 pixels, where the status line stands, so its colour cannot pass for the
    // reason's.
    for (int y = frame.top() + 26; y <= frame.bottom(); ++y)
        for (int x = frame.left(); x <= frame.right(); ++x)
            dangerBelowTitle += std::abs(QColor(shot.pixel(x, y)).red() - danger.red()) < 40
                && std::abs(QColor(shot.pixel(x, y)).green() - danger.green()) < 40;
    EXPECT_GT(dangerBelowTitle, 40) << "the reason is drawn below the status line";

    // By keyboard: Tab into the list chooses the newest row, which is then
    // the list's focused element.
    view->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(view->currentRow(), 0);
    // Compares pointers: the focused child must be the same element object handed out for the row
    // earlier.
    EXPECT_EQ(list->focusChild(), row);
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(view->currentRow(), 0) << "the last row stays chosen";
}
