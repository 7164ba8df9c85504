/*
 * Builds a review window around one movie and keeps the model, the player and the widgets in step
 * until it closes. An owned recording gets its player in the constructor, any other movie once
 * loadSource has read it. The player's time and state flow to the model through observers, the
 * model's seeks and play requests flow back through its callbacks, and time reports are held off
 * while a seek is pending. Edits are gathered into modelDidChange, which renews the preview and
 * the range boundaries. teardown undoes all this once, whether the window closes or the controller
 * is deleted first.
 */
#include "KivoVeskApp/Review/RecordingReviewWindowController.h"

#include "KivoDesign/KivoWindowTitle.h"
#include "Platform/NameInSentence.h"
#include "KivoVeskApp/Editor/VeskEditorAlerts.h"
#include "KivoVeskApp/Editor/VeskEditorWindow.h"
// The overlay's header names the kit's surface view without its definition.
#include "PlissaCore/PlissaSurface.h"
#include "KivoVeskApp/RecordingTimeline/RecordingTimeline.h"
#include "KivoVeskApp/RecordingVideoOverlay/RecordingVideoOverlay.h"
#include "KivoVeskApp/Review/RecordingPlayerView.h"
#include "KivoVeskApp/Review/RecordingReviewControls.h"
#include "KivoVeskApp/Review/RecordingReviewCancellation.h"
#include "KivoVeskApp/Review/RecordingReviewModel.h"
#include "KivoVeskApp/Review/RecordingReviewText.h"
#include "KivoVeskApp/Review/RecordingReviewWindow.h"
#include "KivoVeskApp/Review/RecordingReviewWindowSizing.h"
#include "Platform/CancelledError.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/Error.h"
#include "Platform/Localization.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QMessageBox>

#include <algorithm>
#include <utility>

namespace kivo {

namespace {

// A failure of reading the movie, as the player words it.
class RecordingPlaybackError : public Error {
public:
    explicit RecordingPlaybackError(const std::string& message) : Error(message) { }
};

// A name of plain left-to-right text stays as the desktop lists and searches
// it; one with right-to-left letters, direction controls or control
// characters is set apart and marked as the app's sentences set a name, so
// that it keeps its order beside the unsaved mark and shows no box.
QString reviewTitleName(const QString& name)
{
    // Digits, spaces and Latin letters leave a name plain, while a single Hebrew letter, an
    // embedding mark or a tab is enough to set the whole name apart. An empty name counts as
    // plain.
    const bool plain = std::all_of(name.begin(), name.end(), [](QChar c) {
        switch (c.direction()) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirPDF:
        case QChar::DirRLI:
        case QChar::DirLRI:
        case QChar::DirFSI:
        case QChar::DirPDI:
            return false;
        default:
            return c.category() != QChar::Other_Control;
        }
    });
    return plain ? name : QString::fromStdString(nameInSentence(name.toStdString()));
}

}

RecordingReviewWindowController::RecordingReviewWindowController(Setup setup)
    : RecordingReviewWindowController(std::move(setup), Environment())
{
}

