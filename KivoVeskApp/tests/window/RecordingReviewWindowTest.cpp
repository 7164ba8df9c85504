// The review window on the test desktop: driven with xdotool like a user,
// over movies that ffmpeg makes in the test, its outputs read back with
// ffprobe and by another process.

#include "KivoVeskApp/Review/RecordingDragHandleView.h"
#include "KivoVeskApp/Review/RecordingEditBar.h"
#include "KivoVeskApp/Review/RecordingPlayerView.h"
#include "KivoVeskApp/Review/RecordingReviewBar.h"
#include "KivoVeskApp/Review/RecordingReviewControls.h"
#include "KivoVeskApp/Editor/VeskBarButton.h"
#include "KivoVeskApp/Editor/VeskEditorAlerts.h"
#include "KivoVeskApp/RecordingTimeline/RecordingTimeline.h"
#include "KivoVeskApp/RecordingTimeline/RecordingTimelineAccessibility.h"
#include "KivoVeskApp/tests/RecordingReviewWindowFixture.h"
#include "KivoVesk/tests/JoinedMovieSupport.h"
#include "KivoVesk/tests/ThreadBytesRead.h"
#include "KivoVesk/VideoEdit/MovieContainerHandoff.h"
#include "Platform/Localization.h"
#include "testsupport/X11WindowPlacement.h"
#include "Platform/NameInSentence.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QUrl>
#include <QtGui/QCursor>
#include <QtGui/QScreen>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <regex>

namespace kivo::test {
namespace {

QString reviewXdotool(const QStringList& arguments)
{
    const HelperRun run = runHelperProcess(QStringLiteral("xdotool"), arguments);
    EXPECT_TRUE(run.succeeded) << run.error;
    return QString::fromStdString(run.output).trimmed();
}

// Gives the window the keyboard, then types the keys as the X server would.
void reviewKeys(QWidget& window, const QStringList& keys)
{
    const QString id = QString::number(window.winId());
    reviewXdotool({ "windowactivate", "--sync", id });
    QTest::qWait(100);
    for (const QString& key : keys) {
        reviewXdotool({ "key", "--clearmodifiers", key });
        QTest::qWait(60);
        QCoreApplication::processEvents();
    }
    for (int i = 0; i < 4; ++i) {
        QTest::qWait(30);
        QCoreApplication::processEvents();
    }
}

void reviewPointerClick(QWidget& target)
{
    const QPoint global = target.mapToGlobal(target.rect().center());
    // No --sync: xdotool then waits its 15 s out when the pointer is already there.
    reviewXdotool({ "mousemove", QString::number(global.x()), QString::number(global.y()), "click", "1" });
    for (int i = 0; i < 6; ++i) {
        QTest::qWait(40);
        QCoreApplication::processEvents();
    }
}

// Every mouse press the application receives while it lives, with the widget
// it went to and where: what a click that a button never saw went to.
class ReviewMousePresses : public QObject {
public:
    ReviewMousePresses() { qApp->installEventFilter(this); }
    ~ReviewMousePresses() override { qApp->removeEventFilter(this); }
    QStringList seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            seen << QStringLiteral("%1 %2 at %3,%4")
                        .arg(event->type() == QEvent::MouseButtonPress ? QStringLiteral("press") : QStringLiteral("double"),
                            QString::fromLatin1(watched->metaObject()->className()))
                        .arg(mouse->globalPosition().x())
                        .arg(mouse->globalPosition().y());
        }
        return false;
    }
};

std::string reviewFfprobe(const std::filesystem::path& file, const QString& entries, const QString& streams = {})
{
    QStringList arguments { "-v", "error" };
    if (!streams.isEmpty())
        arguments << "-select_streams" << streams;
    arguments << "-show_entries" << entries << "-of" << "default=noprint_wrappers=1:nokey=1"
              << QString::fromStdString(file.string());
    const HelperRun run = runHelperProcess(QStringLiteral("ffprobe"), arguments);
    EXPECT_TRUE(run.succeeded) << run.error;
    return QString::fromStdString(run.output).trimmed().toStdString();
}

std::string reviewLeadingBytes(const std::filesystem::path& file, std::size_t count)
{
    std::ifstream in(file, std::ios::binary);
    std::string bytes(count, '\0');
    in.read(bytes.data(), std::streamsize(count));
    bytes.resize(std::size_t(in.gcount()));
    return bytes;
}

class RecordingReviewDesktopTest : public RecordingReviewWindowTest {
protected:
    void SetUp() override
    {
        RecordingReviewWindowTest::SetUp();
        SKIP_OR_FAIL_WITHOUT_PEER(ffmpegIsAvailable(), "ffmpeg and ffprobe");
        SKIP_OR_FAIL_WITHOUT_PEER(programIsAvailable(QStringLiteral("xdotool")), "xdotool");
    }
};

// A movie's name shows in its window's title as the app's other windows show
// a name: a tab, a line break or another control character as a visible mark
// (never a box, nor a title cut in two), the name's own direction overrides
// ended inside it and the whole isolated, so that a right-to-left name keeps
// its order and a "[*]" in it stays.
TEST_F(RecordingReviewDesktopTest, AMoviesNameShowsInItsTitleWithItsControlsAsVisibleMarks)
{
    const auto movie = makeMovie("title.mp4", 1);
    struct Row {
        const char* name;
        const char* title; // as the window manager has it
    };
    const Row rows[] = {
        { "\u05d4\u05e7\u05dc\u05d8\u05d4\t\u05e9\u05dc \u05d9\u05d5\u05dd", "\u2068\u05d4\u05e7\u05dc\u05d8\u05d4\u21e5\u05e9\u05dc \u05d9\u05d5\u05dd\u2069" },
        { "\u062a\u0633\u062c\u064a\u0644\n\u0627\u0644\u0634\u0627\u0634\u0629", "\u2068\u062a\u0633\u062c\u064a\u0644\u21b5\u0627\u0644\u0634\u0627\u0634\u0629\u2069" },
        { "bell\x07 next\u0085 csi\u009b end", "\u2068bell\u2407 next\u21b5 csi\ufffd end\u2069" },
        { "\u202e\u05d0 evil \u2067kept", "\u2068\u202e\u05d0 evil \u2067kept\u2069\u202c\u2069" },
        { "clip [*] \u05d0", "\u2068clip [*] \u05d0\u2069" },
        // Plain text stays as the desktop lists and searches it.
        { "Kivo Vesk Recording 2026-12-18 04.31.00", "Kivo Vesk Recording 2026-12-18 04.31.00" },
    };
    std::vector<QWidget*> windows;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto named = folder.path() / (std::string(row.name) + ".mp4");
        std::filesystem::copy_file(movie, named);
        QWidget& window = *openMovie(named).window();
        windows.push_back(&window);
        const QString shown = reviewXdotool({ "getwindowname", QString::number(window.winId()) });
        EXPECT_EQ(shown.toStdString(), row.title);
        for (const QChar c : shown)
            EXPECT_FALSE(c.category() == QChar::Other_Control) << "a control character in the title: U+" << std::hex << int(c.unicode());
    }
    if (const char* folderName = std::getenv("KIVO_SCREENSHOT_DIR"))
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(folderName) + QStringLiteral("/review-titles.png"));
}

TEST_F(RecordingReviewDesktopTest, TheKeysOfTheWindowDriveTheReview)
{
    auto& controller = openMovie(makeMovie("keys.mp4"));
    RecordingReviewModel& model = controller.model();
    QWidget& window = *controller.window();
    EXPECT_EQ(window.windowTitle().remove("[*]"), "keys");
    const MediaTime frame = model.history()->current().source().frameDuration;

    // Right steps one frame, Shift+Right a second, Left and Shift+Left back.
    reviewKeys(window, { "Right" });
    EXPECT_EQ(model.playhead(), frame);
    reviewKeys(window, { "shift+Right" });
    EXPECT_EQ(model.playhead(), frame + MediaTime(1, 1));
    reviewKeys(window, { "shift+Left", "Left" });
    EXPECT_EQ(model.playhead(), MediaTime::zero());

    // S splits at the playhead, I and O trim, Ctrl+Z and Ctrl+Shift+Z undo and redo.
    reviewKeys(window, { "shift+Right", "s" });
    ASSERT_EQ(model.history()->current().splitPoints().size(), 1u);
    EXPECT_EQ(model.history()->current().splitPoints().front(), MediaTime(1, 1));
    reviewKeys(window, { "o" });
    EXPECT_EQ(model.history()->current().outPoint(), MediaTime(1, 1));
    reviewKeys(window, { "ctrl+z" });
    EXPECT_EQ(model.history()->current().outPoint(), model.history()->current().source().duration);
    reviewKeys(window, { "ctrl+shift+z" });
    EXPECT_EQ(model.history()->current().outPoint(), MediaTime(1, 1));
    reviewKeys(window, { "ctrl+z", "Left", "i" });
    EXPECT_EQ(model.history()->current().inPoint(), MediaTime(1, 1) - frame);
    // Alt+S is not the review's: nothing splits again.
    reviewKeys(window, { "alt+s" });
    EXPECT_EQ(model.history()->current().splitPoints().size(), 1u);

    // Escape leaves crop mode without applying the draft, and only there.
    controller.controls()->editBar()->cropButton()->click();
    EXPECT_EQ(model.mode(), RecordingEditMode::crop);
    model.setCropDraft(QRectF(0.1, 0.1, 0.5, 0.5));
    reviewKeys(window, { "Escape" });
    EXPECT_EQ(model.mode(), RecordingEditMode::none);
    EXPECT_FALSE(model.history()->current().cropRect().has_value());

    // Space plays; the reported time moves on by itself; Space pauses.
    reviewKeys(window, { "Home", "space" });
    EXPECT_TRUE(waitWithEvents([&] { return model.isPlaying() && model.playhead() > MediaTime(1, 1); }, 10000))
        << model.playhead().seconds();
    reviewKeys(window, { "space" });
    EXPECT_TRUE(waitWithEvents([&] { return !model.isPlaying(); }, 5000));
}

