// The recording's controls on the real X server, with the real recorder and
// ffprobe reading what it wrote: pause and resume from the tray menu, Cancel,
// a window target moved during the recording, and quitting while recording.

#include "RecordingFlowX11Fixture.h"
#include "X11FocusTrail.h"
#include "X11HeldWindowManagerKey.h"

#include "KivoVeskApp/Recording/VeskRecordingMenuSection.h"
#include "KivoVeskApp/Recording/VeskRecordingPanels.h"
#include "KivoVeskApp/Recording/VeskRecordingResizeHandleView.h"
#include "KivoVeskApp/Recording/VeskRecordingMenuButton.h"
#include "KivoVeskApp/Recording/VeskRecordingWindowMenu.h"

#include "Platform/Localization.h"
#include "PlissaCore/PlissaChrome.h"
#include "testsupport/ModalQuestionWalk.h"

#include <QtCore/QDir>
#include <QtWidgets/QApplication>
#include <QtCore/QScopeGuard>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>

using namespace kivo;
using namespace kivo::recordingflowtest;
using recordingtest::CounterWindow;

namespace recordingFlowControlsX11TestLocal {

class RecordingFlowControlsX11 : public RecordingFlowX11 {
protected:
    void SetUp() override
    {
        RecordingFlowX11::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Straight from Record to recording: the countdown is tested beside.
        m_defaults->setBool(VeskRecordingPreferences::countdownKey, false);
        m_section = VeskRecordingMenuSection::install(&m_trayMenu, m_setup->flow(), nullptr, false, Clock::system());
    }

    bool recordArea(const QRect& area)
    {
        if (!chooseArea(area)) {
            ADD_FAILURE() << "the control bar did not come up for the area";
            return false;
        }
        // The bar closes as Record is taken; the countdown may be over before
        // a busy test loop looks. Without the countdown Record starts the
        // recorder at once: its start (slowest the first time in a process,
        // which probes the encoders and the sound server) is what the longer
        // wait below covers.
        if (!clickRecord() || !test::waitFor([this] {
                return !m_setup->overlay().controlBar() || m_setup->overlay().isCountingDown()
                    || m_setup->engine().state().kind == RecordingState::Kind::starting
                    || m_setup->flow().phase() == VeskRecordingFlow::Phase::active;
            })) {
            ADD_FAILURE() << "Record did not start the countdown";
            return false;
        }
        // The countdown's three seconds, then the recorder's start, slow on a busy machine.
        if (!test::waitFor([this] { return m_setup->flow().phase() == VeskRecordingFlow::Phase::active || !m_errors.empty(); }, 60000)
            || !m_errors.empty()) {
            ADD_FAILURE() << "the recording did not start: " << (m_errors.empty() ? "" : m_errors.front());
            return false;
        }
        return true;
    }

    // An editor of the app (a right-to-left name), open beside the area the
    // tests record.
    static bool showEditor(QWidget& editor)
    {
        editor.setWindowTitle(QStringLiteral("\u05e9\u05dc\u05d5\u05dd.png"));
        editor.setGeometry(900, 150, 300, 200);
        editor.show();
        return test::waitFor([&editor] { return editor.windowHandle() && editor.windowHandle()->isExposed(); });
    }

    bool stopAndWaitForTheMovie()
    {
        return recordingXdotool({ "key", "ctrl+shift+s" })
            && test::waitFor([this] { return !m_reviewed.empty() || !m_errors.empty(); }, 30000) && m_errors.empty();
    }

    // The window the X server sends the keyboard's keys to is the bar's:
    // where the window manager has handed the focus, as the user sees it.
    bool barHasTheKeyboard() const
    {
        const VeskRecordingControlBar* bar = m_setup->overlay().controlBar();
        return bar && test::X11FocusTrail::focusedWindow() == bar->window()->winId();
    }

    // The window of ours that has the keyboard, for a failure.
    static std::string keyboardHolder() { return test::X11FocusTrail::windowName(test::X11FocusTrail::focusedWindow()); }

    // The tray menu's item as a user picks it: the menu refreshed as it opens.
    void pick(QAction* (VeskRecordingMenuSection::*item)() const)
    {
        m_section->refresh();
        QAction* action = (m_section->*item)();
        ASSERT_TRUE(action->isVisible() && action->isEnabled()) << action->text().toStdString();
        action->trigger();
    }

    // A cancel answers at once; a movie the recorder was still opening when
    // it came goes with that opening, on the recorder's own threads, a moment
    // later (beside a busy machine, after the flow is idle again).
    bool recordingsFolderEmpties()
    {
        return test::waitFor([this] { return filesUnder(m_folder.path() / "Recordings").empty(); });
    }

    static std::vector<std::filesystem::path> filesUnder(const std::filesystem::path& folder)
    {
        return recordingtest::regularFilesUnder(folder);
    }

    QMenu m_trayMenu;
    VeskRecordingMenuSection* m_section = nullptr;
};

// The other application's counter in a frame of its window (the window
// manager's frame included): 16 cells of 15 x 40 pixels, white for a set bit,
// on the row `row`, `left` pixels in; -1 when a cell is neither black nor white.
int recordingControlsHelperCounter(const std::string& grey, int width, int left, int row)
{
    int value = 0;
    for (int bit = 0; bit < 16; ++bit) {
        const auto level = static_cast<unsigned char>(grey[std::size_t(row * width + left + bit * 15 + 7)]);
        if (level > 60 && level < 200)
            return -1;
        value |= (level >= 200 ? 1 : 0) << bit;
    }
    return value;
}

// An alert of the app in a colour nothing else on the test's screen has.
constexpr QRgb alertColour = 0xffe628c8; // 230, 40, 200

void paintAsAlert(QWidget& alert)
{
    QPalette palette = alert.palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(alertColour));
    alert.setPalette(palette);
    alert.setAutoFillBackground(true);
}

// The pixels of the alert's colour in every frame of the movie (ffmpeg reads
// it back); -1 when the movie holds fewer than `leastFrames` frames of `size`.
long alertPixelsInMovie(const std::filesystem::path& movie, QSize size, int leastFrames)
{
    const std::string frames = recordingtest::commandOutput(
        "ffmpeg -v error -i " + recordingtest::quoted(movie) + " -vsync passthrough -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    if (frames.size() < std::size_t(size.width()) * size.height() * 3 * std::size_t(leastFrames))
        return -1;
    long alertPixels = 0;
    for (std::size_t at = 0; at + 2 < frames.size(); at += 3) {
        const auto* pixel = reinterpret_cast<const unsigned char*>(frames.data()) + at;
        alertPixels += std::abs(pixel[0] - qRed(alertColour)) < 24 && std::abs(pixel[1] - qGreen(alertColour)) < 24
            && std::abs(pixel[2] - qBlue(alertColour)) < 24;
    }
    return alertPixels;
}

// Runs `then` once, as the window manager hands the editor the keys while
// the bar is already shown but has yet to get them: the overlay, which held
// them, has gone, and the bar's window is not yet mapped. An alert that comes
// then finds the editor active.
class BeforeTheBarHasTheKeys final : public QObject {
public:
    BeforeTheBarHasTheKeys(const VeskRecordingOverlay& overlay, QWidget& editor, std::function<void()> then)
        : m_overlay(overlay)
        , m_editor(editor)
        , m_then(std::move(then))
    {
        m_editor.installEventFilter(this);
    }
    ~BeforeTheBarHasTheKeys() override { m_editor.removeEventFilter(this); }
    bool ran() const { return !m_then; }

private:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_then && watched == &m_editor && event->type() == QEvent::WindowActivate) {
            const VeskRecordingControlBar* bar = m_overlay.controlBar();
            if (bar && bar->isVisible() && !bar->window()->isActiveWindow())
                std::exchange(m_then, nullptr)();
        }
        return false;
    }

    const VeskRecordingOverlay& m_overlay;
    QWidget& m_editor;
    std::function<void()> m_then;
};