// The model is made first, as the unsaved mark, the overlay and the controls are all set up from
// it. The callbacks handed out below hold the controller through a QPointer, because a window,
// view or player may call back when it is already gone.
RecordingReviewWindowController::RecordingReviewWindowController(Setup setup, Environment environment)
    : m_environment(std::move(environment))
{
    RecordingReviewModel::Setup model;
    model.url = setup.url;
    model.ownsSource = setup.ownsSource;
    model.defaults = setup.defaults;
    model.lease = setup.lease;
    model.clock = m_environment.clock;
    model.readMovie = m_environment.readMovie;
    m_model = std::make_unique<RecordingReviewModel>(std::move(model));

    const QString title = setup.title.value_or(QString::fromStdString(setup.url.stem().string()));
    m_window = new RecordingReviewWindow;
    // Closing merely hides the window. It stays for teardown and for calls that come after it,
    // until the destructor deletes it.
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_window->setWindowTitle(kivoMarkableWindowTitle(reviewTitleName(title)));
    m_window->setMinimumSize(int(RecordingReviewWindowSizing::minimumWidth), int(RecordingReviewWindowSizing::minimumHeight));
    m_window->resize(int(RecordingReviewWindowSizing::initialWidth), int(RecordingReviewWindowSizing::initialHeight));
    m_window->setWindowModified(m_model->needsDelivery());
    const QPointer<RecordingReviewWindowController> weak(this);
    // Without a controller the window may close freely and its keys are left unhandled.
    m_window->setDelegate({
        [weak] { return !weak || weak->windowShouldClose(); },
        [weak] {
            if (weak)
                weak->teardown();
        },
        [weak](const QKeyEvent& event) { return weak && weak->handleKeyDown(event); },
    });

    m_playerView = new RecordingPlayerView(m_window);
    // The crop and blur overlay lies over the picture and follows its rectangle.
    auto* overlay = new RecordingVideoOverlay(*m_model);
    m_playerView->setOverlay(overlay);
    m_playerView->setVideoRectObserver([overlay = QPointer<RecordingVideoOverlay>(overlay)](const QRectF& rect) {
        if (overlay)
            overlay->setVideoRect(rect);
    });
    RecordingReviewControls::Actions actions;
    actions.snapshot = [weak] {
        if (weak)
            weak->snapshot();
    };
    actions.copy = [weak] {
        if (weak)
            weak->copyRecording();
    };
    actions.save = [weak] {
        if (weak)
            weak->saveRecording();
    };
    actions.saveAs = [weak] {
        if (weak)
            weak->saveAs();
    };
    actions.reveal = [weak] {
        if (weak)
            weak->revealRecording();
    };
    actions.error = [weak](std::exception_ptr error) {
        if (weak)
            weak->presentError(error);
    };
    m_controls = new RecordingReviewControls(*m_model, std::move(actions), m_window);
    auto* column = new QVBoxLayout(m_window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_playerView, 1);
    column->addWidget(m_controls);
    // The thumbnails wait for the movie's first frame: decoded beside it on a
    // two-core machine, they held it back by more than a second.
    if (auto* timeline = qobject_cast<RecordingTimeline*>(m_controls->timeline())) {
        // The hold needs a release on every path: the first frame gives it here, and a player that
        // fails gives it in startPlayer.
        timeline->filmstrip().hold();
        m_playerView->setFirstFrameObserver([timeline = QPointer<RecordingTimeline>(timeline)] {
            if (timeline)
                timeline->filmstrip().release();
        });
    }

    // With the controller gone an output's close counts as blocked, the opposite of the window's
    // own close above.
    m_model->outputCloseIsBlocked = [weak] { return !weak || weak->outputCloseIsBlockedCheck(); };
    m_model->requestClose = [weak] {
        if (weak)
            weak->requestWindowClose();
    };
    // An owned recording plays before the model has read it. For other movies the player waits for
    // loadSource, which hands over the container it has already opened.
    if (setup.ownsSource)
        startPlayer(setup.url, {});
    observeModel();
    // Placed before the load: a movie already probed is fitted and placed
    // again within it, and a second placement at that size would move and
    // shrink it anew.
    placeWindow(QGuiApplication::primaryScreen());
    loadSource();
}

// Runs once per controller, from the constructor or from loadSource. It connects both directions,
// player to model and model to player, and ends by reporting the state so that the model does not
// start from a guess. A player made by the environment gets the path and clock but not start.
void RecordingReviewWindowController::startPlayer(const std::filesystem::path& url, ReviewPlayerStart start)
{
    const QPointer<RecordingReviewWindowController> weak(this);
    Clock& clock = m_environment.clock ? *m_environment.clock : Clock::system();
    if (m_environment.makePlayer)
        m_player = m_environment.makePlayer(url, clock);
    else
        m_player = makeReviewPlayer(url, clock, std::move(start));
    m_playerView->setPlayer(m_player.get());
    m_model->onSeek = [weak](const MediaTime& time) {
        if (weak)
            weak->seekPlayer(time);
    };
    m_model->onPlaybackChange = [weak](bool play) {
        if (!weak || !weak->m_player)
            return;
        if (play)
            weak->m_player->play();
        else
            weak->m_player->pause();
    };
    m_player->setStateObserver([weak] {
        if (weak)
            weak->reportPlaybackState();
    });
    m_player->setFailureObserver([weak](const std::string& message) {
        if (!weak)
            return;
        // No first frame is coming: the thumbnails try on their own.
        if (auto* timeline = qobject_cast<RecordingTimeline*>(weak->m_controls->timeline()))
            timeline->filmstrip().release();
        weak->presentError(std::make_exception_ptr(RecordingPlaybackError(message)));
    });
    // Ticks every sixtieth of a second of movie time, about 17 ms apart at normal speed. The token
    // is kept because teardown has to remove the observer.
    m_timeObserver = m_player->addPeriodicTimeObserver(MediaTime(1, 60), [weak](const MediaTime&) {
        if (weak)
            weak->handleTimeTick();
    });
    reportPlaybackState();
}

