#include "JobCenterHarness.h"

#include "KivoInteraction/Jobs/JobCenterListView.h"
#include "PlissaCore/PlissaChrome.h"

#include <QtGui/QTextLayout>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

namespace kivo::test {
namespace {

TEST(JobCenterListView, RunningQueuedAndFinishedJobsAsTheUserSeesThem)
{
    JobCenterHarness harness(2);
    auto finished = harness.submit("image.compress", false, 3);
    finished.gate->failure = "The file is damaged.";
    ASSERT_TRUE(harness.finish(finished));
    // The progress to report is set before submitting: a worker may start at once.
    auto video = harness.submit("video.compress", true, 1, [](JobCenterGate& gate) { gate.reportedProgress = 0.25; });
    auto local = harness.submit("image.resize", false, 2, [](JobCenterGate& gate) { gate.reportedProgress = 0.5; });
    auto queued = harness.submit("image.crop", false, 4);
    ASSERT_TRUE(harness.pumpUntil([&] { return video.record->progress() > 0 && local.record->progress() > 0; }));
    ASSERT_TRUE(queued.record->isQueued());

    JobCenterListView view(harness.center);
    view.resize(view.sizeHint());
    QImage shot = view.grab().toImage();
    if (const char* folder = std::getenv("KIVO_SCREENSHOT_DIR"))
        shot.save(QString::fromLocal8Bit(folder) + "/job-center-running.png");
    // The failed row grows for the reasons of its files; the others keep their height.
    EXPECT_GT(view.rowRect(0).height(), 52 - 4);
    for (int row = 1; row < 4; ++row)
        EXPECT_EQ(view.rowRect(row).height(), 52 - 4) << row;
    ASSERT_EQ(shot.height(), view.rowRect(3).bottom() + 1 + 4 + 8);
    const QRgb accent = PlissaChrome::accent().color().rgb();
    const QRgb track = PlissaChrome::hairline().color().rgb();
    auto at = [&](const QRect& bar, double fraction) { return shot.pixel(bar.x() + int(bar.width() * fraction), bar.center().y()); };
    // Rows in submission order: finished (no bar), video at a quarter, resize at half, queued empty.
    struct Row {
        int index;
        double filledTo; // negative: no bar
    };
    const Row rows[] = { { 0, -1 }, { 1, 0.25 }, { 2, 0.5 }, { 3, 0.0 } };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        const QRect bar = view.progressTrack(row.index);
        if (row.filledTo < 0) {
            EXPECT_NE(at(bar, 0.1), accent);
            EXPECT_NE(at(bar, 0.1), track);
            continue;
        }
        if (row.filledTo > 0)
            EXPECT_EQ(at(bar, row.filledTo - 0.05), accent);
        EXPECT_EQ(at(bar, row.filledTo + 0.05), track);
    }
    // The failed job's line is drawn in the danger colour somewhere along its title.
    const QRect failedRow = view.rowRect(0);
    bool danger = false;
    for (int x = failedRow.x() + 10; x < failedRow.x() + 200 && !danger; ++x) {
        for (int y = failedRow.y() + 8; y < failedRow.y() + 24 && !danger; ++y)
            danger = QColor(shot.pixel(x, y)).red() > 150 && QColor(shot.pixel(x, y)).green() < 110;
    }
    EXPECT_TRUE(danger);

    // The cancel mark of the queued job cancels it; the resize job has none.
    EXPECT_FALSE(local.record->isCancellable());
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, view.cancelMark(2).center());
    EXPECT_FALSE(local.record->result().has_value());
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, view.cancelMark(3).center());
    ASSERT_TRUE(queued.record->result().has_value());
    EXPECT_TRUE(queued.record->result()->cancelled);
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, view.clearControl().center());
    EXPECT_EQ(harness.center.jobs().size(), 2u);
}

}
}