TEST_F(RecordingReviewDesktopTest, PlayingDrawsEachPictureOnceAndLeavesTheBarsBeAtThePlayheadsReports)
{
    // While playing, the playhead is reported 60 times a second: each report
    // drew the picture again under the empty crop and blur overlay (106
    // paints a second for 60 frames) and every button of the bars again from
    // its SVG. Each picture is drawn once, and the buttons not at all.
    RecordingReviewWindowController& controller = openMovie(makeMovie("played.mp4", 3, 30));
    struct Paints : QObject {
        RecordingPlayerView* view = nullptr;
        int pictures = 0, samePicture = 0, buttons = 0;
        qint64 lastPicture = 0;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() != QEvent::Paint)
                return false;
            if (watched != view) {
                ++buttons;
                return false;
            }
            const qint64 picture = view->currentFrame().cacheKey();
            ++(picture == lastPicture ? samePicture : pictures);
            lastPicture = picture;
            return false;
        }
    } paints;
    paints.view = controller.playerView();
    paints.lastPicture = paints.view->currentFrame().cacheKey();
    paints.view->installEventFilter(&paints);
    const auto buttons = controller.window()->findChildren<VeskBarButton*>();
    for (VeskBarButton* button : buttons)
        if (button != controller.controls()->editBar()->playButton())
            button->installEventFilter(&paints);
    RecordingReviewModel& model = controller.model();
    model.togglePlayback();
    ASSERT_TRUE(waitWithEvents([&] { return model.playhead() > MediaTime(2, 1); }, 10000)) << model.playhead().seconds();
    model.pause();
    EXPECT_GE(paints.pictures, 10) << "the pictures played were drawn";
    EXPECT_LE(paints.samePicture, 3) << paints.samePicture << " paints of a picture already drawn, for " << paints.pictures << " pictures";
    EXPECT_LE(paints.buttons, 2 * static_cast<int>(buttons.size())) << paints.buttons << " paints of " << buttons.size() - 1 << " buttons";
    for (VeskBarButton* button : buttons)
        button->removeEventFilter(&paints);
    paints.view->removeEventFilter(&paints);
}

TEST_F(RecordingReviewDesktopTest, SaveWritesTheQuickSaveNamesWithTheirCounterAndTheEditedMovie)
{
    auto& controller = openMovie(makeMovie("save.mp4"));
    RecordingReviewModel& model = controller.model();
    // Muted: the saved movie is rendered, and has no sound.
    controller.controls()->editBar()->muteButton()->click();
    ASSERT_TRUE(model.history()->current().isMuted);
    settle();
    EXPECT_TRUE(controller.window()->isWindowModified());

    RecordingReviewBar& bar = *controller.controls()->reviewBar();
    ASSERT_TRUE(saveAndWait(model, [&] { reviewPointerClick(*bar.saveButton()); }));
    ASSERT_TRUE(saveAndWait(model, [&] { reviewPointerClick(*bar.saveButton()); }));
    ASSERT_TRUE(saveAndWait(model, [&] { reviewKeys(*controller.window(), { "ctrl+s" }); }));
    ASSERT_EQ(savedFiles().size(), 3u);
    EXPECT_EQ(quickSaveFolderEntries(), 3u) << "no staging file left behind";

    const std::regex plain(R"(Kivo Vesk Recording \d{4}-\d{2}-\d{2} at \d{2}\.\d{2}\.\d{2}\.mp4)");
    const std::regex counted(R"(Kivo Vesk Recording \d{4}-\d{2}-\d{2} at \d{2}\.\d{2}\.\d{2} \((2|3)\)\.mp4)");
    int plainNames = 0, countedNames = 0;
    for (const auto& file : savedFiles()) {
        const std::string name = file.filename().string();
        plainNames += std::regex_match(name, plain);
        countedNames += std::regex_match(name, counted);
        EXPECT_EQ(reviewLeadingBytes(file, 8).substr(4), "ftyp") << name;
        EXPECT_EQ(reviewFfprobe(file, "stream=codec_type"), "video") << name << ": the sound was muted";
        EXPECT_EQ(reviewFfprobe(file, "stream=width,height", "v:0"), "320\n240") << name;
        EXPECT_NEAR(std::stod(reviewFfprobe(file, "format=duration")), 2.0, 0.1) << name;
    }
    // The three saves came within seconds: at least the first of a second has
    // the plain name, and a name taken in the same second got its counter.
    EXPECT_GE(plainNames, 1);
    EXPECT_EQ(plainNames + countedNames, 3);
    EXPECT_TRUE(model.hasCompletedOutput());
    EXPECT_FALSE(controller.window()->isWindowModified());
    EXPECT_EQ(model.renderCache().size(), 1u) << "one render for three saves of the same edits";
}

TEST_F(RecordingReviewDesktopTest, CopyPutsTheMovieOnTheClipboardForAnotherProcess)
{
    SKIP_OR_FAIL_WITHOUT_PEER(programIsAvailable(QStringLiteral("xclip")), "xclip");
    auto& controller = openMovie(makeMovie("copy.mp4"));
    reviewPointerClick(*controller.controls()->reviewBar()->copyButton());
    ASSERT_TRUE(waitWithEvents([&] { return controller.model().hasCompletedOutput(); }, 30000));
    EXPECT_EQ(controller.model().notice(), QString("Recording copied"));
    EXPECT_TRUE(controller.controls()->reviewBar()->noticeToast()->isVisible());

    // Another process pastes: the URI list names a copy that is the movie.
    QProcess paste;
    paste.start(QStringLiteral("xclip"), { "-selection", "clipboard", "-o", "-t", "text/uri-list" });
    ASSERT_TRUE(waitWithEvents([&] { return paste.state() == QProcess::NotRunning; }, 10000));
    const QString uris = QString::fromUtf8(paste.readAllStandardOutput()).trimmed();
    const QUrl url(uris.split(QRegularExpression("\\s+")).front());
    ASSERT_TRUE(url.isLocalFile()) << uris.toStdString();
    const std::filesystem::path pasted = url.toLocalFile().toStdString();
    EXPECT_NE(pasted, controller.model().url());
    EXPECT_TRUE(std::regex_match(pasted.filename().string(), std::regex(R"(Kivo Vesk Recording .*\.mp4)")));
    EXPECT_EQ(reviewFfprobe(pasted, "stream=codec_type"), "video\naudio");
    EXPECT_EQ(std::filesystem::file_size(pasted), std::filesystem::file_size(controller.model().url()));
}

// The title the window manager shows for a window.
std::string reviewShownTitle(QWidget& window)
{
    return reviewXdotool({ "getwindowname", QString::number(window.winId()) }).toStdString();
}

// A movie the user opened is on disk as it is: its title is unmarked and it
// closes without asking, by the window manager's Alt+F4, Ctrl+W or a close;
// edited, it is marked and asks, whichever way it is closed, and undone, it is
// as it was again. Escape closes no review window. A "[*]" in the file's name is shown as it is, never taken
// for the mark.
TEST_F(RecordingReviewDesktopTest, AnOpenedMovieClosesWithoutAskingUntilItIsEdited)
{
    const auto usersFile = makeMovie("holiday [*] \u2014 \u05e7\u05dc\u05d9\u05e4.mp4");
    // Set apart from the mark after it, as a right-to-left name is.
    const std::string name = nameInSentence(usersFile.stem().string());
    auto& first = openMovie(usersFile);
    EXPECT_EQ(reviewShownTitle(*first.window()), name);
    reviewKeys(*first.window(), { "Escape" });
    EXPECT_TRUE(first.window()->isVisible());
    reviewKeys(*first.window(), { "alt+F4" });
    ASSERT_TRUE(waitWithEvents([&] { return coordinator->controllers().empty(); })) << "Alt+F4 closed the window";
    EXPECT_TRUE(visibleAlerts().empty());
    reviewKeys(*openMovie(usersFile).window(), { "ctrl+w" });
    ASSERT_TRUE(waitWithEvents([&] { return coordinator->controllers().empty(); })) << "Ctrl+W closed the window";
    EXPECT_TRUE(visibleAlerts().empty());

    auto& second = openMovie(usersFile);
    QAbstractButton& mute = *second.controls()->editBar()->muteButton();
    mute.click();
    ASSERT_TRUE(waitWithEvents([&] { return reviewShownTitle(*second.window()) == name + "*"; }));
    mute.click();
    ASSERT_TRUE(waitWithEvents([&] { return reviewShownTitle(*second.window()) == name; })) << "undone, the movie is as it was";
    mute.click();
    ASSERT_TRUE(waitWithEvents([&] { return reviewShownTitle(*second.window()) == name + "*"; }));
    reviewKeys(*second.window(), { "ctrl+w" });
    ASSERT_TRUE(waitWithEvents([&] { return visibleAlerts().size() == 1; })) << "Ctrl+W asked about the edits";
    EXPECT_EQ(visibleAlerts().front()->text(), "Save changes to this recording?");
    click(*visibleAlerts().front(), "Cancel");
    settle();
    ASSERT_TRUE(second.window()->isVisible());
    EXPECT_FALSE(second.window()->close());
    ASSERT_TRUE(waitWithEvents([&] { return visibleAlerts().size() == 1; }));
    EXPECT_EQ(visibleAlerts().front()->text(), "Save changes to this recording?");
    click(*visibleAlerts().front(), "Cancel");
    settle();
    mute.click();
    ASSERT_TRUE(waitWithEvents([&] { return !second.window()->isWindowModified(); }));
    EXPECT_TRUE(second.window()->close());
    ASSERT_TRUE(waitWithEvents([&] { return coordinator->controllers().empty(); }));
    EXPECT_TRUE(visibleAlerts().empty());
    EXPECT_TRUE(std::filesystem::exists(usersFile));
    EXPECT_TRUE(savedFiles().empty());
}