// Runs `then` once, as the bar's window is shown, before the window manager
// has been asked to map it.
class AsTheBarIsShown final : public QObject {
public:
    AsTheBarIsShown(const VeskRecordingOverlay& overlay, std::function<void()> then)
        : m_overlay(overlay)
        , m_then(std::move(then))
    {
        qApp->installEventFilter(this);
    }
    ~AsTheBarIsShown() override { qApp->removeEventFilter(this); }
    bool ran() const { return !m_then; }

private:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const VeskRecordingControlBar* bar = m_overlay.controlBar();
        if (m_then && event->type() == QEvent::Show && bar && watched == bar->window())
            std::exchange(m_then, nullptr)();
        return false;
    }

    const VeskRecordingOverlay& m_overlay;
    std::function<void()> m_then;
};

// An editor of the app that notes each key it gets.
class KeyedEditor final : public QWidget {
public:
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

}
using namespace recordingFlowControlsX11TestLocal;

TEST_F(RecordingFlowControlsX11, PauseAndResumeFromTheTrayMenuLeaveThePausedSpanOutOfTheMovie)
{
    CounterWindow counter(std::chrono::milliseconds(33), 300, 300);
    ASSERT_TRUE(recordArea(QRect(300, 300, 320, 240)));
    const auto began = std::chrono::steady_clock::now();
    recordingtest::runFor(1.5);
    pick(&VeskRecordingMenuSection::pauseItem);
    ASSERT_TRUE(test::waitFor([this] { return m_setup->flow().state().kind == RecordingState::Kind::paused; }));
    const int pausedAt = counter.value();
    // A second and a half paused, as the counter shows it: its thread, late on
    // a busy machine, counts no faster than every 33 ms.
    ASSERT_TRUE(test::waitFor([&] { return (counter.value() - pausedAt + 256) % 256 >= 45; }, 60000));
    m_section->refresh();
    EXPECT_EQ(m_section->pauseItem()->text(), "Resume Recording");
    const int resumedAt = counter.value();
    pick(&VeskRecordingMenuSection::pauseItem);
    ASSERT_TRUE(test::waitFor([this] { return m_setup->flow().state().kind == RecordingState::Kind::recording; }));
    recordingtest::runFor(1.5);
    ASSERT_TRUE(stopAndWaitForTheMovie()) << (m_errors.empty() ? "" : m_errors.front());
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

    const auto movie = recordingtest::probeMovie(m_reviewed.front());
    ASSERT_TRUE(movie.readable);
    const double recorded = recordedAtStop();
    EXPECT_LE(std::abs(movie.duration - recorded), 0.2 + 1.0 / 30) << "recorded " << recorded;
    // The movie leaves out the 1.5 s paused.
    EXPECT_LE(movie.duration, wall - 1.2) << "wall " << wall;
    EXPECT_GE(movie.duration, 2.5);

    // The counter moves on by a few between frames, except once: across the
    // pause, by about what it counted meanwhile; no paused value is in a frame.
    const auto frames = recordingtest::decodeGreyFrames(m_reviewed.front(), 320, 240);
    const int pausedSpan = (resumedAt - pausedAt + 256) % 256;
    ASSERT_GE(pausedSpan, 30);
    int previous = -1, jumps = 0, unreadable = 0;
    for (const auto& frame : frames) {
        const int value = CounterWindow::decode(frame, 320);
        if (value < 0) {
            ++unreadable;
            continue;
        }
        if (previous >= 0) {
            const int step = (value - previous + 256) % 256;
            if (step > 16) {
                ++jumps;
                EXPECT_GE(step, pausedSpan - 16) << previous << " then " << value;
            }
        }
        const int intoPause = (value - pausedAt + 256) % 256;
        EXPECT_FALSE(intoPause > 8 && intoPause < pausedSpan - 8) << "a value counted while paused: " << value;
        previous = value;
    }
    EXPECT_EQ(unreadable, 0);
    EXPECT_EQ(jumps, 1);
}

// A stop given while the recorder's encoder still opens (held back here, as
// a busy machine's first recording holds it for seconds), by the stop key or
// the tray menu's Stop, ends the movie there: its pictures show the counter,
// and it lasts from Record up to the stop, not on to a later one. A quit then
// (the tray's Quit and `kivo-vesk quit` ask the flow so before the app goes)
// keeps that movie in the quick-save folder, as a quit while recording does.
TEST_F(RecordingFlowControlsX11, AStopWhileTheEncoderOpensEndsTheMovieThere)
{
    m_defaults->setBool(VeskRecordingPreferences::systemAudioKey, false);
    CounterWindow counter(std::chrono::milliseconds(33), 300, 300);
    const QRect area(300, 300, 320, 240);
    std::optional<bool> mayQuit;
    struct Route {
        const char* name;
        std::function<void()> stop;
        bool quits = false;
    };
    const Route routes[] = {
        { "the stop key", [] { ASSERT_TRUE(recordingXdotool({ "key", "ctrl+shift+s" })); } },
        { "the tray menu's Stop", [this] { pick(&VeskRecordingMenuSection::stopItem); } },
        { "a quit", [this, &mayQuit] { m_setup->flow().prepareForQuit([&mayQuit](bool answer) { mayQuit = answer; }); }, true },
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        m_reviewed.clear();
        m_overlayReady = 0;
        m_writerGate->setHeld(true);
        ASSERT_TRUE(chooseArea(area));
        ASSERT_TRUE(clickRecord());
        ASSERT_TRUE(test::waitFor([this] { return m_writerGate->reached() || !m_errors.empty(); }, 60000));
        ASSERT_TRUE(m_errors.empty()) << m_errors.front();
        // The recorder begins as it opens: a stop is taken from then on.
        EXPECT_TRUE(test::waitFor([this] { return m_setup->flow().canStop(); }, 5000)) << "no stop offered while the encoder opens";
        const auto begun = std::chrono::steady_clock::now();
        EXPECT_EQ(m_setup->engine().state().kind, RecordingState::Kind::starting) << "the encoder opened in spite of the hold";
        recordingtest::runFor(1.0);
        const auto stopped = std::chrono::steady_clock::now();
        route.stop();
        ASSERT_TRUE(test::waitFor([this] { return m_setup->flow().phase() == VeskRecordingFlow::Phase::finishing; }, 10000))
            << "the stop was not taken while the encoder opened";
        const auto heard = std::chrono::steady_clock::now();
        recordingtest::runFor(1.0); // the recording would run on here
        m_writerGate->setHeld(false);
        ASSERT_TRUE(test::waitFor([&] { return !m_reviewed.empty() || mayQuit.has_value() || !m_errors.empty(); }, 30000));
        ASSERT_TRUE(m_errors.empty()) << m_errors.front();
        std::filesystem::path file;
        if (route.quits) {
            EXPECT_EQ(mayQuit, std::optional<bool>(true));
            EXPECT_TRUE(m_reviewed.empty()) << "no review window opens on the way out";
            const auto saved = filesUnder(m_folder.path() / "saved");
            ASSERT_EQ(saved.size(), 1u);
            file = saved.front();
        } else {
            ASSERT_FALSE(m_reviewed.empty());
            file = m_reviewed.front();
        }
        const auto movie = recordingtest::probeMovie(file);
        ASSERT_TRUE(movie.readable);
        ASSERT_TRUE(movie.stream("video"));
        const double untilStop = std::chrono::duration<double>(stopped - begun).count();
        const double untilHeard = std::chrono::duration<double>(heard - begun).count();
        EXPECT_GE(movie.duration, untilStop - 0.2);
        EXPECT_LE(movie.duration, untilHeard + 0.2 + 1.0 / 30);
        const auto frames = recordingtest::decodeGreyFrames(file, 320, 240);
        ASSERT_GE(frames.size(), 1u);
        for (const auto& frame : frames)
            EXPECT_GE(CounterWindow::decode(frame, 320), 0) << "a picture without the counter";
    }
}