RecordingReviewWindowController::~RecordingReviewWindowController()
{
    // The player and model are stopped while the widgets still exist. The window is then deleted
    // here, before the members go, because its overlay and controls were built on the model.
    teardown();
    delete m_window.data();
}

RecordingReviewWindow* RecordingReviewWindowController::window() const
{
    return m_window.data();
}

QMessageBox* RecordingReviewWindowController::closeAlert() const
{
    return m_closeAlert.data();
}

QFileDialog* RecordingReviewWindowController::saveAsPanel() const
{
    return m_saveAsPanel.data();
}

int RecordingReviewWindowController::controlsHeight() const
{
    return m_controls->height();
}

void RecordingReviewWindowController::showWindow()
{
    if (m_window)
        presentEditorWindow(*m_window);
}

Qt::KeyboardModifiers RecordingReviewWindowController::currentModifiers() const
{
    // queryKeyboardModifiers asks the window system which keys are held now, instead of relying on
    // the last event Qt handled.
    return m_environment.currentModifiers ? m_environment.currentModifiers() : QGuiApplication::queryKeyboardModifiers();
}

// Reads the movie and then brings the window up to date with it. What a failure means depends on
// the player: without one there is nothing to show and the window closes, with one the recording
// stays on screen and an alert tells of the error.
void RecordingReviewWindowController::loadSource()
{
    const QPointer<RecordingReviewWindowController> weak(this);
    m_model->loadSource([weak](std::exception_ptr error) {
        if (!weak || weak->m_tornDown)
            return;
        if (error) {
            if (!weak->m_player)
                return weak->answerOpened(error);
            // onOpened is not called on this path; it stays set until teardown answers it.
            if (!isReviewCancellation(error))
                weak->presentError(error);
            return;
        }
        if (!weak->m_player) {
            const auto& source = weak->m_model->history()->initial().source();
            // The player takes over the container the model has opened, along with the duration it
            // read, and so need not open the file again.
            weak->startPlayer(weak->m_model->url(), { weak->m_model->takeOpenedContainer(), source.duration });
        }
        weak->m_model->takeOpenedContainer(); // a recording's player opened the file itself
        weak->updatePlaceholder();
        weak->fitWindowOnceFramed();
        weak->updateBoundaryObservers();
        weak->updatePreview();
        weak->answerOpened(nullptr);
    });
    updatePlaceholder();
}

// Tells the opener how the read ended, at most once. onOpened is taken out before the window
// closes, because the close runs teardown, which would otherwise answer it with null and hide the
// failure.
void RecordingReviewWindowController::answerOpened(std::exception_ptr error)
{
    auto opened = std::exchange(onOpened, nullptr);
    if (error) {
        // The read refused the movie: there is nothing to review, and the
        // one who opened it says why. A read the app's end stopped is no
        // refusal: the user ended the open.
        m_allowsClose = true;
        // m_allowsClose spares the user a question about saving a movie that could not be read.
        // Past this call just the local variables are used, as onClose may have deleted the
        // controller.
        if (m_window)
            m_window->close();
        if (isReviewCancellation(error))
            error = nullptr;
    }
    if (opened)
        opened(error);
}

void RecordingReviewWindowController::updatePlaceholder()
{
    // Shows the opening text while the movie is read and has no player; in any other state the
    // empty string clears it. It reads the state afresh, so it can be called after any change.
    if (!m_playerView)
        return;
    const std::string name = m_model->url().filename().string();
    m_playerView->setPlaceholder(m_model->isOpening() && !m_player
            ? QString::fromStdString(fillingPlaceholders(reviewText("Opening %@…").toStdString(), { nameInSentence(name) }))
            : QString());
}