// An edited movie of the user's asks about its edits, not as a new recording
// is asked about, by the desktop's close (Alt+F4) and at quit, in English and
// in Vietnamese. Saved, then undone and redone with the keys, it shows the
// saved edits again: unmarked, it closes without asking.
TEST_F(RecordingReviewDesktopTest, AnEditedMovieAsksAboutItsEditsUntilTheyAreSavedAsShown)
{
    const auto usersFile = makeMovie("trip \u05d8\u05d9\u05d5\u05dc.mp4");
    const std::string name = nameInSentence(usersFile.stem().string());
    auto& controller = openMovie(usersFile);
    QWidget& window = *controller.window();
    controller.controls()->editBar()->muteButton()->click();
    ASSERT_TRUE(waitWithEvents([&] { return reviewShownTitle(window) == name + "*"; }));

    reviewKeys(window, { "alt+F4" });
    ASSERT_TRUE(waitWithEvents([&] { return visibleAlerts().size() == 1; }));
    EXPECT_EQ(visibleAlerts().front()->text(), "Save changes to this recording?");
    EXPECT_EQ(visibleAlerts().front()->informativeText(), "Your edits have not been copied or saved.");
    click(*visibleAlerts().front(), "Cancel");
    settle();
    ASSERT_TRUE(window.isVisible());

    {
        struct EnglishAfter {
            ~EnglishAfter() { setLanguageOverride(""); }
        } english;
        setLanguageOverride("vi");
        std::optional<bool> quit;
        coordinator->confirmQuit([&](bool mayQuit) { quit = mayQuit; });
        ASSERT_TRUE(waitWithEvents([&] { return visibleAlerts().size() == 1; }));
        EXPECT_EQ(visibleAlerts().front()->text(), QString::fromUtf8("L\u01b0u c\u00e1c thay \u0111\u1ed5i c\u1ee7a b\u1ea3n quay n\u00e0y?"));
        EXPECT_EQ(visibleAlerts().front()->informativeText(),
            QString::fromUtf8("C\u00e1c ch\u1ec9nh s\u1eeda c\u1ee7a b\u1ea1n ch\u01b0a \u0111\u01b0\u1ee3c sao ch\u00e9p hay l\u01b0u."));
        click(*visibleAlerts().front(), QString::fromUtf8("H\u1ee7y"));
        ASSERT_TRUE(waitWithEvents([&] { return quit.has_value(); }));
        EXPECT_EQ(quit, false);
    }

    // A second edit, so that its undo shows edits that are on no disk.
    reviewKeys(window, { "Right", "Right", "Right", "i" });
    ASSERT_NE(controller.model().history()->current().inPoint(), MediaTime::zero());
    ASSERT_TRUE(saveAndWait(controller.model(), [&] { reviewKeys(window, { "ctrl+s" }); }));
    ASSERT_TRUE(waitWithEvents([&] { return reviewShownTitle(window) == name; }));
    reviewKeys(window, { "ctrl+z" });
    ASSERT_TRUE(waitWithEvents([&] { return reviewShownTitle(window) == name + "*"; })) << "undone, the edits shown are saved nowhere";
    reviewKeys(window, { "ctrl+shift+z" });
    ASSERT_TRUE(waitWithEvents([&] { return reviewShownTitle(window) == name; })) << "redone, the movie is the saved one";
    reviewKeys(window, { "alt+F4" });
    ASSERT_TRUE(waitWithEvents([&] { return coordinator->controllers().empty(); })) << "the saved edits asked again";
    EXPECT_TRUE(visibleAlerts().empty());
    EXPECT_EQ(savedFiles().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(usersFile));
}