TEST_F(RecordingFlowControlsX11, CancelFromTheTrayMenuLeavesNoFile)
{
    CounterWindow counter(std::chrono::milliseconds(33), 300, 300);
    ASSERT_TRUE(recordArea(QRect(300, 300, 320, 240)));
    recordingtest::runFor(1.5);
    ASSERT_FALSE(filesUnder(m_folder.path() / "Recordings").empty()) << "the recorder writes as it goes";
    pick(&VeskRecordingMenuSection::cancelItem);
    ASSERT_TRUE(test::waitFor([this] { return m_setup->flow().phase() == VeskRecordingFlow::Phase::idle; }, 30000));
    recordingtest::runFor(0.5);
    EXPECT_TRUE(m_reviewed.empty());
    EXPECT_TRUE(m_errors.empty());
    EXPECT_TRUE(recordingsFolderEmpties());
    EXPECT_TRUE(filesUnder(m_folder.path() / "saved").empty());
    EXPECT_FALSE(m_setup->overlay().border());
    EXPECT_FALSE(m_setup->flow().registeredShortcuts().contains(VeskRecordingShortcut::stop));
}

// The folder recordings are written into refused (a file stands where it
// goes): every Record says so the same way, in the app's words and the
// user's language, never the library's English or the private folder's
// path, and leaves nothing half set for the next try; once the folder is
// free, Record records.
TEST_F(RecordingFlowControlsX11, ARefusedRecordingsFolderIsSaidAtEveryTryAndRecordsOnceFree)
{
    const auto folder = m_folder.path() / "Recordings";
    m_folder.write("Recordings", "in the way");
    const auto languageBack = qScopeGuard([] { setLanguageOverride(""); });
    const std::pair<const char*, std::string> rounds[] = {
        { "en", "The recording couldn’t start because a file stands where Kivo Vesk keeps recordings in progress." },
        { "en", "The recording couldn’t start because a file stands where Kivo Vesk keeps recordings in progress." },
        { "vi", "Không thể bắt đầu quay vì có một tệp nằm ở chỗ Kivo Vesk giữ các bản quay đang thực hiện." },
        { "en", "The recording couldn’t start because a file stands where Kivo Vesk keeps recordings in progress." },
    };
    for (const auto& [language, sentence] : rounds) {
        SCOPED_TRACE(std::string(language) + " " + std::to_string(m_errors.size()));
        setLanguageOverride(language);
        m_errors.clear();
        m_overlayReady = 0;
        ASSERT_TRUE(chooseArea(QRect(300, 300, 320, 240))) << "no bar after a refused start";
        ASSERT_TRUE(clickRecord());
        ASSERT_TRUE(test::waitFor([this] { return !m_errors.empty() || m_setup->flow().phase() == VeskRecordingFlow::Phase::active; }, 30000))
            << "Record said nothing";
        ASSERT_TRUE(test::waitFor([this] { return m_setup->flow().phase() == VeskRecordingFlow::Phase::idle; }, 10000));
        recordingtest::runFor(0.6); // past the repeat window, and anything late
        ASSERT_EQ(m_errors.size(), 1u);
        EXPECT_EQ(m_errors.front(), sentence);
        EXPECT_EQ(m_errors.front().find(folder.string()), std::string::npos);
        EXPECT_FALSE(m_setup->overlay().controlBar());
        EXPECT_FALSE(m_setup->overlay().border());
        EXPECT_EQ(m_setup->flow().phase(), VeskRecordingFlow::Phase::idle);
    }
    setLanguageOverride("");
    std::filesystem::remove(folder);
    m_errors.clear();
    m_overlayReady = 0;
    ASSERT_TRUE(recordArea(QRect(300, 300, 320, 240)));
    recordingtest::runFor(1.0);
    ASSERT_TRUE(stopAndWaitForTheMovie()) << (m_errors.empty() ? "" : m_errors.front());
    ASSERT_EQ(m_reviewed.size(), 1u);
    const auto movie = recordingtest::probeMovie(m_reviewed.front());
    ASSERT_TRUE(movie.readable);
    EXPECT_GT(movie.duration, 0.5);
    EXPECT_LT(movie.duration, 10.0) << "a recording of the refused tries went on";
}