// A window shown moments ago may not be framed by the window manager yet:
// moved then, it lands a title bar off its step from the window it is
// cascaded from. It takes its place as it shows.
void RecordingReviewWindowController::fitWindowOnceFramed()
{
    QWindow* handle = m_window ? m_window->windowHandle() : nullptr;
    // Only a window that is visible but not yet exposed has to wait. One that was never shown is
    // fitted right away, like one already on screen.
    if (!handle || !handle->isVisible() || handle->isExposed())
        return fitWindowToVideo();
    m_fitsWhenExposed = true;
    handle->installEventFilter(this);
}

bool RecordingReviewWindowController::eventFilter(QObject* watched, QEvent* event)
{
    QWindow* handle = m_window ? m_window->windowHandle() : nullptr;
    // An expose event also comes when a window is covered or hidden, hence the test of isExposed.
    // The flag is cleared before the fitting, so one wait leads to one fit. The event itself is
    // passed on.
    if (m_fitsWhenExposed && watched == handle && event->type() == QEvent::Expose && handle->isExposed()) {
        m_fitsWhenExposed = false;
        handle->removeEventFilter(this);
        if (!m_tornDown)
            fitWindowToVideo();
    }
    return QObject::eventFilter(watched, event);
}

// Does nothing until the movie is read. The size comes from the source's picture and not from the
// crop, so cropping leaves the window's size alone.
void RecordingReviewWindowController::fitWindowToVideo()
{
    const auto& history = m_model->history();
    if (!history || !m_window)
        return;
    std::optional<QRectF> visible;
    QScreen* screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    // Without a screen visible stays empty, the size is fitted without that bound, and placeWindow
    // returns at once.
    if (screen)
        visible = QRectF(screen->availableGeometry());
    const QSizeF size = RecordingReviewWindowSizing::fittedContentSize(history->current().source().size, visible);
    m_window->resize(int(std::lround(size.width())), int(std::lround(size.height())));
    placeWindow(screen);
}

namespace {

// The window manager's frame around a review window: its own once framed,
// else one already up's, else an editor's as last seen.
QMargins reviewFrameMargins(const RecordingReviewWindow& window)
{
    // Four zero margins mean that no frame is known yet, and the next source is tried.
    const auto framed = [](const QWidget& widget) {
        return widget.windowHandle() ? widget.windowHandle()->frameMargins() : QMargins();
    };
    if (const QMargins own = framed(window); !own.isNull())
        return own;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<RecordingReviewWindow*>(widget) && widget->isVisible())
            if (const QMargins margins = framed(*widget); !margins.isNull())
                return margins;
    return VeskEditorWindow::knownFrameMargins();
}

}

// Places the window on the screen beside the review windows already up. It may shrink the window
// as well, so callers set the size they want first.
void RecordingReviewWindowController::placeWindow(QScreen* screen)
{
    if (!screen || !m_window)
        return;
    // A Wayland compositor places windows itself: a cascade from places it
    // never used would only make windows smaller.
    const bool placedByTheDesktop = QGuiApplication::platformName().startsWith(QStringLiteral("wayland"));
    // pos() and move() both count the frame, so these corners and the new position are measured
    // alike. Under Wayland the list stays empty and no cascade is made.
    std::vector<QPoint> others;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (!placedByTheDesktop && widget != m_window && widget->isVisible() && qobject_cast<RecordingReviewWindow*>(widget))
            others.push_back(widget->pos());
    const auto placed = RecordingReviewWindowSizing::placement(m_window->size(), m_window->minimumSize(),
        reviewFrameMargins(*m_window), screen->availableGeometry(), others);
    // The size is set before the move because the position was worked out for the placed size.
    if (placed.size != m_window->size())
        m_window->resize(placed.size);
    m_window->move(placed.position);
}

// The model's edits, mode and delivered state reach the window's title, the
// boundary reports and the preview once per turn of the event loop, however
// many fields changed. The controls size themselves at once (their refresh).
void RecordingReviewWindowController::observeModel()
{
    for (auto signal : { &RecordingReviewModel::historyChanged, &RecordingReviewModel::modeChanged,
             &RecordingReviewModel::hasCompletedOutputChanged }) {
        // If an edit raises all three signals in one turn, the first queues the call and the other
        // two return, leaving one update. The flag is cleared before modelDidChange runs, so a
        // change made during the update queues another instead of being lost.
        connect(m_model.get(), signal, this, [this] {
            if (m_modelChangePending)
                return;
            m_modelChangePending = true;
            QMetaObject::invokeMethod(this, [this] {
                m_modelChangePending = false;
                modelDidChange();
            }, Qt::QueuedConnection);
        });
    }
}