TEST_F(RecordingReviewDesktopTest, UnsavedEditsAskAtCloseAndAtQuit)
{
    const auto owned = makeMovie("fresh.mp4");
    auto& controller = coordinator->present(owned, "fresh");
    ASSERT_TRUE(waitWithEvents([&] { return controller.model().history().has_value(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    // A fresh recording is on no disk of the user's: marked from the start.
    EXPECT_EQ(reviewShownTitle(*controller.window()), "fresh*");

    // Closing asks; a second close while the question is up asks nothing more.
    EXPECT_FALSE(controller.window()->close());
    ASSERT_TRUE(waitWithEvents([&] { return visibleAlerts().size() == 1; }));
    QMessageBox& alert = *visibleAlerts().front();
    EXPECT_EQ(alert.text(), "Save this recording?");
    EXPECT_EQ(alert.informativeText(), "Your recording has not been copied or saved.");
    EXPECT_EQ(alert.windowModality(), Qt::WindowModal);
    EXPECT_FALSE(controller.window()->close());
    settle();
    EXPECT_EQ(visibleAlerts().size(), 1u);
    click(alert, "Cancel");
    settle();
    EXPECT_TRUE(controller.window()->isVisible());
    EXPECT_EQ(coordinator->controllers().size(), 1u);

    // The quit review asks the same question; Cancel refuses the quit.
    std::optional<bool> quit;
    coordinator->confirmQuit([&](bool mayQuit) { quit = mayQuit; });
    ASSERT_TRUE(waitWithEvents([&] { return visibleAlerts().size() == 1; }));
    click(*visibleAlerts().front(), "Cancel");
    ASSERT_TRUE(waitWithEvents([&] { return quit.has_value(); }));
    EXPECT_EQ(quit, false);

    // Save in the question writes a quick save and lets the quit go on.
    quit.reset();
    coordinator->confirmQuit([&](bool mayQuit) { quit = mayQuit; });
    ASSERT_TRUE(waitWithEvents([&] { return visibleAlerts().size() == 1; }));
    click(*visibleAlerts().front(), "Save");
    ASSERT_TRUE(waitWithEvents([&] { return quit.has_value(); }, 30000));
    EXPECT_EQ(quit, true);
    EXPECT_EQ(savedFiles().size(), 1u);

    // Once delivered the window closes without asking; an edit brings the
    // question back, about the edits: the recording itself was saved.
    controller.controls()->editBar()->muteButton()->click();
    EXPECT_FALSE(controller.window()->close());
    ASSERT_TRUE(waitWithEvents([&] { return visibleAlerts().size() == 1; }));
    EXPECT_EQ(visibleAlerts().front()->text(), "Save changes to this recording?");
    click(*visibleAlerts().front(), "Don\u2019t Save");
    ASSERT_TRUE(waitWithEvents([&] { return coordinator->controllers().empty(); }));
    // The fresh recording was the window's: it goes with it; the saved copy stays.
    EXPECT_FALSE(std::filesystem::exists(owned));
    EXPECT_EQ(savedFiles().size(), 1u);
}

// Closing asks "Save this recording?"; the recording is saved from the review
// window behind it instead: that answers the question. The alert goes, the
// close goes on, and there is one file (the alert's own Save wrote another).
// On this desktop the window-modal alert keeps the pointer from the window
// behind it, so its Save button is pressed as the toolkit presses it.
TEST_F(RecordingReviewDesktopTest, SavingBehindTheCloseAlertAnswersItAndWritesOneFile)
{
    auto& controller = coordinator->present(makeMovie("fresh.mp4"), "fresh");
    ASSERT_TRUE(waitWithEvents([&] { return controller.model().history().has_value(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    EXPECT_FALSE(controller.window()->close());
    ASSERT_TRUE(waitWithEvents([&] { return visibleAlerts().size() == 1; }));
    controller.controls()->reviewBar()->saveButton()->click();
    ASSERT_TRUE(waitWithEvents([&] { return savedFiles().size() == 1; }, 60000)) << "the save did not reach the window";
    EXPECT_TRUE(waitWithEvents([&] { return visibleAlerts().empty(); })) << "the alert stayed up";
    EXPECT_TRUE(waitWithEvents([&] { return coordinator->controllers().empty(); })) << "the close did not go on";
    settle();
    EXPECT_EQ(savedFiles().size(), 1u);
}

// The app ends without the review answering (a second termination request):
// a fresh recording nothing has delivered is kept in the quick-save folder,
// byte for byte; an opened file of the user's stays where it is.
TEST_F(RecordingReviewDesktopTest, EndingTheAppKeepsAnUndeliveredRecordingInTheQuickSaveFolder)
{
    const auto owned = makeMovie("fresh.mp4");
    const auto usersFile = makeMovie("users.mp4");
    const auto bytes = std::filesystem::file_size(owned);
    auto& fresh = coordinator->present(owned, "fresh");
    ASSERT_TRUE(waitWithEvents([&] { return fresh.model().history().has_value(); }));
    std::optional<std::string> opened;
    coordinator->open(usersFile, [&](std::exception_ptr error) { opened = error ? "failed" : "opened"; });
    ASSERT_TRUE(waitWithEvents([&] { return opened.has_value() && coordinator->controllers().size() == 2; }, 20000));

    coordinator->closeAll();

    EXPECT_FALSE(std::filesystem::exists(owned));
    const auto kept = savedFiles();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(std::filesystem::file_size(kept.front()), bytes);
    EXPECT_EQ(reviewFfprobe(kept.front(), "stream=codec_type"), "video\naudio");
    EXPECT_TRUE(std::filesystem::exists(usersFile));
}

TEST_F(RecordingReviewDesktopTest, ShowInFilesSavesOnceThenRevealsTheSavedFile)
{
    auto& controller = openMovie(makeMovie("reveal.mp4"));
    RecordingReviewBar& bar = *controller.controls()->reviewBar();
    reviewPointerClick(*bar.revealButton());
    ASSERT_TRUE(waitWithEvents([&] { return revealed.size() == 1; }, 30000));
    ASSERT_EQ(savedFiles().size(), 1u);
    EXPECT_EQ(revealed.front(), savedFiles().front());
    reviewPointerClick(*bar.revealButton());
    ASSERT_TRUE(waitWithEvents([&] { return revealed.size() == 2; }, 30000));
    EXPECT_EQ(savedFiles().size(), 1u) << "revealed again without a second save";
}

// The drag handle into another process: the other application receives a file
// it can read while our drag runs, and it is the edited movie (muted here).
TEST_F(RecordingReviewDesktopTest, DraggingTheHandleIntoAnotherApplicationDeliversTheEditedMovie)
{
    auto& controller = openMovie(makeMovie("drag.mp4"));
    controller.controls()->editBar()->muteButton()->click();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    ASSERT_TRUE(moveAndWaitUntilPlaced(*controller.window(), QPoint(40, 40))) << "the window manager never put the window where it was moved";
    settle();

    const auto received = folder.path() / "received.mp4";
    QProcess target;
    target.start(QCoreApplication::applicationDirPath() + QStringLiteral("/VeskDropTargetHelper"),
        { QString::fromStdString(received.string()), QStringLiteral("1200"), QStringLiteral("200") });
    ASSERT_TRUE(target.waitForStarted()) << helperStartFailure(target);
    QByteArray output;
    ASSERT_TRUE(waitWithEvents([&] {
        output += target.readAllStandardOutput();
        return output.contains('\n');
    }, 20000)) << "the drop target never showed";
    const QList<QByteArray> ready = output.trimmed().split(' ');
    ASSERT_EQ(ready.size(), 3);
    const QPoint drop(ready[1].toInt(), ready[2].toInt());

    QWidget* handle = controller.controls()->reviewBar()->dragHandle();
    const QPoint grab = handle->mapToGlobal(handle->rect().center());
    const auto at = [](QPoint p) { return QStringList { QString::number(p.x()), QString::number(p.y()) }; };
    // Held past the drag distance first: the handle makes the movie before the drag starts.
    const QStringList steps = QStringList { "mousemove" } + at(grab) + QStringList { "sleep", "0.3", "mousedown", "1", "sleep", "0.2", "mousemove" }
        + at(grab + QPoint(12, -6)) + QStringList { "sleep", "1.5", "mousemove" } + at(drop - QPoint(20, 0))
        + QStringList { "sleep", "0.5", "mousemove" } + at(drop) + QStringList { "sleep", "0.5", "mouseup", "1" };
    QProcess pointer;
    pointer.start(QStringLiteral("xdotool"), steps);
    ASSERT_TRUE(pointer.waitForStarted()) << helperStartFailure(pointer);

    ASSERT_TRUE(waitWithEvents([&] { return target.state() == QProcess::NotRunning; }, 60000)) << "no drop arrived";
    output += target.readAllStandardOutput();
    waitWithEvents([&] { return pointer.state() == QProcess::NotRunning; });
    EXPECT_TRUE(output.contains("dropped copied=1")) << output.toStdString();
    EXPECT_EQ(reviewLeadingBytes(received, 8).substr(4), "ftyp");
    EXPECT_EQ(reviewFfprobe(received, "stream=codec_type"), "video") << "the muted movie, not the source";
    EXPECT_NEAR(std::stod(reviewFfprobe(received, "format=duration")), 2.0, 0.1);
    EXPECT_TRUE(std::filesystem::exists(controller.model().url())) << "the source stays where it is";
}

// The first blur region makes room for its lane in the timeline. The review bar
// must stay where it is meanwhile: a layout laid out before the controls had
// grown pushed the bar down under the window's edge, and a click on Save that
// arrived then landed on the timeline.
TEST_F(RecordingReviewDesktopTest, TheFirstBlurRegionLeavesTheReviewBarWhereTheClickAims)
{
    auto& controller = openMovie(makeMovie("lanes.mp4"));
    QWidget& window = *controller.window();
    QAbstractButton& save = *controller.controls()->reviewBar()->saveButton();
    const QPoint aimed = save.mapTo(&window, save.rect().center());
    ASSERT_EQ(window.childAt(aimed), &save);

    RecordingReviewModel& model = controller.model();
    model.toggleBlurMode();
    model.addBlurRegion();
    ASSERT_EQ(model.history()->current().blurs().size(), 1u);
    // The turn of the event loop after the edit, a step at a time in either
    // order: the window's own requests and the calls queued for the turn.
    const QWidget* timeline = controller.controls()->timeline();
    const auto clickLandsOnSave = [&](const char* step) {
        const QWidget* under = window.childAt(aimed);
        EXPECT_EQ(under, &save) << step << ": the click lands on " << (under ? under->metaObject()->className() : "nothing");
        EXPECT_LE(timeline->mapTo(&window, QPoint(0, timeline->height())).y(), save.mapTo(&window, QPoint(0, 0)).y()) << step;
    };
    clickLandsOnSave("at once");
    for (const auto [type, step] : { std::pair { QEvent::LayoutRequest, "laid out" }, std::pair { QEvent::MetaCall, "queued calls" },
             std::pair { QEvent::LayoutRequest, "laid out again" } }) {
        QCoreApplication::sendPostedEvents(nullptr, type);
        clickLandsOnSave(step);
    }
    EXPECT_EQ(timeline->height(), RecordingReviewControls::timelineHeightWithBlurLanes);
    settle();
    EXPECT_EQ(window.childAt(aimed), &save);
    EXPECT_EQ(controller.controlsHeight(), RecordingReviewControls::heightFor(model));
}

// A blur drawn with the pointer over the right half of the picture in the
// window lands on the right half of the saved movie's pixels, and nowhere else.
TEST_F(RecordingReviewDesktopTest, ABlurDrawnOverThePictureIsWhereTheSavedMovieIsBlurred)
{
    const auto source = makeMovie("blur.mp4");
    auto& controller = openMovie(source);
    controller.controls()->editBar()->blurButton()->click();
    ASSERT_EQ(controller.model().mode(), RecordingEditMode::blur);
    settle();
    RecordingPlayerView& view = *controller.playerView();
    const QRectF picture = view.videoRect();
    ASSERT_FALSE(picture.isEmpty());
    // Movie pixels (of 320 x 240) to the screen, through the picture as the view shows it.
    const auto onScreen = [&](QPointF moviePixel) {
        return view.mapToGlobal((picture.topLeft() + QPointF(moviePixel.x() * picture.width() / 320, moviePixel.y() * picture.height() / 240)).toPoint());
    };
    const QPoint from = onScreen({ 162, 6 }), to = onScreen({ 314, 234 });
    QStringList drag { "mousemove", QString::number(from.x()), QString::number(from.y()), "sleep", "0.1", "mousedown", "1" };
    for (int step = 1; step <= 4; ++step) {
        const QPoint at = from + (to - from) * step / 4;
        drag << "sleep" << "0.05" << "mousemove" << QString::number(at.x()) << QString::number(at.y());
    }
    drag << "sleep" << "0.1" << "mouseup" << "1";
    reviewXdotool(drag);
    ASSERT_TRUE(waitWithEvents([&] { return controller.model().history()->current().blurs().size() == 1; }))
        << "no blur region drawn";

    QAbstractButton& save = *controller.controls()->reviewBar()->saveButton();
    int saveClicks = 0, savePresses = 0;
    QObject::connect(&save, &QAbstractButton::clicked, [&] { ++saveClicks; });
    QObject::connect(&save, &QAbstractButton::pressed, [&] { ++savePresses; });
    ReviewMousePresses presses;
    reviewPointerClick(save);
    // The limit ends a hang; the blurred export itself takes seconds. The
    // message says at a timeout whether the export ran or the click was lost,
    // and what had the pointer or stood in front of the window.
    const auto state = [&] {
        QStringList shown;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top != controller.window())
                shown << QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(top->metaObject()->className()), top->windowTitle());
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            shown << QStringLiteral("alert \"%1\"").arg(box->text());
        const QWidget* grabber = QWidget::mouseGrabber();
        // The X window under the pointer, as the server sees it: ours, or another client's in front of it.
        const QString under = reviewXdotool({ "getmouselocation", "--shell" }).section(QStringLiteral("WINDOW="), 1).trimmed();
        const QString underName = under.isEmpty() ? QString() : reviewXdotool({ "getwindowname", under });
        const QString extra = QStringLiteral("; save pressed %1, clicked %2, enabled %3; mode %4, blurs %5; mouse grabber %6; on show: %7; "
                                             "presses the app received: %8; X window under the pointer %9 \"%10\" (ours %11)")
                                  .arg(savePresses).arg(saveClicks).arg(save.isEnabled())
                                  .arg(static_cast<int>(controller.model().mode()))
                                  .arg(controller.model().history()->current().blurs().size())
                                  .arg(grabber ? QString::fromLatin1(grabber->metaObject()->className()) : QStringLiteral("none"))
                                  .arg(shown.join(QStringLiteral(", ")))
                                  .arg(presses.seen.join(QStringLiteral(", ")))
                                  .arg(under, underName)
                                  .arg(controller.window()->winId());
        const RecordingReviewModel& model = controller.model();
        QWidget& window = *controller.window();
        const QRect server = x11ServerGeometry(window);
        const QPoint qt = window.mapToGlobal(QPoint(0, 0));
        const QPoint pointer = QCursor::pos();
        const QPoint button = controller.controls()->reviewBar()->saveButton()->mapToGlobal(QPoint(0, 0));
        return QStringLiteral("saved %1, exporting %2, task %3, progress %4, cache %5, window at %6,%7 %8x%9 (server %10,%11 %12x%13), pointer %14,%15, save button at %16,%17")
            .arg(savedFiles().size()).arg(model.isExporting()).arg(model.hasExportTask()).arg(model.exportProgress())
            .arg(model.renderCache().size()).arg(qt.x()).arg(qt.y()).arg(window.width()).arg(window.height())
            .arg(server.x()).arg(server.y()).arg(server.width()).arg(server.height()).arg(pointer.x()).arg(pointer.y())
            .arg(button.x()).arg(button.y())
            .append(extra)
            .toStdString();
    };
    ASSERT_TRUE(waitWithEvents([&] { return savedFiles().size() == 1 && !controller.model().isExporting(); }, 240000)) << state();
    const auto frameAt = [&](const std::filesystem::path& movie, const char* name) {
        const auto png = folder.path() / name;
        const HelperRun run = runHelperProcess(QStringLiteral("ffmpeg"), { "-v", "error", "-y", "-ss", "1", "-i",
            QString::fromStdString(movie.string()), "-frames:v", "1", QString::fromStdString(png.string()) });
        EXPECT_TRUE(run.succeeded) << run.error;
        return QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB32);
    };
    const QImage before = frameAt(source, "before.png");
    const QImage after = frameAt(savedFiles().front(), "after.png");
    ASSERT_EQ(after.size(), QSize(320, 240));
    ASSERT_EQ(before.size(), after.size());
    // Mean difference per channel in a band of columns, away from the region's edges.
    const auto difference = [&](int left, int right) {
        double sum = 0;
        int count = 0;
        for (int y = 20; y < 220; ++y)
            for (int x = left; x < right; ++x) {
                const QRgb a = before.pixel(x, y), b = after.pixel(x, y);
                sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
                count += 3;
            }
        return sum / count;
    };
    const double untouched = difference(10, 140), blurred = difference(185, 300);
    EXPECT_LT(untouched, 4) << "the left half is the source's, give or take the encoder";
    EXPECT_GT(blurred, 4 * std::max(untouched, 1.0)) << "the right half is blurred";
    // Its left edge where the drag began (movie column 162): a picture shifted
    // by a few points would move the blur into one band or out of the other.
    EXPECT_LT(difference(140, 156), 2 * std::max(untouched, 1.0)) << "just left of the edge";
    EXPECT_GT(difference(168, 184), 4 * std::max(untouched, 1.0)) << "just right of the edge";
}

TEST_F(RecordingReviewDesktopTest, SnapshotOpensTheCroppedFrameAtThePlayheadAtOnePointPerPixel)
{
    auto& controller = openMovie(makeMovie("snapshot.mp4"));
    RecordingReviewModel& model = controller.model();
    model.applyEdit([](VideoEditList& list) { list.setCropRect(QRectF(0, 0, 0.5, 0.5)); });
    model.seek(MediaTime(1, 1));
    reviewPointerClick(*controller.controls()->editBar()->snapshotButton());
    ASSERT_TRUE(waitWithEvents([&] { return snapshots.size() == 1; }, 20000));
    // Half of 320 x 240: the crop, at the movie's own pixels.
    EXPECT_EQ(snapshots.front().size(), QSize(160, 120));
    EXPECT_FALSE(model.isPlaying());
    EXPECT_TRUE(controller.window()->isVisible());
}

// An MPEG-TS movie cut between two of its packets inside a picture (it has no
// index): one alert as it opens says it is cut short in words for a file
// without an index, in English and in Vietnamese, naming it, and how much can
// be played, which is what the review plays.
TEST_F(RecordingReviewDesktopTest, AnMPEGTSMovieCutShortIsSaidCutInWordsForAFileWithoutAnIndex)
{
    const auto cut = makeMovie("cut \u2014 \u05e7\u05dc\u05d9\u05e4.ts", 4);
    // The first picture from 2 s on (after the first, a key picture) carried
    // in more than two packets, cut after its first half.
    std::istringstream lines(reviewFfprobe(cut, "packet=pts_time,pos,size", "v:0"));
    std::uintmax_t size = 0;
    std::optional<double> first;
    for (std::string time, position, bytes; !size && std::getline(lines, time) && std::getline(lines, bytes) && std::getline(lines, position);)
        if (std::stod(time) >= first.emplace(first.value_or(std::stod(time))) + 2 && std::stoll(bytes) > 2 * 184)
            size = std::stoull(position) + std::stoull(bytes) / 184 / 2 * 188;
    ASSERT_GT(size, 0u);
    std::filesystem::resize_file(cut, size);
    struct EnglishAfter {
        ~EnglishAfter() { setLanguageOverride(""); }
    } english;
    for (const char* language : { "en", "vi" }) {
        SCOPED_TRACE(language);
        setLanguageOverride(language);
        std::optional<std::exception_ptr> answer;
        coordinator->open(cut, [&](std::exception_ptr error) { answer = error; });
        ASSERT_TRUE(waitWithEvents([&] { return answer.has_value(); }));
        ASSERT_FALSE(*answer);
        auto& controller = *coordinator->controllers().back();
        ASSERT_TRUE(waitWithEvents([] { return visibleAlerts().size() == 1; }));
        QMessageBox* alert = visibleAlerts().front();
        const std::string said = alert->text().toStdString();
        const std::string expected = std::string(language) == "en"
            ? ": the file is cut short and its last pictures and sound are missing; only its first "
            : ": t\u1ec7p b\u1ecb c\u1eaft ng\u1eafn v\u00e0 thi\u1ebfu nh\u1eefng h\u00ecnh \u1ea3nh v\u00e0 \u00e2m thanh cu\u1ed1i c\u00f9ng; ch\u1ec9 ph\u00e1t \u0111\u01b0\u1ee3c ";
        EXPECT_EQ(said.rfind("\u2068cut \u2014 \u05e7\u05dc\u05d9\u05e4.ts\u2069" + expected, 0), 0u) << said;
        EXPECT_EQ(said.find("index"), std::string::npos) << said;
        std::smatch playable;
        ASSERT_TRUE(std::regex_search(said, playable, std::regex(R"(([0-9]+\.[0-9]+))"))) << said;
        // Up to where the picture cut at 2 s or the sound before it runs out.
        EXPECT_GT(std::stod(playable[1]), 1.5);
        EXPECT_LT(std::stod(playable[1]), 2.1);
        if (const char* folderName = std::getenv("KIVO_SCREENSHOT_DIR"))
            alert->grab().save(QString::fromLocal8Bit(folderName) + QStringLiteral("/review-cut-ts-%1.png").arg(language));
        click(*alert, alert->buttons().front()->text());
        settle();
        EXPECT_NEAR(controller.model().history()->current().source().duration.seconds(), std::stod(playable[1]), 0.006);
        controller.window()->close();
        settle();
    }
}

// A movie cut off halfway with its index in front: one alert in our words as
// it opens, saying how much can be played; the timeline's end and the summary
// say that length; a seek past the cut (as a click on the ruler) and playing
// on leave the position where the pictures end and add no alert; Space there
// plays it again from the start, as at the end of a whole movie; and a trim
// keeping time up to the cut saves, as does the movie unedited, each as long
// as it plays by ffprobe.
TEST_F(RecordingReviewDesktopTest, AMovieCutShortIsReviewedEditedAndSavedAsFarAsItPlays)
{
    const auto whole = makeMovie("whole.mp4", 6);
    const auto cut = folder.path() / "trunc2 — ½.mp4";
    const HelperRun faststart = runHelperProcess(QStringLiteral("ffmpeg"), { "-v", "error", "-y", "-i", QString::fromStdString(whole.string()),
                                                                               "-c", "copy", "-movflags", "faststart", QString::fromStdString(cut.string()) });
    ASSERT_TRUE(faststart.succeeded) << faststart.error;
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);
    auto& controller = openMovie(cut);
    RecordingReviewModel& model = controller.model();
    QWidget& window = *controller.window();
    ASSERT_TRUE(waitWithEvents([] { return visibleAlerts().size() == 1; }));
    QMessageBox* alert = visibleAlerts().front();
    const std::string said = alert->text().toStdString();
    EXPECT_EQ(said.rfind("\u2068trunc2 — ½.mp4\u2069: the file ends before the pictures and sound its index names", 0), 0u) << said;
    std::smatch playable;
    ASSERT_TRUE(std::regex_search(said, playable, std::regex(R"(only its first ([0-9.]+) seconds can be played)"))) << said;
    click(*alert, alert->buttons().front()->text());
    settle();

    // The review's length is what plays, wherever it is shown.
    const MediaTime length = model.history()->current().source().duration;
    EXPECT_NEAR(length.seconds(), std::stod(playable[1]), 0.006);
    EXPECT_GT(length, MediaTime(2, 1)) << "about half of the six seconds";
    EXPECT_LT(length, MediaTime(4, 1));
    const QString lengthText = RecordingReviewModel::timeText(length);
    EXPECT_TRUE(controller.controls()->reviewBar()->summaryLabel()->text().startsWith(lengthText + " \u00b7"))
        << controller.controls()->reviewBar()->summaryLabel()->text().toStdString();
    auto* timeline = qobject_cast<RecordingTimeline*>(controller.controls()->timeline());
    ASSERT_NE(timeline, nullptr);
    std::optional<QString> trimEnd;
    for (const auto& element : timeline->accessibleElements())
        if (element.label == "Trim end")
            trimEnd = element.value;
    EXPECT_EQ(trimEnd, std::optional(lengthText));

    model.seek(MediaTime(9, 2));
    ASSERT_TRUE(waitWithEvents([&] { return model.playhead() < MediaTime(4, 1); })) << model.playhead().seconds();
    const MediaTime end = model.playhead();
    EXPECT_EQ(end, length);
    model.seek(end - MediaTime(1, 1));
    reviewKeys(window, { "space" });
    ASSERT_TRUE(waitWithEvents([&] { return !model.isPlaying(); }, 10000));
    EXPECT_LE(model.playhead(), end);
    EXPECT_GE(model.playhead(), end - MediaTime(1, 10));
    EXPECT_TRUE(model.playbackEnded());
    settle();
    EXPECT_TRUE(visibleAlerts().empty()) << "said once";
    reviewKeys(window, { "space" });
    EXPECT_TRUE(waitWithEvents([&] { return model.isPlaying() && model.playhead() < MediaTime(1, 1); }, 5000))
        << "at the end Space plays from the start: playing " << model.isPlaying() << " at " << model.playhead().seconds();
    reviewKeys(window, { "space" });
    ASSERT_TRUE(waitWithEvents([&] { return !model.isPlaying(); }, 5000));

    // A trim from 1 s keeps time up to the cut: it saves, as long as it plays.
    model.seek(MediaTime::zero());
    reviewKeys(window, { "shift+Right", "i" });
    ASSERT_EQ(model.history()->current().inPoint(), MediaTime(1, 1));
    RecordingReviewBar& bar = *controller.controls()->reviewBar();
    ASSERT_TRUE(saveAndWait(model, [&] { reviewPointerClick(*bar.saveButton()); }));
    ASSERT_EQ(savedFiles().size(), 1u);
    EXPECT_NEAR(std::stod(reviewFfprobe(savedFiles().front(), "format=duration")), length.seconds() - 1, 0.1);
    // Unedited, the saved movie is the part that plays, not a copy of the file.
    reviewKeys(window, { "ctrl+z" });
    ASSERT_EQ(model.history()->current().inPoint(), MediaTime::zero());
    ASSERT_TRUE(saveAndWait(model, [&] { reviewPointerClick(*bar.saveButton()); }));
    ASSERT_EQ(savedFiles().size(), 2u);
    EXPECT_EQ(quickSaveFolderEntries(), 2u) << "no staging file left behind";
    for (const auto& saved : savedFiles()) {
        const double seconds = std::stod(reviewFfprobe(saved, "format=duration"));
        EXPECT_TRUE(std::abs(seconds - length.seconds()) < 0.1 || std::abs(seconds - (length.seconds() - 1)) < 0.1) << saved << ": " << seconds;
        const HelperRun decoded
            = runHelperProcess(QStringLiteral("ffmpeg"), { "-v", "error", "-i", QString::fromStdString(saved.string()), "-f", "null", "-" });
        EXPECT_TRUE(decoded.succeeded && decoded.error.empty()) << saved << ": " << decoded.error;
    }
    settle();
    EXPECT_TRUE(visibleAlerts().empty());
}

// A movie cut before its first whole picture (its index and 2 kB of what
// follows) opens no review: the alert the app shows for it names the file
// and says it holds no picture, in English and in Vietnamese. One cut inside
// its index (written last, as ffmpeg and most programs write it) is no movie
// the app can read: what the reader held of the index named no picture, and
// the alert said it held none. Neither alert is ever a bare string key.
TEST_F(RecordingReviewDesktopTest, AMovieCutBeforeItsFirstPictureIsRefusedByNameInEitherLanguage)
{
    const auto whole = makeMovie("whole.mp4");
    const auto bigEndian = [](const std::string& bytes, std::size_t at) {
        return (std::size_t(std::uint8_t(bytes[at])) << 24) | (std::size_t(std::uint8_t(bytes[at + 1])) << 16)
            | (std::size_t(std::uint8_t(bytes[at + 2])) << 8) | std::size_t(std::uint8_t(bytes[at + 3]));
    };
    struct Case {
        std::string name;
        QStringList arguments; // ffmpeg's remux of the whole movie
        std::function<std::size_t(std::size_t indexAt, std::size_t indexSize)> cutAt;
        std::string english, vietnamese;
    };
    const std::vector<Case> cases {
        { "phim cắt — ½.mp4", { "-c", "copy", "-movflags", "faststart" }, [](std::size_t at, std::size_t size) { return at + size + 2048; },
            "\u2068phim cắt — ½.mp4\u2069: the file holds no picture", "\u2068phim cắt — ½.mp4\u2069: tệp không chứa hình ảnh nào" },
        { "mục lục cắt — קליפ.mp4", { "-c", "copy" }, [](std::size_t at, std::size_t) { return at + 200; },
            "\u2068mục lục cắt — קליפ.mp4\u2069: the file is not a movie Kivo Vesk can read",
            "\u2068mục lục cắt — קליפ.mp4\u2069: tệp không phải là video mà Kivo Vesk đọc được" },
    };
    const std::regex bareKey(R"(\s*[a-z]+([A-Z][a-z]*)+\s*)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cut = folder.path() / c.name;
        const HelperRun remux = runHelperProcess(QStringLiteral("ffmpeg"),
            QStringList { "-v", "error", "-y", "-i", QString::fromStdString(whole.string()) } + c.arguments + QStringList { QString::fromStdString(cut.string()) });
        ASSERT_TRUE(remux.succeeded) << remux.error;
        const std::string bytes = reviewLeadingBytes(cut, std::size_t(std::filesystem::file_size(cut)));
        std::size_t indexAt = 0;
        while (indexAt + 8 <= bytes.size() && bytes.compare(indexAt + 4, 4, "moov") != 0)
            indexAt += std::max<std::size_t>(bigEndian(bytes, indexAt), 8);
        ASSERT_LT(indexAt + 8, bytes.size());
        std::filesystem::resize_file(cut, c.cutAt(indexAt, bigEndian(bytes, indexAt)));
        for (const auto& [language, said] : { std::pair { "en", c.english }, std::pair { "vi", c.vietnamese } }) {
            SCOPED_TRACE(language);
            setLanguageOverride(language);
            bool finished = false;
            coordinator->openEach({ cut }, [](std::exception_ptr error) {
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& failure) {
                    presentErrorAlert(failure, nullptr);
                } },
                [&] { finished = true; });
            ASSERT_TRUE(waitWithEvents([&] { return finished; }, 30000));
            setLanguageOverride("");
            EXPECT_TRUE(coordinator->controllers().empty()) << "no review of an empty movie";
            ASSERT_EQ(visibleAlerts().size(), 1u);
            QMessageBox* alert = visibleAlerts().front();
            EXPECT_EQ(alert->text().toStdString(), said);
            for (const QString& shown : { alert->text(), alert->informativeText() })
                EXPECT_FALSE(std::regex_match(shown.toStdString(), bareKey) || shown.contains(QStringLiteral("%@"))) << shown.toStdString();
            click(*alert, alert->buttons().front()->text());
            settle();
        }
    }
}

TEST_F(RecordingReviewDesktopTest, TheCoordinatorOpensEachFileAndShowsEachFailure)
{
    const auto first = makeMovie("first.mp4");
    const auto second = makeMovie("second.mp4", 1);
    // A movie cut short, and a text file with a movie's name.
    const auto truncated = folder.path() / "truncated.mp4";
    {
        const std::string bytes = reviewLeadingBytes(first, std::size_t(std::filesystem::file_size(first) / 3));
        std::ofstream(truncated, std::ios::binary) << bytes;
    }
    const auto text = folder.write("notes.mp4", "These are not the frames you are looking for.\n");

    std::vector<std::string> failures;
    bool finished = false;
    coordinator->openEach({ first, truncated, text, second },
        [&](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& failure) {
                failures.push_back(failure.what());
            }
        },
        [&] { finished = true; });
    ASSERT_TRUE(waitWithEvents([&] { return finished; }, 30000));
    EXPECT_EQ(failures.size(), 2u);
    for (const auto& failure : failures)
        EXPECT_FALSE(failure.empty());
    const auto controllers = coordinator->controllers();
    ASSERT_EQ(controllers.size(), 2u);
    EXPECT_EQ(controllers[0]->model().url(), first);
    EXPECT_EQ(controllers[1]->model().url(), second);
    EXPECT_FALSE(controllers[0]->model().ownsSource());

    // Closing one removes exactly that one; a user's file stays.
    controllers[0]->model().markOutputCompleted(VeskOutputKind::save, Qt::NoModifier, false);
    EXPECT_TRUE(controllers[0]->window()->close());
    settle();
    ASSERT_EQ(coordinator->controllers().size(), 1u);
    EXPECT_EQ(coordinator->controllers().front()->model().url(), second);
    EXPECT_TRUE(std::filesystem::exists(first));
}

// Two recordings reviewed at once: the second window opens a step down and
// to the right of the first, as the window manager has them, so that the
// first's title and corner stay in sight, where it opened exactly over it.
TEST_F(RecordingReviewDesktopTest, ASecondReviewWindowOpensCascadedFromTheFirst)
{
    auto& first = openMovie(makeMovie("first recording.mp4", 1));
    auto& second = openMovie(makeMovie("צילום שני.mp4", 1));
    const QRect firstFrame = x11ServerGeometry(*first.window());
    const QRect secondFrame = x11ServerGeometry(*second.window());
    const QPoint offset = secondFrame.topLeft() - firstFrame.topLeft();
    EXPECT_GE(offset.x(), 20) << "the second window stands at " << secondFrame.x() << "," << secondFrame.y() << ", the first at "
                              << firstFrame.x() << "," << firstFrame.y();
    EXPECT_GE(offset.y(), 20) << "the second window stands at " << secondFrame.x() << "," << secondFrame.y() << ", the first at "
                              << firstFrame.x() << "," << firstFrame.y();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(available.contains(secondFrame)) << "the second window leaves the screen";
}

// Four portrait recordings reviewed at once, each window as tall as the
// screen lets a review window be: every window's whole frame stays on the
// screen, the title bar above and the controls at the bottom, and none opens
// over another; one opened after the first was closed too. The third ended
// below the screen, its controls out of reach, where only the window's inside
// was kept on it.
TEST_F(RecordingReviewDesktopTest, CascadedReviewWindowsKeepTheirControlsOnTheScreen)
{
    const auto movie = makeMovie("portrait.mp4", 1, 30, QStringLiteral("240x320"));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    std::vector<RecordingReviewWindowController*> opened;
    int copies = 0;
    const auto openAnother = [&] {
        const auto copy = folder.path() / ("portrait " + std::to_string(++copies) + " \u05e6\u05d9\u05dc\u05d5\u05dd.mp4");
        std::filesystem::copy_file(movie, copy);
        RecordingReviewWindowController& controller = openMovie(copy);
        QWidget& window = *controller.window();
        const QRect frame = x11ServerGeometry(window).marginsAdded(window.windowHandle()->frameMargins());
        const std::string where = controller.model().url().filename().string() + ": frame at "
            + std::to_string(frame.x()) + "," + std::to_string(frame.y()) + " " + std::to_string(frame.width()) + "x"
            + std::to_string(frame.height());
        EXPECT_TRUE(available.contains(frame)) << where << " leaves the screen's " << available.width() << "x" << available.height();
        EXPECT_TRUE(available.contains(controller.controls()->mapToGlobal(controller.controls()->rect().bottomRight())))
            << where << ": the controls leave the screen";
        for (RecordingReviewWindowController* other : opened) {
            const QRect otherFrame = x11ServerGeometry(*other->window()).marginsAdded(other->window()->windowHandle()->frameMargins());
            const QPoint offset = frame.topLeft() - otherFrame.topLeft();
            EXPECT_GE(std::max(std::abs(offset.x()), std::abs(offset.y())), 20)
                << where << " stands over another at " << otherFrame.x() << "," << otherFrame.y();
        }
        opened.push_back(&controller);
    };
    for (int window = 0; window < 4; ++window)
        openAnother();
    reviewKeys(*opened.front()->window(), { "ctrl+w" });
    ASSERT_TRUE(waitWithEvents([&] { return coordinator->controllers().size() == 3; })) << "Ctrl+W closed the first window";
    opened.erase(opened.begin());
    openAnother();
}


// A movie joined with cat from MPEG-TS pieces, the first of three pictures
// and without sound, the last of one picture: the review opens it without a
// word, shows each piece's picture where the keys step to and the last one
// where play ends (read back from the X server), and Save writes every
// picture ffmpeg decodes of it, in its order.
// Reads of a movie held back until the test lets them go, then read as the
// app reads them: a large movie's read (pieces joined with cat are read whole)
// stands for as long as the test needs.
struct HeldMovieReads {
    std::mutex lock;
    std::condition_variable changed;
    bool held = true;
    int ended = 0;
    // What the last read took from files once let go (its thread's rchar).
    std::int64_t bytesRead = 0;

    std::function<OpenedMovie(const std::filesystem::path&)> reader(const std::shared_ptr<HeldMovieReads>& self)
    {
        return [self](const std::filesystem::path& file) {
            {
                std::unique_lock guard(self->lock);
                self->changed.wait_for(guard, std::chrono::seconds(60), [&] { return !self->held; });
            }
            struct Ended {
                HeldMovieReads& reads;
                std::int64_t start = recordingtest::threadBytesRead();
                ~Ended()
                {
                    const std::lock_guard guard(reads.lock);
                    reads.bytesRead = recordingtest::threadBytesRead() - start;
                    ++reads.ended;
                }
            } ended { *self };
            return OpenedMovie::open(file);
        };
    }
    void release()
    {
        const std::lock_guard guard(lock);
        held = false;
        changed.notify_all();
    }
    int endedCount()
    {
        const std::lock_guard guard(lock);
        return ended;
    }
    std::int64_t lastBytesRead()
    {
        const std::lock_guard guard(lock);
        return bytesRead;
    }
};

// Reads held for one case, let go as it ends, whichever way it ends.
struct HeldMovieReadsForACase {
    std::shared_ptr<HeldMovieReads> reads = std::make_shared<HeldMovieReads>();
    ~HeldMovieReadsForACase() { reads->release(); }
};

// The window manager's close, as its title bar's button asks it.
void closeAsTheWindowManager(QWidget& window)
{
    const HelperRun run = runHelperProcess(QStringLiteral("wmctrl"), { "-i", "-c", QString::number(window.winId()) });
    EXPECT_TRUE(run.succeeded) << run.error;
}

// Whether this process holds the file open.
bool reviewHoldsOpen(const std::filesystem::path& file)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code linkError;
        if (std::filesystem::read_symlink(entry.path(), linkError) == file)
            return true;
    }
    return false;
}