namespace kivo::test {
namespace {

TEST(JobCenterListView, UndoIsOfferedOnFinishedJobsWithAReceiptAndNotWhileOneRuns)
{
    JobCenterHarness harness(2);
    auto finished = harness.submit("action.move", false, 1);
    ASSERT_TRUE(harness.finish(finished));
    auto running = harness.submit("action.rename", false, 1);
    ASSERT_TRUE(harness.pumpUntil([&] { return !running.record->isQueued(); }));
    JobCenterListView view(harness.center);
    view.resize(view.sizeHint());
    std::vector<QUuid> asked;
    QObject::connect(&view, &JobCenterListView::undoRequested, [&](const QUuid& id) { asked.push_back(id); });
    auto click = [&](int row) { QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, view.undoControl(row).center()); };
    using State = JobRecord::UndoNote::State;
    struct Step {
        const char* what;
        std::optional<QUuid> finishedReceipt;
        std::optional<JobRecord::UndoNote> note;
        bool runningHasReceipt;
        std::size_t askedAfter;
    };
    const QUuid receipt = QUuid::createUuid();
    const Step steps[] = {
        { "no receipt yet", std::nullopt, std::nullopt, false, 0 },
        { "a receipt", receipt, std::nullopt, false, 1 },
        { "an undo running", receipt, JobRecord::UndoNote { State::undoing, "Undoing…" }, false, 1 },
        { "refused, the receipt kept", receipt, JobRecord::UndoNote { State::refused, "changed" }, false, 2 },
        { "a running job never offers it", std::nullopt, std::nullopt, true, 2 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        finished.record->setUndoReceiptID(step.finishedReceipt);
        finished.record->setUndoNote(step.note);
        running.record->setUndoReceiptID(step.runningHasReceipt ? std::optional<QUuid>(QUuid::createUuid()) : std::nullopt);
        click(0);
        click(1);
        EXPECT_EQ(asked.size(), step.askedAfter);
    }
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), finished.record->id());
    running.gate->open = true;
    ASSERT_TRUE(harness.finish(running));
}

}
}

namespace kivo::test {
namespace {

// A finished row says what happened once and lists each failed file with its
// reason; past three the rest wait behind a line that Return (or a click)
// opens, and the list grows for them.
TEST(JobCenterListView, FailedFilesAreListedByNameFoldedPastThreeAndOpenedByKeyboard)
{
    JobCenterHarness harness(2);
    auto failed = harness.submit("image.compress", false, 5);
    failed.gate->failure = "The file is damaged.";
    ASSERT_TRUE(harness.finish(failed));
    auto blocker = harness.submit("image.resize", false, 1);
    blocker.gate->failure = "The file \u201citem0.png\u201d couldn\u2019t be saved because the volume is read only.";
    auto cancelled = harness.submit("action.move", true, 1);
    harness.center.cancel(cancelled.record->id());
    ASSERT_TRUE(harness.finish(blocker));
    ASSERT_TRUE(harness.pumpUntil([&] { return cancelled.record->result().has_value(); }));

    JobCenterListView view(harness.center);
    view.resize(380, view.heightForWidth(380));
    using Line = JobRowText::Line;
    const std::vector<Line> folded {
        { "0 of 5 completed", Line::Tone::plain },
        { "\u2068item0.png\u2069: The file is damaged.", Line::Tone::alarming },
        { "\u2068item1.png\u2069: The file is damaged.", Line::Tone::alarming },
        { "\u2068item2.png\u2069: The file is damaged.", Line::Tone::alarming },
        { "Show 2 more failed files", Line::Tone::showsMore },
    };
    EXPECT_EQ(view.rowText(0).title, "Compress failed \u00B7 5 files");
    EXPECT_EQ(view.rowText(0).lines, folded);
    // A reason that names the file already is not prefixed with the name
    // again; the name in it is set apart from the sentence.
    ASSERT_EQ(view.rowText(1).lines.size(), 2u);
    EXPECT_EQ(view.rowText(1).lines[1].text, "The file \u201c\u2068item0.png\u2069\u201d couldn\u2019t be saved because the volume is read only.");
    // A cancelled job says so once, not "Cancelled · Cancelled".
    EXPECT_EQ(view.rowText(2).title, "Cancelled");
    EXPECT_TRUE(view.rowText(2).lines.empty());

    const int foldedHeight = view.heightForWidth(380);
    const int rowFolded = view.rowRect(0).height();
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Down);
    ASSERT_EQ(view.currentRow(), 0);
    QTest::keyClick(&view, Qt::Key_Return);
    ASSERT_EQ(view.rowText(0).lines.size(), 6u);
    EXPECT_EQ(view.rowText(0).lines.back().text, "\u2068item4.png\u2069: The file is damaged.");
    EXPECT_GT(view.rowRect(0).height(), rowFolded);
    EXPECT_GT(view.heightForWidth(380), foldedHeight) << "the list grows for the opened lines";
    if (const char* folder = std::getenv("KIVO_SCREENSHOT_DIR")) {
        view.resize(300, view.heightForWidth(300));
        view.grab().save(QString::fromLocal8Bit(folder) + "/job-center-failures-opened.png");
        view.resize(380, view.heightForWidth(380));
    }
    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_EQ(view.rowText(0).lines, folded);