void RecordingReviewWindowController::modelDidChange()
{
    // A call queued before teardown may arrive after it, when the player is gone and the model
    // closed.
    if (m_tornDown)
        return;
    if (m_window)
        m_window->setWindowModified(m_model->needsDelivery());
    updateBoundaryObservers();
    updatePreview();
    answerCloseIfDelivered(); // last: its answer may close the window
}

// Hands the player the edits that alter the picture. While cropping, the full frame is shown so
// that the parts outside the crop can be chosen again.
void RecordingReviewWindowController::updatePreview()
{
    const auto& history = m_model->history();
    if (!history || !m_player)
        return;
    const VideoEditList& edit = history->current();
    // Set ahead of the comparison below, which does not look at the sound: a change of mute alone
    // would otherwise never reach the player.
    m_player->setMuted(edit.isMuted);
    const bool fullFrame = m_model->mode() == RecordingEditMode::crop;
    PreviewState state { edit.cropRect(), edit.blurs(), fullFrame };
    // Cuts and other edits that leave crop, blurs and mode as they were do not set the preview
    // again.
    if (m_previewState && *m_previewState == state)
        return;
    // Noted before the result is known, so a preview that fails is reported once and not tried
    // again until one of the three changes.
    m_previewState = state;
    const QPointer<RecordingReviewWindowController> weak(this);
    m_player->setPreview(edit, fullFrame, [weak](std::exception_ptr error) {
        if (!weak || weak->m_tornDown)
            return;
        if (error)
            weak->presentError(error);
        else if (weak->m_playerView)
            weak->m_playerView->updateGeometry();
    });
}

// Sets one observer near the end of each kept range, so that playback can leave a range on time
// instead of at the next tick. Unchanged ranges keep their observers.
void RecordingReviewWindowController::updateBoundaryObservers()
{
    const auto& history = m_model->history();
    if (!m_player || !history)
        return;
    const VideoEditList& list = history->current();
    std::vector<MediaTimeRange> kept = list.keptRanges();
    if (m_observedKeptRanges && *m_observedKeptRanges == kept)
        return;
    for (auto token : m_boundaryObservers)
        m_player->removeTimeObserver(token);
    m_boundaryObservers.clear();
    m_observedKeptRanges = kept;
    // A report from a removed observer may still be on its way. It carries the old generation, and
    // handleBoundary ignores it.
    m_boundaryGeneration = QUuid::createUuid();
    // Doubling the timescale halves the duration: a frame of 1/30 s gives 1/60 s, so a range
    // ending at 2 s reports at about 1.983 s. A timescale of zero or less is replaced by 60 to
    // keep the fraction valid.
    const MediaTime frame = list.source().frameDuration;
    // Half a frame before each range's end, so the report comes while the
    // range's last frame shows.
    const MediaTime half(frame.value, frame.timescale > 0 ? frame.timescale * 2 : 60);
    const QPointer<RecordingReviewWindowController> weak(this);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const MediaTime boundary = kept[i].end() - half;
        // The last range has no next one, and its report is then not checked against a following
        // start.
        const std::optional<MediaTime> next = i + 1 < kept.size() ? std::optional(kept[i + 1].start) : std::nullopt;
        const MediaTime end = kept[i].end();
        const QUuid generation = m_boundaryGeneration;
        m_boundaryObservers.push_back(m_player->addBoundaryTimeObserver({ boundary },
            [weak, generation, boundary, next, end](const MediaTime&) {
                if (weak)
                    weak->handleBoundary(generation, boundary, next, end);
            }));
    }
}