// A movie's window comes at once, its name said on the black while the movie
// is read, in either language and never cut at the edge. Closed during the
// read (Escape, or the window's close), the window goes at once and the open
// ends without a word, the read's file closed as it ends; the movie then
// opens again. A file the read refuses closes its window and is said by name.
TEST_F(RecordingReviewDesktopTest, AMoviesWindowComesAtOnceAndClosesDuringItsRead)
{
    // Longer than the narrowest window's line.
    const std::string name = "Kivo Vesk Recording 2026-12-18 04.31.00 joined from the three pieces of the old camera "
                             "\u05e1\u05e8\u05d8\n\u05de\u05d7\u05d5\u05d1\u05e8 \u05de\u05e9\u05dc\u05d5\u05e9\u05d4 \u05d7\u05dc\u05e7\u05d9\u05dd.ts";
    const auto source = recordingtest::joinedMovie(folder, name, "-c:a aac", { { "red", 1 }, { "green", 1 }, { "blue", 1 } });
    struct EnglishAfter {
        ~EnglishAfter() { setLanguageOverride(""); }
    } english;
    struct Case {
        const char* language;
        std::string opening;
        std::function<void(QWidget&)> close;
    };
    const Case cases[] = {
        { "en", "Opening " + nameInSentence(name) + "\u2026", [](QWidget& window) { reviewKeys(window, { "Escape" }); } },
        { "vi", "\u0110ang m\u1edf " + nameInSentence(name) + "\u2026",
            closeAsTheWindowManager },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        setLanguageOverride(c.language);
        const HeldMovieReadsForACase held;
        const auto& reads = held.reads;
        coordinator->environment.readMovie = reads->reader(reads);
        std::optional<std::exception_ptr> answer;
        coordinator->open(source, [&](std::exception_ptr error) { answer = error; });
        ASSERT_EQ(coordinator->controllers().size(), 1u) << "no window while the movie is read";
        RecordingReviewWindowController& controller = *coordinator->controllers().front();
        QPointer<QWidget> window = controller.window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        settle();
        EXPECT_FALSE(controller.model().history()) << "the read was let go";
        RecordingPlayerView& view = *controller.playerView();
        EXPECT_EQ(view.placeholder().toStdString(), c.opening);
        window->resize(window->minimumSize());
        settle();
        const QFontMetrics metrics(view.font());
        ASSERT_GT(metrics.horizontalAdvance(view.placeholder()), view.width()) << "the text fits one line: nothing to wrap";
        const QImage shown = view.grab().toImage();
        if (const char* folderName = std::getenv("KIVO_SCREENSHOT_DIR"))
            window->grab().save(QString::fromLocal8Bit(folderName) + QStringLiteral("/review-opening-%1.png").arg(c.language));
        QRect text;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (qGray(shown.pixel(x, y)) > 128)
                    text |= QRect(x, y, 1, 1);
        ASSERT_FALSE(text.isEmpty()) << "nothing said on the black";
        EXPECT_TRUE(shown.rect().adjusted(4, 4, -4, -4).contains(text)) << "the text reaches the edge: " << text.x() << "," << text.y() << " "
                                                                          << text.width() << "x" << text.height() << " of " << shown.width() << "x"
                                                                          << shown.height();
        EXPECT_GE(text.height(), metrics.height() + metrics.ascent()) << "a long name on one cut line";
        c.close(*window);
        EXPECT_TRUE(waitWithEvents([&] { return coordinator->controllers().empty() && (!window || !window->isVisible()); }, 5000)) << "the window stayed during the read";
        ASSERT_TRUE(answer.has_value()) << "the open never ended";
        EXPECT_FALSE(*answer) << "closing is no failure";
        reads->release();
        EXPECT_TRUE(waitWithEvents([&] { return reads->endedCount() == 1 && !reviewHoldsOpen(source); }, 20000))
            << "the read went on or kept the file open";
        EXPECT_TRUE(visibleAlerts().empty());
    }
    setLanguageOverride("");

    // Nothing to copy or save is on show during the read: a Save asked for
    // then is not kept for after it (it started an export once the read
    // ended, which kept the window from closing).
    {
        auto reads = std::make_shared<HeldMovieReads>();
        coordinator->environment.readMovie = reads->reader(reads);
        coordinator->open(source, [](std::exception_ptr) {});
        ASSERT_EQ(coordinator->controllers().size(), 1u);
        RecordingReviewWindowController& reading = *coordinator->controllers().front();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(reading.window()));
        reviewKeys(*reading.window(), { "ctrl+s" });
        for (VeskBarButton* button : reading.window()->findChildren<VeskBarButton*>())
            if (button->text() == "Save" && button->isVisible() && button->isEnabled())
                button->click();
        settle();
        reads->release();
        ASSERT_TRUE(waitWithEvents([&] { return reading.model().history().has_value(); }, 20000)) << "the read never ended";
        waitWithEvents([&] { return reading.model().isExporting(); }, 1500);
        EXPECT_TRUE(waitWithEvents([&] { return !reading.model().isExporting(); }, 20000));
        EXPECT_TRUE(savedFiles().empty()) << "Save during the read saved the movie once it was read";
        reading.window()->close();
        settle();
    }

    coordinator->environment.readMovie = {};
    auto& controller = openMovie(source);
    EXPECT_NEAR(controller.model().history()->current().source().duration.seconds(), 3, 0.1);
    EXPECT_TRUE(controller.playerView()->placeholder().isEmpty());
    controller.window()->close();
    settle();

    const auto text = folder.write("\u05e8\u05e9\u05d9\u05de\u05d5\u05ea.ts", "These are not the pictures you are looking for.\n");
    auto reads = std::make_shared<HeldMovieReads>();
    coordinator->environment.readMovie = reads->reader(reads);
    bool finished = false;
    coordinator->openEach({ text }, [](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& failure) {
            presentErrorAlert(failure, nullptr);
        } },
        [&] { finished = true; });
    ASSERT_EQ(coordinator->controllers().size(), 1u);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(coordinator->controllers().front()->window()));
    reads->release();
    ASSERT_TRUE(waitWithEvents([&] { return finished; }, 20000));
    EXPECT_TRUE(coordinator->controllers().empty()) << "the refused movie's window stayed";
    ASSERT_EQ(visibleAlerts().size(), 1u);
    EXPECT_NE(visibleAlerts().front()->text().toStdString().find(nameInSentence(text.filename().string())), std::string::npos)
        << visibleAlerts().front()->text().toStdString();
}