    // A reason longer than the row is wrapped, not cut: a narrow list takes
    // more height for the same row.
    EXPECT_GT(JobCenterListView(harness.center).heightForWidth(240), view.heightForWidth(380));
}

// The header with the overall progress and Clear stays in sight while the
// rows scroll under it.
// A reason wrapped over two lines keeps a quoted name on one: laid out as the
// row lays it out, at a width where the plain text breaks inside "USB Ổ",
// the line breaks before the name instead; spaces outside names still break.
TEST(JobCenterListView, AWrappedReasonKeepsAQuotedNameOnOneLine)
{
    const std::string reason = "B\u1EBFn c\u1EA3ng.png: Nothing can be saved in the folder \u201CUSB \u1ED4\u201D because the volume is read only.";
    auto lineStarts = [](const std::string& text, int width) {
        QTextLayout layout(QString::fromStdString(text), QApplication::font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        std::vector<int> starts;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            starts.push_back(line.textStart());
        }
        layout.endLayout();
        return starts;
    };
    const QString plain = QString::fromStdString(reason);
    const int nameAt = int(plain.indexOf(QChar(0x201C)));
    const int nameEnd = int(plain.indexOf(QChar(0x201D)));
    // The width that ends the first line just after "USB".
    const QFontMetrics metrics(QApplication::font());
    const int width = metrics.horizontalAdvance(plain.left(nameAt + 4)) + 2;
    const std::vector<int> split = lineStarts(reason, width);
    ASSERT_GE(split.size(), 2u);
    ASSERT_GT(split[1], nameAt) << "the plain text breaks inside the name at this width";
    ASSERT_LT(split[1], nameEnd);

    const std::string kept = jobLineKeepingNamesWhole(reason);
    for (const int start : lineStarts(kept, width))
        EXPECT_TRUE(start <= nameAt || start > nameEnd) << "a line starts inside the name at " << start;
    EXPECT_EQ(QString::fromStdString(kept).size(), plain.size()) << "one no-break space for each space";
    EXPECT_EQ(jobLineKeepingNamesWhole("a b \u201Cc d\u201D e f"), "a b \u201Cc\u00A0d\u201D e f");
    EXPECT_EQ(jobLineKeepingNamesWhole("no names here"), "no names here");
}

// A running job reports its progress ten times a second: each report lays out
// its own row again, not the finished rows with their wrapped reasons, and
// the row still shows how far the job got; a new job lays out only its row.
TEST(JobCenterListView, AProgressReportLaysOutOnlyItsOwnRow)
{
    JobCenterHarness harness(2);
    std::vector<JobCenterHarness::Job> finished;
    for (int i = 0; i < 6; ++i) {
        finished.push_back(harness.submit("image.compress", false, 3));
        finished.back().gate->failure = "The file is damaged beyond what a reader can take back.";
        ASSERT_TRUE(harness.finish(finished.back()));
    }
    auto running = harness.submit("video.compress", true, 1);
    ASSERT_TRUE(harness.pumpUntil([&] { return !running.record->isQueued(); }));
    JobCenterListView view(harness.center);
    view.resize(380, view.heightForWidth(380));
    view.grab();
    const std::size_t before = view.rowsLaidOut();
    ASSERT_GE(before, 7u);

    const int reports = 10;
    QImage shot;
    for (int report = 1; report <= reports; ++report) {
        running.record->update(report / 20.0, std::nullopt, false, std::chrono::system_clock::now());
        shot = view.grab().toImage();
    }
    EXPECT_EQ(view.rowsLaidOut() - before, std::size_t(reports)) << "one row for each report";
    const QRect bar = view.progressTrack(6);
    EXPECT_EQ(shot.pixel(bar.x() + int(bar.width() * 0.45), bar.center().y()), PlissaChrome::accent().color().rgb());
    EXPECT_EQ(shot.pixel(bar.x() + int(bar.width() * 0.55), bar.center().y()), PlissaChrome::hairline().color().rgb());

    const std::size_t beforeNewJob = view.rowsLaidOut();
    harness.submit("image.resize", false, 1);
    view.grab();
    EXPECT_LT(view.rowsLaidOut() - beforeNewJob, finished.size()) << "the new row, not the whole list";
}

// A failed file's line sets the name apart from the sentence wherever the
// reason names it as a word, whoever worded the reason, and once only.
TEST(JobCenterListView, AFailedFilesLineSetsItsNameApartFromTheSentence)
{
    struct Case {
        const char* what;
        JobFailure failure;
        std::string line;
    };
    const Case cases[] = {
        { "a reason that does not name the file", { "b\u1ea3n \u0111\u1ed3.png", "The file is damaged." },
            "\u2068b\u1ea3n \u0111\u1ed3.png\u2069: The file is damaged." },
        { "an engine's sentence naming a Hebrew name", { "\u05d3\u05d5\u05d7.pdf", "Could not read PDF \"\u05d3\u05d5\u05d7.pdf\"." },
            "Could not read PDF \"\u2068\u05d3\u05d5\u05d7.pdf\u2069\"." },
        { "an engine's sentence naming an Arabic name last", { "\u062a\u0642\u0631\u064a\u0631.jpg", "Already optimized: \u062a\u0642\u0631\u064a\u0631.jpg" },
            "Already optimized: \u2068\u062a\u0642\u0631\u064a\u0631.jpg\u2069" },
        { "an override in the name, ended inside", { "Rechnung \u202efdp.png", "Could not read image \"Rechnung \u202efdp.png\"." },
            "Could not read image \"\u2068Rechnung \u202efdp.png\u202c\u2069\"." },
        { "a name that is also part of a word", { "a", "Could not read \"a\"." }, "Could not read \"\u2068a\u2069\"." },
        { "a sentence that set the name apart already", { "x.png", "The file \u201c\u2068x.png\u2069\u201d couldn\u2019t be saved." },
            "The file \u201c\u2068x.png\u2069\u201d couldn\u2019t be saved." },
        { "a line break in the name", { "Zeile eins\nZeile zwei.png", "The file is damaged." },
            "\u2068Zeile eins\u21b5Zeile zwei.png\u2069: The file is damaged." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(jobFailureLine(c.failure), c.line);
    }
}

TEST(JobCenterListView, TheHeaderStaysInPlaceWhileTheRowsScroll)
{
    JobCenterHarness harness(2);
    std::vector<JobCenterHarness::Job> jobs;
    for (int i = 0; i < 8; ++i) {
        jobs.push_back(harness.submit("image.resize", false, 1));
        ASSERT_TRUE(harness.finish(jobs.back()));
    }
    QScrollArea scroll;
    auto* view = new JobCenterListView(harness.center);
    scroll.setWidget(view);
    scroll.setWidgetResizable(true);
    scroll.resize(380, 200);
    scroll.show();
    QApplication::processEvents();
    QScrollBar* bar = scroll.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 100);
    auto headerAtTopOfSight = [&] {
        const QImage shot = scroll.viewport()->grab().toImage();
        if (const char* folder = std::getenv("KIVO_SCREENSHOT_DIR"))
            shot.save(QString::fromLocal8Bit(folder) + "/job-center-scrolled-" + QString::number(bar->value()) + ".png");
        // The Clear control's accent text inside the top band of what is in sight.
        const QRect clear = view->clearControl().translated(0, view->y());
        const QColor ink = PlissaChrome::accent().color();
        int accent = 0;
        for (int y = clear.top(); y <= clear.bottom(); ++y)
            for (int x = clear.left(); x <= clear.right(); ++x) {
                const QColor at(shot.pixel(x, y));
                accent += std::abs(at.red() - ink.red()) + std::abs(at.green() - ink.green()) + std::abs(at.blue() - ink.blue()) < 90;
            }
        return clear.top() >= 0 && clear.bottom() < JobCenterListView::headerHeight && accent > 10;
    };
    EXPECT_TRUE(headerAtTopOfSight());
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    EXPECT_TRUE(headerAtTopOfSight()) << "scrolled to " << bar->value();
    // A click on Clear where it is drawn clears the finished jobs.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, view->clearControl().center());
    EXPECT_TRUE(harness.center.jobs().empty());
}

}
}