// Tells the model that a kept range has been played to its end. Reports from old ranges, during a
// seek or while paused are dropped, since the playhead did not get there by playing.
void RecordingReviewWindowController::handleBoundary(
    const QUuid& generation, const MediaTime& boundary, std::optional<MediaTime> next, const MediaTime& rangeEnd)
{
    if (generation != m_boundaryGeneration || m_pendingSeek || !m_player)
        return;
    if (!reportPlaybackState())
        return;
    // The time is read anew because the report may come late. Before the boundary the player has
    // been moved back, and at or past the next range's start the gap is already behind it.
    const MediaTime now = m_player->currentTime();
    if (now < boundary)
        return;
    if (next && now >= *next)
        return;
    // The report comes half a frame early, so the range's end is given in place of a smaller time:
    // at 1.983 s in a range ending at 2 s the model hears 2 s, at 2.01 s it hears 2.01 s.
    m_model->playerTimeDidChange(maxTime(now, rangeEnd));
}

void RecordingReviewWindowController::handleTimeTick()
{
    if (!m_player || m_tornDown)
        return;
    const MediaTime now = m_player->currentTime();
    reportPlaybackState();
    // Until a seek lands the player may still give its old time, which would pull the playhead
    // back from where the user put it.
    if (!m_pendingSeek)
        m_model->playerTimeDidChange(now);
}

bool RecordingReviewWindowController::reportPlaybackState()
{
    if (!m_player)
        return false;
    // A player that is asked to play but still waits has a status other than paused and counts as
    // playing, even at rate zero.
    const bool playing = m_player->rate() != 0 || m_player->status() != ReviewPlayerStatus::paused;
    m_model->playerPlaybackDidChange(playing);
    return playing;
}

// Starts a seek and holds back the time reports until it ends. A repeated request for the pending
// time is dropped, while a different time overtakes the earlier one.
void RecordingReviewWindowController::seekPlayer(const MediaTime& time)
{
    if (!m_player)
        return;
    if (m_pendingSeek && *m_pendingSeek == time)
        return;
    m_pendingSeek = time;
    const std::uint64_t generation = ++m_seekGeneration;
    const QPointer<RecordingReviewWindowController> weak(this);
    m_player->seek(time, [weak, generation, time](bool finished) {
        // With seeks to 3 s and then 5 s, the first completion carries the older generation and is
        // ignored, so 5 s stays pending until its own completion comes.
        if (!weak || weak->m_seekGeneration != generation)
            return;
        // Cleared even if the seek did not finish, or time reports would stay blocked.
        weak->m_pendingSeek.reset();
        // A player that could not go as far (a file cut short ends sooner)
        // tells where it stands, so that the position shown is true.
        const MediaTime reached = weak->m_player ? weak->m_player->currentTime() : time;
        if (finished && reached < time)
            weak->m_model->playerTimeDidChange(reached);
    });
}

// Takes everything apart in an order that lets no late callback reach a half-closed controller.
// Both the window's close and the destructor call it, and the second call returns at once.
void RecordingReviewWindowController::teardown()
{
    if (m_tornDown)
        return;
    // Set before anything else, since the callbacks run further down may lead back here.
    m_tornDown = true;
    if (m_player) {
        // The observers go before the pause below, so that stopping the player is not reported to
        // the model as a change of playback.
        m_player->setStateObserver({});
        m_player->setFailureObserver({});
        if (m_timeObserver)
            m_player->removeTimeObserver(*m_timeObserver);
        for (auto token : m_boundaryObservers)
            m_player->removeTimeObserver(token);
    }
    m_timeObserver.reset();
    m_boundaryObservers.clear();
    // The new generation and the raised seek count make boundary reports and seek completions
    // already under way fail their checks.
    m_boundaryGeneration = QUuid::createUuid();
    ++m_seekGeneration;
    m_pendingSeek.reset();
    if (m_player)
        m_player->pause();
    // The view was given a bare pointer to the player and has to let go of it before the player is
    // destroyed.
    if (m_playerView)
        m_playerView->setPlayer(nullptr);
    m_player.reset();
    m_model->close();
    if (m_playerView)
        m_playerView->setPlaceholder({});
    // The window was closed before the read had ended: the opener hears null, as this is no
    // failure of the movie.
    if (onOpened)
        answerOpened(nullptr);
    if (onClose) {
        // Moved into a local and called last, because the callback may delete this controller and
        // the function it is stored in.
        auto closed = std::move(onClose);
        onClose = nullptr;
        closed();
    }
}

}