// Said on the black while its movie is read, a name shows as the window's
// title shows it: a control character as its mark, a line break as one, a
// Hebrew word isolated. A mark that no font has is drawn by its code, as the
// desktop's title bar draws it, so two names that differ in one control
// character read differently (they drew the same empty box).
TEST_F(RecordingReviewDesktopTest, TheOpeningWordShowsTheNameAsTheTitleDoes)
{
    const auto movie = makeMovie("opening.mp4", 1);
    const std::string names[] = { "clip\x01 \u05e1\u05e8\u05d8\nend", "clip\x02 \u05e1\u05e8\u05d8\nend" };
    std::vector<QImage> shown;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const auto named = folder.path() / (name + ".mp4");
        std::filesystem::copy_file(movie, named);
        const HeldMovieReadsForACase held;
        const auto& reads = held.reads;
        coordinator->environment.readMovie = reads->reader(reads);
        coordinator->open(named, [](std::exception_ptr) {});
        ASSERT_EQ(coordinator->controllers().size(), 1u);
        RecordingReviewWindowController& controller = *coordinator->controllers().front();
        QPointer<QWidget> window = controller.window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->resize(760, 520);
        settle();
        RecordingPlayerView& view = *controller.playerView();
        const QString placeholder = view.placeholder();
        EXPECT_EQ(placeholder.toStdString(), "Opening " + nameInSentence(named.filename().string()) + "\u2026");
        QString title = reviewXdotool({ "getwindowname", QString::number(window->winId()) });
        title.remove(QChar(0x2068)).remove(QChar(0x2069));
        EXPECT_TRUE(placeholder.contains(title)) << "the title says " << title.toStdString() << ", the picture " << placeholder.toStdString();
        shown.push_back(view.grab().toImage());
        if (const char* folderName = std::getenv("KIVO_SCREENSHOT_DIR"))
            window->grab().save(QString::fromLocal8Bit(folderName) + QStringLiteral("/review-opening-control-%1.png").arg(shown.size()));
        reviewKeys(*window, { "Escape" });
        EXPECT_TRUE(waitWithEvents([&] { return coordinator->controllers().empty(); }, 5000));
    }
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].size(), shown[1].size());
    EXPECT_NE(shown[0], shown[1]) << "two control characters drew alike";
}