// Escape pressed at once after Record (a click or Return), without a
// countdown: whether it reaches the bar's window as it leaves the screen or
// the app's window the desktop focused in its place, it ends the recording as
// Escape on the countdown does, leaving no movie and saying nothing; the next
// Record records.
TEST_F(RecordingFlowControlsX11, EscapeRightAfterRecordEndsTheRecording)
{
    // A window of the app's own, as the launcher is, for the desktop to focus.
    QWidget launcher;
    launcher.setWindowTitle(QStringLiteral("Kivo Vesk"));
    launcher.setGeometry(900, 150, 300, 300);
    launcher.show();
    ASSERT_TRUE(test::waitFor([&launcher] { return launcher.windowHandle() && launcher.windowHandle()->isExposed(); }));
    for (int round = 0; round < 4; ++round) {
        const bool byClick = round % 2 == 0;
        SCOPED_TRACE(byClick ? "clicked" : "Return");
        m_overlayReady = 0;
        ASSERT_TRUE(chooseArea(QRect(300, 300, 320, 240)));
        VeskBarButton* record = m_setup->overlay().controlBar()->recordButton();
        const QPoint centre = record->mapToGlobal(record->rect().center());
        ASSERT_TRUE(byClick
                ? recordingXdotool({ "mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "1", "key", "Escape" })
                : recordingXdotool({ "key", "--delay", "0", "Return", "Escape" }));
        recordingtest::runFor(1.5);
        EXPECT_EQ(m_setup->flow().phase(), VeskRecordingFlow::Phase::idle) << "the recording went on";
        ASSERT_TRUE(test::waitFor([this] { return m_setup->flow().phase() == VeskRecordingFlow::Phase::idle; }, 30000));
        EXPECT_TRUE(m_errors.empty()) << m_errors.front();
        EXPECT_TRUE(m_reviewed.empty());
        EXPECT_FALSE(m_setup->overlay().border());
        EXPECT_TRUE(test::waitFor([this] { return filesUnder(m_folder.path() / "Recordings").empty(); }, 10000));
    }
    m_overlayReady = 0;
    ASSERT_TRUE(recordArea(QRect(300, 300, 320, 240)));
    recordingtest::runFor(1.0);
    ASSERT_TRUE(stopAndWaitForTheMovie()) << (m_errors.empty() ? "" : m_errors.front());
    EXPECT_EQ(m_reviewed.size(), 1u);
}

// The bar's window taken off the screen by the desktop (the window manager's
// close, as Alt+F4 asks; minimised; unmapped or destroyed by another client)
// cancels the preparation as Escape does: the veil goes, nothing records, and
// the record key prepares anew at once.
TEST_F(RecordingFlowControlsX11, TheBarClosedByTheWindowManagerCancelsThePreparation)
{
    struct Close {
        const char* how;
        const char* program;
        QStringList arguments;
    };
    const Close closes[] = {
        { "closed by the window manager", "wmctrl", { "-i", "-c" } },
        { "minimised", "xdotool", { "windowminimize" } },
        { "unmapped by another client", "xdotool", { "windowunmap" } },
        { "destroyed by another client", "xdotool", { "windowclose" } },
        { "closed again", "wmctrl", { "-i", "-c" } },
    };
    for (const auto& [how, program, arguments] : closes) {
        SCOPED_TRACE(how);
        m_overlayReady = 0;
        ASSERT_TRUE(chooseArea(QRect(300, 300, 320, 240)));
        const QString bar = QString::number(m_setup->overlay().controlBar()->window()->winId());
        ASSERT_EQ(QProcess::execute(program, arguments + QStringList { bar }), 0);
        ASSERT_TRUE(test::waitFor([this] { return m_setup->flow().phase() == VeskRecordingFlow::Phase::idle; }))
            << "the preparation went on without its bar";
        EXPECT_FALSE(m_setup->overlay().controlBar());
        EXPECT_TRUE(m_setup->overlay().dim().handlePanels().empty()) << "the veil stayed up";
    }
    EXPECT_TRUE(m_reviewed.empty());
    EXPECT_TRUE(m_errors.empty());
    EXPECT_TRUE(recordingsFolderEmpties());
}

// The countdown's window taken off the screen by the desktop (the window
// manager's close, as Alt+F4 asks; minimised) or by another client (unmapped,
// destroyed) calls the countdown off as Escape does: nothing records, and
// the next request is counted down anew.
TEST_F(RecordingFlowControlsX11, TheCountdownClosedByTheWindowManagerCallsItOff)
{
    m_defaults->setBool(VeskRecordingPreferences::countdownKey, true);
    const std::pair<const char*, QStringList> closes[] = {
        { "wmctrl", { "-i", "-c" } },
        { "xdotool", { "windowminimize" } },
        { "xdotool", { "windowunmap" } },
        { "xdotool", { "windowclose" } },
        { "wmctrl", { "-i", "-c" } },
    };
    for (const auto& [program, arguments] : closes) {
        SCOPED_TRACE(arguments.front().toStdString());
        m_overlayReady = 0;
        ASSERT_TRUE(chooseArea(QRect(300, 300, 320, 240)));
        ASSERT_TRUE(clickRecord());
        ASSERT_TRUE(test::waitFor([this] {
            QWidget* panel = m_setup->overlay().countdownPanel();
            return panel && panel->windowHandle() && panel->windowHandle()->isExposed();
        })) << "no countdown";
        const QString countdown = QString::number(m_setup->overlay().countdownPanel()->winId());
        ASSERT_EQ(QProcess::execute(program, arguments + QStringList { countdown }), 0);
        ASSERT_TRUE(test::waitFor([this] { return m_setup->flow().phase() == VeskRecordingFlow::Phase::idle; }, 10000))
            << "the countdown went on without its window";
        EXPECT_FALSE(m_setup->overlay().countdownPanel());
        EXPECT_TRUE(m_setup->overlay().dimPanels().empty()) << "the veil stayed up";
    }
    EXPECT_TRUE(m_reviewed.empty());
    EXPECT_TRUE(m_errors.empty());
    EXPECT_TRUE(recordingsFolderEmpties());
}

// The record key pressed while a question of the app's own is up, in its
// exec(): the drag reaches the overlay, the bar takes the click on Record, the
// recording is made and stopped, and then the question is there and the
// button pressed is its answer. One modal to the whole app (a failure said
// with no window of its own to stand on) would block the overlay, which holds
// the pointer and the keyboard, leaving the user no way out: it steps aside
// until the end. One modal to its editor ("save changes?") blocks only the
// editor: it stays, and so does the block, so that nothing is edited behind it.
TEST_F(RecordingFlowControlsX11, AQuestionUpBlocksNeitherTheOverlayNorTheBar)
{
    for (const Qt::WindowModality modality : { Qt::ApplicationModal, Qt::WindowModal }) {
        const bool wholeApp = modality == Qt::ApplicationModal;
        SCOPED_TRACE(wholeApp ? "modal to the whole app" : "modal to its editor");
        m_overlayReady = 0;
        QWidget editor;
        editor.setWindowTitle(QStringLiteral("naïve.png"));
        editor.setGeometry(700, 150, 300, 200);
        editor.show();
        QMessageBox question(QMessageBox::Warning, QStringLiteral("Kivo Vesk"), QStringLiteral("Save changes to this shot?"),
            QMessageBox::Discard | QMessageBox::Cancel, wholeApp ? nullptr : &editor);
        question.setWindowModality(modality);
        const auto walk = [&] {
            ASSERT_TRUE(test::waitFor([&question] { return question.windowHandle() && question.windowHandle()->isExposed(); }));
            const QRect placed = question.geometry();
            ASSERT_TRUE(recordArea(QRect(300, 300, 320, 240))) << "the overlay or the bar was deaf";
            EXPECT_EQ(question.windowHandle()->isExposed(), !wholeApp) << "the question stepped aside, or stayed blocking the bar";
            EXPECT_EQ(QApplication::activeModalWidget() == &question, !wholeApp) << "the question's block";
            ASSERT_TRUE(stopAndWaitForTheMovie());
            EXPECT_TRUE(test::waitFor([this] { return m_setup->flow().phase() == VeskRecordingFlow::Phase::idle; }));
            EXPECT_TRUE(question.isVisible()) << "the question was ended";
            EXPECT_TRUE(test::waitFor([&question] { return question.windowHandle()->isExposed(); })) << "the question did not come back";
            EXPECT_EQ(question.geometry(), placed) << "the question came back elsewhere";
            EXPECT_EQ(QApplication::activeModalWidget(), &question) << "the question no longer blocks";
        };
        EXPECT_EQ(test::discardAfterWalk(question, walk), QMessageBox::Discard) << "the question did not keep the user's answer";
    }
    EXPECT_EQ(m_reviewed.size(), 2u);
}

// An alert of the whole app that comes up while a recording is prepared or
// runs (an upload failed, another job's alert), above other windows as the
// app's alerts stand, over the recorded area: it steps aside at once, so that
// the bar still takes the click on Record and no frame of the movie holds it;
// once the recording has ended it is back, blocking the app again, and the
// button then pressed is its answer.
TEST_F(RecordingFlowControlsX11, AnAlertThatComesUpDuringARecordingStepsAsideUntilItEnds)
{
    const QRect area(300, 300, 320, 240);
    for (const bool whilePrepared : { true, false }) {
        SCOPED_TRACE(whilePrepared ? "up while the bar is up" : "up while recording");
        m_overlayReady = 0;
        m_reviewed.clear();
        QMessageBox alert(QMessageBox::Warning, QStringLiteral("Kivo Vesk"), QStringLiteral("Could not upload \u201cna\u00efve.png\u201d."),
            QMessageBox::Discard);
        alert.setWindowModality(Qt::ApplicationModal);
        alert.setWindowFlag(Qt::WindowStaysOnTopHint);
        paintAsAlert(alert);
        alert.move(area.topLeft() + QPoint(20, 20));
        if (whilePrepared)
            ASSERT_TRUE(chooseArea(area));
        else
            ASSERT_TRUE(recordArea(area));
        const auto walk = [&] {
            const auto away = [&alert] {
                return alert.windowHandle() && !alert.windowHandle()->isExposed() && QApplication::activeModalWidget() != &alert;
            };
            ASSERT_TRUE(test::waitFor(away, 5000)) << "the alert stayed on the recorded screen, blocking the app";
            if (whilePrepared) {
                ASSERT_TRUE(clickRecord());
                ASSERT_TRUE(test::waitFor([this] { return m_setup->flow().phase() == VeskRecordingFlow::Phase::active; }, 60000))
                    << "the bar did not take the click on Record";
            }
            recordingtest::runFor(1.0);
            EXPECT_TRUE(away()) << "the alert came back while the recording runs";
            EXPECT_TRUE(alert.isVisible()) << "the alert was ended";
            ASSERT_TRUE(stopAndWaitForTheMovie());
            EXPECT_TRUE(test::waitFor([this] { return m_setup->flow().phase() == VeskRecordingFlow::Phase::idle; }));
            EXPECT_TRUE(test::waitFor([&alert] { return alert.windowHandle()->isExposed(); })) << "the alert did not come back";
            EXPECT_EQ(QApplication::activeModalWidget(), &alert) << "the alert no longer blocks";
        };
        EXPECT_EQ(test::discardAfterWalk(alert, walk), QMessageBox::Discard) << "the alert did not keep the user's answer";
        ASSERT_EQ(m_reviewed.size(), 1u);
        const long alertPixels = alertPixelsInMovie(m_reviewed.front(), area.size(), 10);
        ASSERT_GE(alertPixels, 0) << "fewer than ten frames";
        EXPECT_EQ(alertPixels, 0) << "the alert is in the movie";
    }
}

// An alert of the app that blocks nothing and stands on its own (shown
// without a modal loop, with no parent or with one the user has closed),
// above other windows over the recorded area, coming up while the bar is up
// or while the recording runs: it steps aside as a modal one does, so that
// Return on the bar records (it answered the alert the window manager had
// focused, and nothing recorded) and no frame holds it; once the recording
// has ended it is back, unanswered.
TEST_F(RecordingFlowControlsX11, AFreeStandingAlertStepsAsideUntilTheRecordingEnds)
{
    const QRect area(300, 300, 320, 240);
    struct FreeStandingCase {
        const char* name;
        bool parentClosed;
        bool whilePrepared;
    };
    const FreeStandingCase cases[] = {
        { "no parent, up while the bar is up", false, true },
        { "its editor closed, up while recording", true, false },
    };
    for (const FreeStandingCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_overlayReady = 0;
        m_reviewed.clear();
        QWidget editor;
        editor.setWindowTitle(QStringLiteral("\u0634\u0627\u0634\u0629.png"));
        QMessageBox alert(QMessageBox::Warning, QStringLiteral("Kivo Vesk"), QStringLiteral("Could not upload \u201cna\u00efve.png\u201d."),
            QMessageBox::Close, c.parentClosed ? &editor : nullptr);
        alert.setWindowModality(Qt::NonModal);
        alert.setWindowFlag(Qt::WindowStaysOnTopHint);
        paintAsAlert(alert);
        alert.move(area.topLeft() + QPoint(20, 20));
        bool answered = false;
        QObject::connect(&alert, &QMessageBox::finished, [&answered] { answered = true; });
        if (c.whilePrepared)
            ASSERT_TRUE(chooseArea(area));
        else
            ASSERT_TRUE(recordArea(area));
        alert.show();
        ASSERT_TRUE(test::waitFor([&alert] { return !alert.isVisible(); }, 5000)) << "the alert stayed on the recorded screen";
        if (c.whilePrepared) {
            // The window manager's focus settles after the alert has gone.
            ASSERT_TRUE(test::waitFor([this] { return barHasTheKeyboard(); }, 5000)) << "the keys stayed with " << keyboardHolder();
            ASSERT_TRUE(recordingXdotool({ "key", "Return" }));
            ASSERT_TRUE(test::waitFor([this] { return m_setup->flow().phase() == VeskRecordingFlow::Phase::active || !m_errors.empty(); }, 60000))
                << "Return on the bar did not record";
            ASSERT_TRUE(m_errors.empty()) << "the recording did not start: " << m_errors.front();
        }
        recordingtest::runFor(1.0);
        EXPECT_FALSE(alert.isVisible()) << "the alert came back while the recording runs";
        ASSERT_TRUE(stopAndWaitForTheMovie()) << (m_errors.empty() ? "no movie" : m_errors.front());
        EXPECT_TRUE(test::waitFor([&alert] { return alert.isVisible() && alert.windowHandle()->isExposed(); })) << "the alert did not come back";
        EXPECT_FALSE(answered) << "the alert was answered unseen";
        ASSERT_EQ(m_reviewed.size(), 1u);
        const long alertPixels = alertPixelsInMovie(m_reviewed.front(), area.size(), 10);
        ASSERT_GE(alertPixels, 0) << "fewer than ten frames";
        EXPECT_EQ(alertPixels, 0) << "the alert is in the movie";
    }
}

// The alert that steps aside while the bar is up, with an editor of the app
// open as well, leaves the keys with the bar: the window manager hands the
// focus on to the editor as the alert goes, and Return, meant for Record,
// reached the editor (or answered the unseen alert) and nothing recorded.
// The alert comes at the worst moment: the bar shown, its keys still on
// their way to it, the editor holding them meanwhile; the focus then went
// back to the editor for good.
TEST_F(RecordingFlowControlsX11, AnAlertThatStepsAsideLeavesTheKeysWithTheBar)
{
    QWidget editor;
    ASSERT_TRUE(showEditor(editor));
    QMessageBox alert(QMessageBox::Warning, QStringLiteral("Kivo Vesk"), QStringLiteral("Could not upload \u201cna\u00efve.png\u201d."),
        QMessageBox::Discard);
    alert.setWindowModality(Qt::ApplicationModal);
    int answer = -1;
    QObject::connect(&alert, &QMessageBox::finished, [&answer](int button) { answer = button; });
    const BeforeTheBarHasTheKeys comes(m_setup->overlay(), editor, [&alert] { alert.show(); });
    ASSERT_TRUE(chooseArea(QRect(300, 300, 320, 240)));
    ASSERT_TRUE(comes.ran()) << "the editor did not hold the keys before the bar";
    ASSERT_TRUE(test::waitFor([&alert] { return !alert.windowHandle()->isExposed() && QApplication::activeModalWidget() != &alert; }, 5000))
        << "the alert stayed up";
    ASSERT_TRUE(test::waitFor([this] { return barHasTheKeyboard(); }, 5000)) << "the keys stayed with " << keyboardHolder();
    ASSERT_TRUE(recordingXdotool({ "key", "Return" }));
    ASSERT_TRUE(test::waitFor([this] { return m_setup->flow().phase() == VeskRecordingFlow::Phase::active || !m_errors.empty(); }, 60000))
        << "Return on the bar did not record";
    ASSERT_TRUE(m_errors.empty()) << "the recording did not start: " << m_errors.front();
    EXPECT_TRUE(alert.isVisible() && answer == -1) << "the alert was answered unseen";
    ASSERT_TRUE(stopAndWaitForTheMovie()) << (m_errors.empty() ? "no movie" : m_errors.front());
    EXPECT_TRUE(test::waitFor([&alert] { return alert.windowHandle()->isExposed(); })) << "the alert did not come back";
    EXPECT_EQ(QApplication::activeModalWidget(), &alert) << "the alert no longer blocks";
    alert.button(QMessageBox::Discard)->click();
    EXPECT_EQ(answer, QMessageBox::Discard) << "the alert did not keep the user's answer";
}

// An editor's alert, modal to the editor on the screen, that comes up while
// the bar is up stays with its editor (the movie masks both), but leaves the
// keys with the bar: the window manager focused the alert as it came, and
// Return, meant for Record, answered it and nothing recorded. It comes while
// the bar's keys are still on their way, as above.
TEST_F(RecordingFlowControlsX11, AnEditorsAlertUpWhileTheBarIsUpLeavesTheKeysWithTheBar)
{
    QWidget editor;
    ASSERT_TRUE(showEditor(editor));
    test::X11FocusTrail trail;
    QMessageBox alert(QMessageBox::Warning, QStringLiteral("Kivo Vesk"), QStringLiteral("Could not save \u201cna\u00efve.png\u201d."),
        QMessageBox::Ok, &editor);
    alert.setWindowModality(Qt::WindowModal);
    bool answered = false;
    QObject::connect(&alert, &QMessageBox::finished, [&answered] { answered = true; });
    const BeforeTheBarHasTheKeys comes(m_setup->overlay(), editor, [&alert, &trail] {
        trail.note("the alert opened");
        alert.open();
    });
    ASSERT_TRUE(chooseArea(QRect(300, 300, 320, 240))) << trail.text();
    ASSERT_TRUE(comes.ran()) << "the editor did not hold the keys before the bar" << trail.text();
    ASSERT_TRUE(test::waitFor([&alert] { return alert.windowHandle() && alert.windowHandle()->isExposed(); }, 5000)) << trail.text();
    ASSERT_TRUE(test::waitFor([this] { return barHasTheKeyboard(); }, 5000)) << "the keys stayed with " << keyboardHolder() << trail.text();
    trail.note("Return typed");
    ASSERT_TRUE(recordingXdotool({ "key", "Return" }));
    ASSERT_TRUE(test::waitFor([this] { return m_setup->flow().phase() == VeskRecordingFlow::Phase::active || !m_errors.empty(); }, 20000))
        << "Return on the bar did not record" << trail.text();
    ASSERT_TRUE(m_errors.empty()) << "the recording did not start: " << m_errors.front();
    EXPECT_FALSE(answered) << "the alert was answered unseen" << trail.text();
    ASSERT_TRUE(stopAndWaitForTheMovie()) << (m_errors.empty() ? "no movie" : m_errors.front());
    EXPECT_TRUE(alert.isVisible() && alert.windowHandle()->isExposed()) << "the editor's alert is gone";
}

// A key typed as the bar comes up, before the window manager has handed it
// the keyboard (on a busy machine a while after it shows), is the bar's:
// the window manager gives the keys back to the editor first as the overlay
// goes, and Return, meant for Record, or Escape, meant for Cancel, reached
// the editor; nothing recorded and the bar stayed. The test holds the window
// manager as the bar is shown, the editor given the keys as the window
// manager gives them first, and types the key then.
TEST_F(RecordingFlowControlsX11, AKeyTypedAsTheBarComesUpIsTheBars)
{
    struct TypedCase {
        const char* name;
        std::uint32_t keysym;
        Qt::Key key;
        bool records;
    };
    const TypedCase cases[] = {
        { "Return records", 0xff0d, Qt::Key_Return, true },
        { "Escape cancels", 0xff1b, Qt::Key_Escape, false },
    };
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_overlayReady = 0;
        m_reviewed.clear();
        KeyedEditor editor;
        ASSERT_TRUE(showEditor(editor));
        test::X11FocusTrail trail;
        WId typedAt = 0;
        const AsTheBarIsShown typed(m_setup->overlay(), [&] {
            typedAt = test::typeWithTheWindowManagerHeld(editor.winId(), c.keysym);
            trail.note("key typed");
        });
        ASSERT_TRUE(dragArea(QRect(300, 300, 320, 240)));
        ASSERT_TRUE(test::waitFor([&typed] { return typed.ran(); }, 5000)) << "the bar did not come up" << trail.text();
        ASSERT_EQ(typedAt, editor.winId()) << "the key was typed at " << test::X11FocusTrail::windowName(typedAt);
        if (c.records) {
            ASSERT_TRUE(test::waitFor([this] { return m_setup->flow().phase() == VeskRecordingFlow::Phase::active || !m_errors.empty(); }, 20000))
                << "the key did not record" << trail.text();
            ASSERT_TRUE(m_errors.empty()) << "the recording did not start: " << m_errors.front();
            ASSERT_TRUE(stopAndWaitForTheMovie()) << (m_errors.empty() ? "no movie" : m_errors.front());
            EXPECT_EQ(m_reviewed.size(), 1u);
        } else {
            EXPECT_TRUE(test::waitFor([this] { return m_setup->flow().phase() == VeskRecordingFlow::Phase::idle; }, 5000))
                << "the key did not cancel" << trail.text();
            EXPECT_FALSE(m_setup->overlay().controlBar()) << "the bar stayed up";
            EXPECT_TRUE(m_reviewed.empty() && m_errors.empty());
        }
        // (The record hot key's Ctrl and Shift reach the editor, the grab
        // taking only the R.)
        EXPECT_EQ(std::count(editor.keys.begin(), editor.keys.end(), c.key), 0) << "the editor got the key" << trail.text();
    }
}

// The window is chosen from the bar's window menu among another application's
// windows, then moved while it is recorded: every frame still shows it whole.
TEST_F(RecordingFlowControlsX11, AWindowTargetFollowsItsWindowMovedDuringTheRecording)
{
    QProcess other;
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("RESOURCE_NAME", "kivofollow");
    other.setProcessEnvironment(environment);
    other.start(QCoreApplication::applicationFilePath(), { "--recording-app", "KivoFollow", "300", "300", "Follow Me" });
    ASSERT_TRUE(test::waitFor([&] { return other.canReadLine() || other.waitForReadyRead(50); }));
    ASSERT_EQ(other.readLine().trimmed(), "ready");

    // For the picture, a desktop of a colour before the screen is frozen, so
    // that the veil shows (the bare screen is black).
    const bool coloured = std::getenv("KIVO_SCREENSHOT_DIR") && QProcess::execute("xsetroot", { "-solid", QColor(111, 143, 168).name() }) == 0;
    const auto blackAgain = qScopeGuard([coloured] {
        if (coloured)
            QProcess::execute("xsetroot", { "-solid", "black" });
    });
    ASSERT_TRUE(chooseArea(QRect(700, 500, 200, 150)));
    VeskRecordingMenuButton* windows = m_setup->overlay().controlBar()->windowButton();
    const QPoint centre = windows->mapToGlobal(windows->rect().center());
    ASSERT_TRUE(recordingXdotool({ "mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "1" }));
    ASSERT_TRUE(test::waitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }));
    QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (const char* folder = std::getenv("KIVO_SCREENSHOT_DIR")) {
        recordingtest::runFor(0.3);
        QProcess::execute("import", { "-window", "root", "-crop", "1400x900+0+0", QString(folder) + "/recording-window-menu.png" });
    }
    QAction* followMe = nullptr;
    std::function<void(QMenu*)> find = [&](QMenu* in) {
        for (QAction* action : in->actions()) {
            if (action->menu())
                find(action->menu());
            else if (action->text().contains("Follow Me"))
                followMe = action;
        }
    };
    find(menu);
    ASSERT_TRUE(followMe);
    followMe->trigger();
    menu->close();
    ASSERT_TRUE(test::waitFor([this] {
        const auto* model = m_setup->sessionStart().model();
        return model && model->target() && model->target()->kind == RecordingTarget::Kind::window
            && m_setup->overlay().controlBar() && m_setup->overlay().controlBar()->isVisible();
    }));
    ASSERT_TRUE(clickRecord());
    ASSERT_TRUE(test::waitFor([this] { return m_setup->flow().phase() == VeskRecordingFlow::Phase::active; }));
    recordingtest::runFor(1.2);
    ASSERT_TRUE(recordingXdotool({ "search", "--name", "^Follow Me$", "windowmove", "%@", "760", "420" }));
    recordingtest::runFor(1.8);
    ASSERT_TRUE(stopAndWaitForTheMovie()) << (m_errors.empty() ? "" : m_errors.front());
    other.kill();
    other.waitForFinished();

    const auto movie = recordingtest::probeMovie(m_reviewed.front());
    ASSERT_TRUE(movie.readable);
    const auto* video = movie.stream("video");
    ASSERT_TRUE(video);
    // The window as the window manager frames it: its 240 x 160 and the frame.
    ASSERT_GE(video->width, 240);
    ASSERT_GE(video->height, 160);
    const int width = video->width, height = video->height;
    const auto frames = recordingtest::decodeGreyFrames(m_reviewed.front(), width, height);
    ASSERT_GE(frames.size(), 60u);
    // The counter's row: inside the first band of cells (40 pixels tall) that
    // reads the same for 30 rows (the client is centred across the frame).
    const int left = (width - 240) / 2;
    int row = -1;
    for (int y = 0; y + 39 < height && row < 0; ++y) {
        const int value = recordingControlsHelperCounter(frames.front(), width, left, y);
        if (value > 0 && recordingControlsHelperCounter(frames.front(), width, left, y + 15) == value
            && recordingControlsHelperCounter(frames.front(), width, left, y + 30) == value)
            row = y + 15;
    }
    ASSERT_GE(row, 0);
    int previous = -1, unreadable = 0, distinct = 0;
    for (const auto& frame : frames) {
        const int value = recordingControlsHelperCounter(frame, width, left, row);
        if (value < 0) {
            ++unreadable;
            continue;
        }
        if (previous >= 0)
            EXPECT_LE(value - previous, 16) << previous << " then " << value;
        EXPECT_GE(value, previous);
        distinct += value != previous;
        previous = value;
    }
    EXPECT_EQ(unreadable, 0);
    EXPECT_GE(distinct, 60);
}

TEST_F(RecordingFlowControlsX11, QuitDuringARecordingLeavesAPlayableMovieInTheQuickSaveFolder)
{
    CounterWindow counter(std::chrono::milliseconds(33), 300, 300);
    ASSERT_TRUE(recordArea(QRect(300, 300, 320, 240)));
    recordingtest::runFor(2);
    std::optional<bool> mayQuit;
    testing::internal::CaptureStderr();
    m_setup->flow().prepareForQuit([&](bool answer) { mayQuit = answer; });
    const bool answered = test::waitFor([&] { return mayQuit.has_value(); }, 30000);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(answered);
    EXPECT_TRUE(*mayQuit);
    EXPECT_NE(log.find("Kivo Vesk recording finalized to"), std::string::npos) << log;
    EXPECT_TRUE(m_reviewed.empty()) << "no review window opens on the way out";
    const auto saved = filesUnder(m_folder.path() / "saved");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.front().extension(), ".mp4");
    const auto movie = recordingtest::probeMovie(saved.front());
    ASSERT_TRUE(movie.readable);
    EXPECT_GE(movie.duration, 1.7);
    const auto frames = recordingtest::decodeGreyFrames(saved.front(), 320, 240);
    ASSERT_FALSE(frames.empty());
    EXPECT_GE(CounterWindow::decode(frames.back(), 320), 0);
}

// What a user sees while preparing and starting a recording over another
// program's window: the veil with the area's grips and the bar, the bar's
// menus, the countdown, the border. Each picture is checked where it matters.
TEST_F(RecordingFlowControlsX11, ThePanelsOverARealWindowAsAUserSeesThem)
{
    SKIP_OR_FAIL_WITHOUT_PEER(test::programIsAvailable("xmessage") && test::programIsAvailable("import"), "xmessage and ImageMagick");
    m_defaults->setBool(VeskRecordingPreferences::countdownKey, true);
    QProcess other;
    other.start("xmessage", { "-geometry", "460x260+260+260", "-title", "Notes",
                                "Quarterly notes\n\nThe recording shows this window live;\neverything around it is dimmed.\n\n"
                                "Drag a grip to change the area." });
    ASSERT_TRUE(other.waitForStarted());
    // A desktop of a colour, so that the veil shows (the bare screen is black).
    const QColor desktop(111, 143, 168);
    const bool painted = QProcess::execute("xsetroot", { "-solid", desktop.name() }) == 0;
    recordingtest::runFor(1.0);
    const QString folder = qEnvironmentVariable("KIVO_SCREENSHOT_DIR", QDir::tempPath());
    const auto shoot = [&](const QString& name) {
        recordingtest::runFor(0.4);
        const QString file = folder + "/" + name;
        QProcess::execute("import", { "-window", "root", "-crop", "1400x900+0+0", file });
        return QImage(file);
    };
    const QRect area(280, 280, 400, 220);
    ASSERT_TRUE(chooseArea(area));

    // The veil around the area, the area live, a white grip on each corner.
    const QImage preparation = shoot("recording-dim-handles.png");
    ASSERT_FALSE(preparation.isNull());
    const auto grips = m_setup->overlay().dim().handlePanels();
    ASSERT_EQ(grips.size(), 8u);
    // Each grip is centred on its corner of the area, to the pixel, and drawn there.
    const QRectF chosen = VeskRecordingPanels::qtRect(m_setup->sessionStart().model()->target()->appKitRect,
        VeskRecordingPanels::primaryHeight(m_setup->overlay().dim().displays));
    const std::pair<ResizeHandle, QPointF> corners[] = { { ResizeHandle::bottomLeft, chosen.topLeft() },
        { ResizeHandle::bottomRight, chosen.topRight() }, { ResizeHandle::topLeft, chosen.bottomLeft() },
        { ResizeHandle::topRight, chosen.bottomRight() } };
    for (const auto& [handle, corner] : corners) {
        QWidget* panel = grips.at(handle);
        const auto* view = panel->findChild<VeskRecordingResizeHandleView*>();
        ASSERT_TRUE(view);
        const QPointF centre = QPointF(panel->geometry().topLeft()) + view->handlePoint();
        EXPECT_EQ(centre, corner) << rawValue(handle);
        EXPECT_EQ(preparation.pixelColor(centre.toPoint()), QColor(Qt::white)) << rawValue(handle);
    }
    // The bar is on screen above the veil: its Record dot shows red.
    {
        VeskBarButton* record = m_setup->overlay().controlBar()->recordButton();
        const QPoint left = record->mapToGlobal(QPoint(0, record->height() / 2));
        int red = 0;
        for (int x = 0; x < record->width(); ++x) {
            const QColor pixel = preparation.pixelColor(left + QPoint(x, 0));
            red += pixel.red() > 150 && pixel.green() < 110 && pixel.blue() < 110;
        }
        EXPECT_GE(red, 10) << "no red Record dot on screen";
    }
    if (painted) {
        // Outside the area the desktop is veiled: 45 % black over it.
        const QColor veiled = preparation.pixelColor(150, 150);
        EXPECT_NEAR(veiled.red(), desktop.red() * 0.55, 3);
        EXPECT_NEAR(veiled.blue(), desktop.blue() * 0.55, 3);
    }

    // The real pointer drags the visual lower-right grip: the area grows by as
    // much, the grip stays on its corner and the bar stays below the area.
    const QPoint from = chosen.bottomRight().toPoint();
    const QPoint to = from + QPoint(60, 40);
    ASSERT_TRUE(recordingXdotool({ "mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1", "mousemove",
        QString::number(from.x() + 30), QString::number(from.y() + 20), "mousemove", QString::number(to.x()), QString::number(to.y()),
        "mouseup", "1" }));
    const auto grown = [&] {
        return VeskRecordingPanels::qtRect(m_setup->sessionStart().model()->target()->appKitRect,
            VeskRecordingPanels::primaryHeight(m_setup->overlay().dim().displays));
    };
    ASSERT_TRUE(test::waitFor([&] { return grown() == chosen.adjusted(0, 0, 60, 40); })) << grown().width() << "x" << grown().height();
    {
        QWidget* panel = m_setup->overlay().dim().handlePanels().at(ResizeHandle::topRight);
        EXPECT_EQ(QPointF(panel->geometry().topLeft()) + panel->findChild<VeskRecordingResizeHandleView*>()->handlePoint(), QPointF(to));
        EXPECT_GT(m_setup->overlay().controlPanel()->geometry().top(), to.y());
    }

    VeskRecordingControlBar* bar = m_setup->overlay().controlBar();
    // A microphone plugged in now: the sound server's new source is in the menu by its name.
    ASSERT_TRUE(test::PrivateSoundServer::pactl(
        { "load-module", "module-null-source", "source_name=desk_mic", "description='Desk Microphone'" }));
    const auto menuTexts = [](QMenu* menu) {
        QStringList texts;
        for (QAction* action : menu->actions())
            texts << action->text();
        return texts;
    };
    for (const auto& [button, name] : { std::pair { bar->optionsButton(), "recording-options-menu.png" },
             std::pair { bar->microphoneChooser(), "recording-microphone-menu.png" } }) {
        if (button == bar->microphoneChooser()) {
            // The device list comes from the sound server's answer; ask again until it has it.
            for (int attempt = 0; attempt < 20; ++attempt) {
                button->showMenu();
                ASSERT_TRUE(test::waitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); })) << name;
                if (menuTexts(qobject_cast<QMenu*>(QApplication::activePopupWidget())).contains("Desk Microphone"))
                    break;
                QApplication::activePopupWidget()->close();
                recordingtest::runFor(0.2);
            }
        } else {
            button->showMenu();
        }
        ASSERT_TRUE(test::waitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); })) << name;
        QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (button == bar->microphoneChooser())
            EXPECT_TRUE(menuTexts(menu).contains("Desk Microphone")) << menuTexts(menu).join(", ").toStdString();
        const QImage shot = shoot(name);
        EXPECT_FALSE(menu->actions().isEmpty()) << name;
        EXPECT_TRUE(QRect(QPoint(0, 0), shot.size()).contains(menu->geometry())) << name;
        menu->close();
        recordingtest::runFor(0.2);
    }

    const QRectF finalArea = grown();
    ASSERT_TRUE(clickRecord());
    ASSERT_TRUE(test::waitFor([this] { return m_setup->overlay().countdownBadge() != nullptr; }));
    const QImage countdown = shoot("recording-countdown.png");
    const QRect badge = m_setup->overlay().countdownPanel()->geometry();
    EXPECT_TRUE(finalArea.contains(badge.center()));
    EXPECT_TRUE(m_setup->overlay().dim().handlePanels().empty()) << "no grips during the countdown";
    ASSERT_TRUE(test::waitFor([this] { return m_setup->flow().phase() == VeskRecordingFlow::Phase::active; }));
    const QImage border = shoot("recording-border.png");
    // Two pixels of the danger colour just outside the area, the window inside.
    const QColor danger = PlissaChrome::dangerStrong().color();
    const QRect recorded = finalArea.toRect();
    EXPECT_EQ(border.pixelColor(recorded.center().x(), recorded.top() - 1), danger);
    EXPECT_EQ(border.pixelColor(recorded.center().x(), recorded.top() - 2), danger);
    EXPECT_NE(border.pixelColor(recorded.center().x(), recorded.top()), danger);
    pick(&VeskRecordingMenuSection::cancelItem);
    ASSERT_TRUE(test::waitFor([this] { return m_setup->flow().phase() == VeskRecordingFlow::Phase::idle; }, 30000));
    other.kill();
    other.waitForFinished();
    if (painted)
        QProcess::execute("xsetroot", { "-solid", "black" });
}