// Closed during the read of its movie, every way a window closes (Escape,
// Ctrl+W, the window manager's close, the app's quit), the window stops the
// read where it is: let go after the close, the read takes next to nothing of
// the file (read whole, pieces joined with cat are read to their end), ends at
// once and lets go of the file, and the movie then opens whole.
TEST_F(RecordingReviewDesktopTest, ClosingAWindowDuringItsReadStopsTheRead)
{
    const auto source = recordingtest::joinedMovie(folder, "סרט joined.ts", "-c:a aac -b:v 2M",
        { { "red", 1 }, { "green", 1 }, { "blue", 1 } });
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(source));
    struct Case {
        const char* way;
        std::function<void(QWidget&)> close;
    };
    const Case cases[] = {
        { "Escape", [](QWidget& window) { reviewKeys(window, { "Escape" }); } },
        { "Ctrl+W", [](QWidget& window) { reviewKeys(window, { "ctrl+w" }); } },
        { "the window manager's close",
            closeAsTheWindowManager },
        // What the app's end does with the review windows it leaves.
        { "the app's quit", [this](QWidget&) { coordinator->closeAll(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        const HeldMovieReadsForACase held;
        const auto& reads = held.reads;
        coordinator->environment.readMovie = reads->reader(reads);
        std::optional<std::exception_ptr> answer;
        coordinator->open(source, [&](std::exception_ptr error) { answer = error; });
        ASSERT_EQ(coordinator->controllers().size(), 1u);
        RecordingReviewWindowController& controller = *coordinator->controllers().front();
        QPointer<QWidget> window = controller.window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        settle();
        c.close(*window);
        EXPECT_TRUE(waitWithEvents([&] { return controller.model().closed(); }, 5000)) << "the window did not end its review";
        reads->release();
        QElapsedTimer ending;
        ending.start();
        EXPECT_TRUE(waitWithEvents([&] { return reads->endedCount() == 1 && !reviewHoldsOpen(source); }, 5000))
            << "the read went on or kept the file open";
        EXPECT_LT(ending.elapsed(), 2000) << "the read took " << ending.elapsed() << " ms to stop";
        EXPECT_LT(reads->lastBytesRead(), size / 10) << "the read went on through the movie: " << reads->lastBytesRead() << " of "
                                                     << size << " bytes read";
        if (window && window->isVisible())
            window->close();
        EXPECT_TRUE(waitWithEvents([&] { return coordinator->controllers().empty(); }, 5000));
        ASSERT_TRUE(answer.has_value()) << "the open never ended";
        EXPECT_FALSE(*answer) << "closing is no failure";
        EXPECT_TRUE(visibleAlerts().empty());
    }
    coordinator->environment.readMovie = {};
    auto& controller = openMovie(source);
    EXPECT_NEAR(controller.model().history()->current().source().duration.seconds(), 3, 0.1);
    controller.window()->close();
    settle();
}

TEST_F(RecordingReviewDesktopTest, AMovieJoinedFromPiecesOfOnePictureShowsAndSavesEachOne)
{
    const double frame = 1.0 / 30;
    const auto source = recordingtest::joinedMovie(folder, "joined \u2014 \u05e7\u05dc\u05d9\u05e4.ts", "-c:a aac",
        { { "red", 0.1, true }, { "green", 2 }, { "blue", frame } });
    const auto decoded = recordingtest::pictureColours(source);
    ASSERT_EQ(decoded.size(), 64u) << "ffmpeg decodes every piece's pictures";
    auto& controller = openMovie(source);
    RecordingReviewModel& model = controller.model();
    QWidget& window = *controller.window();
    settle();
    EXPECT_TRUE(visibleAlerts().empty());
    const double length = model.history()->current().source().duration.seconds();
    // The movie's clock begins with the sound, a little before the first picture.
    EXPECT_GE(length, 64 * frame - 1e-3);
    EXPECT_LE(length, 65 * frame);

    RecordingPlayerView& view = *controller.playerView();
    const auto shown = [&] {
        const QPoint middle = view.mapToGlobal(view.videoRect().center().toPoint());
        return recordingtest::colourOf(view.screen()->grabWindow(0, middle.x(), middle.y(), 1, 1).toImage());
    };
    const auto showsSoon = [&](const std::string& colour) { return waitWithEvents([&] { return shown() == colour; }, 5000); };
    EXPECT_TRUE(showsSoon("red")) << "at the start: " << shown();
    reviewKeys(window, { "shift+Right", "shift+Right", "Right", "Right", "Right", "Right" });
    EXPECT_TRUE(showsSoon("blue")) << "two seconds and four frames on, at " << model.playhead().seconds() << ": " << shown();
    reviewKeys(window, { "Left", "Left" });
    EXPECT_TRUE(showsSoon("green")) << "two frames back, at " << model.playhead().seconds() << ": " << shown();

    // Played from the start, the review ends on the last piece's picture.
    model.seek(MediaTime::zero());
    reviewKeys(window, { "space" });
    ASSERT_TRUE(waitWithEvents([&] { return model.playbackEnded() && !model.isPlaying(); }, 10000));
    EXPECT_TRUE(showsSoon("blue")) << "where play ended, at " << model.playhead().seconds() << ": " << shown();
    if (const char* folderName = std::getenv("KIVO_SCREENSHOT_DIR"))
        window.grab().save(QString::fromLocal8Bit(folderName) + QStringLiteral("/review-joined-pieces-end.png"));

    ASSERT_TRUE(saveAndWait(model, [&] { reviewKeys(window, { "ctrl+s" }); }));
    ASSERT_EQ(savedFiles().size(), 1u);
    EXPECT_EQ(recordingtest::pictureColours(savedFiles().front()), decoded);
    EXPECT_NEAR(std::stod(reviewFfprobe(savedFiles().front(), "format=duration")), length, 0.05) << "Save lasts as long as the review";
    settle();
    EXPECT_TRUE(visibleAlerts().empty());
}
}
}
