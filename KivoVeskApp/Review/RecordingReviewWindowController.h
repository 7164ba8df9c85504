#pragma once

#include "KivoVesk/Recording/MediaTime.h"
#include "KivoVesk/VideoEdit/ReviewPlayer.h"
#include "KivoVesk/VideoEdit/VideoBlurRegion.h"
#include "KivoVesk/VideoEdit/VideoSourceInfo.h"
#include "KivoVeskApp/CaptureFlow/VeskFeatureTypes.h"
#include "KivoVeskApp/Review/RecordingPlayerView.h"
#include "Platform/Clock.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QUuid>

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QFileDialog;
class QKeyEvent;
class QMessageBox;

class QScreen;

namespace kivo {

class Clock;
class Defaults;
struct OpenedMovie;
class Pasteboard;

class RecordingReviewControls;
class RecordingReviewModel;
class RecordingReviewWindow;
class SecurityScopeLease;

// Owns one review window: its model, the window, the player and its view, and
// the controls. It keeps the player and the model in step (the preview of crop
// and blur, the mute switch, reports at the ends of the kept ranges, a time
// report every 1/60 s, exact seeks), answers the keys and the output commands,
// asks "Save this recording?" before an undelivered recording goes, and takes
// everything down when the window closes. Created only by the review
// coordinator. Main thread only.
class RecordingReviewWindowController : public QObject {
    Q_OBJECT
public:
    // What the controller reaches outside; the desktop's by default.
    struct Environment {
        Pasteboard* pasteboard = nullptr; // none: the system clipboard
        Clock* clock = nullptr;           // none: the system clock
        std::function<std::unique_ptr<ReviewPlayer>(const std::filesystem::path&, Clock&)> makePlayer;
        std::function<void(const std::filesystem::path&)> reveal; // none: the file manager
        std::function<void(const QImage&)> openSnapshot;          // none: a new editor
        // The modifier keys held now; none: the application's.
        std::function<Qt::KeyboardModifiers()> currentModifiers;
        // How a user's movie is read; none: OpenedMovie::open.
        std::function<OpenedMovie(const std::filesystem::path&)> readMovie;
    };

    struct Setup {
        std::filesystem::path url;
        std::optional<QString> title;
        Defaults* defaults = nullptr; // none: the standard store
        // A fresh recording of the program's: its player starts at once. A
        // user's movie is read first (the window says it is opening it), and
        // its player decodes from the container that read opened.
        bool ownsSource = false;
        std::shared_ptr<const SecurityScopeLease> lease;
    };

    explicit RecordingReviewWindowController(Setup setup);
    RecordingReviewWindowController(Setup setup, Environment environment);
    ~RecordingReviewWindowController() override;

    RecordingReviewModel& model() const { return *m_model; }
    RecordingReviewWindow* window() const;
    RecordingPlayerView* playerView() const { return m_playerView; }
    RecordingReviewControls* controls() const { return m_controls; }
    ReviewPlayer* player() const { return m_player.get(); }
    int controlsHeight() const;

    // Runs once after the window has closed.
    std::function<void()> onClose;
    // Runs once when the read of a user's movie has ended: no error once the
    // window shows the movie, else the read's error, the window closed
    // without a word (the listener tells the user). A window closed during
    // the read answers no error: the user ended the open.
    std::function<void(std::exception_ptr)> onOpened;

    // Brings the window forward with the keyboard.
    void showWindow();

    // The close guard: answers (possibly later) whether the window may go.
    // Asked again while its alert is up (closing the window, then a quit),
    // each asker gets the alert's one answer; the recording copied or saved
    // some other way meanwhile answers the alert (the recording is delivered).
    void confirmClose(std::function<void(bool)> answer);
    bool windowShouldClose();
    bool isReviewing() const { return m_reviewing; }
    QMessageBox* closeAlert() const;
    QFileDialog* saveAsPanel() const;

    bool handleKeyDown(const QKeyEvent& event);

    // Output commands (the review bar's buttons and the keys).
    void copyRecording();
    void saveRecording();
    void saveAs();
    void revealRecording();
    void snapshot();
    void presentError(std::exception_ptr error);
    // Writes the edited recording into the quick-save folder under the next
    // free name; answers the file written.
    void quickSave(Qt::KeyboardModifiers modifiers, bool mayClose, VeskAsync<std::filesystem::path> done);

    // The close hooks the model's outputs use.
    bool outputCloseIsBlockedCheck() const;
    void requestWindowClose();

    bool eventFilter(QObject* watched, QEvent* event) override;

    // How long the "Recording copied" notice stays.
    static constexpr auto noticeDuration = std::chrono::seconds(2);

private:
    using Operation = std::function<void(std::function<void(std::exception_ptr)> done)>;
    void runOutputAction(Operation operation);
    void startPlayer(const std::filesystem::path& url, ReviewPlayerStart start);
    void loadSource();
    void answerOpened(std::exception_ptr error);
    // What the picture shows before it has a frame: the movie's name while it is read.
    void updatePlaceholder();
    void fitWindowToVideo();
    void fitWindowOnceFramed();
    // Centred on the screen, cascaded from a review window already there,
    // its frame on the screen.
    void placeWindow(QScreen* screen);
    void observeModel();
    void modelDidChange();
    void updatePreview();
    void updateBoundaryObservers();
    void handleBoundary(const QUuid& generation, const MediaTime& boundary, std::optional<MediaTime> next,
        const MediaTime& rangeEnd);
    void handleTimeTick();
    bool reportPlaybackState();
    void seekPlayer(const MediaTime& time);
    void teardown();
    // Gives the close alert's answer to everyone waiting for it.
    void answerClose(bool mayClose);
    void answerCloseIfDelivered();
    // Asks the close question again of those who asked while the Save As panel was up.
    static void askCloseAgain(
        const QPointer<RecordingReviewWindowController>& weak, std::vector<std::function<void(bool)>> answers);
    Qt::KeyboardModifiers currentModifiers() const;
    bool applicationHasModalWindow() const;

    struct PreviewState {
        std::optional<QRectF> crop;
        std::vector<VideoBlurRegion> blurs;
        bool fullFrame = false;
        bool operator==(const PreviewState&) const = default;
    };

    Environment m_environment;
    std::unique_ptr<RecordingReviewModel> m_model;
    QPointer<RecordingReviewWindow> m_window;
    // The window owns the view; a late player answer may come after both went.
    QPointer<RecordingPlayerView> m_playerView;
    RecordingReviewControls* m_controls = nullptr;
    std::unique_ptr<ReviewPlayer> m_player;
    bool m_allowsClose = false;
    bool m_reviewing = false;
    bool m_tornDown = false;
    std::optional<ReviewPlayer::ObserverToken> m_timeObserver;
    std::optional<PreviewState> m_previewState;
    std::vector<ReviewPlayer::ObserverToken> m_boundaryObservers;
    std::optional<std::vector<MediaTimeRange>> m_observedKeptRanges;
    QUuid m_boundaryGeneration = QUuid::createUuid();
    std::optional<MediaTime> m_pendingSeek;
    std::uint64_t m_seekGeneration = 0;
    bool m_modelChangePending = false;
    bool m_fitsWhenExposed = false;
    QPointer<QMessageBox> m_closeAlert;
    std::vector<std::function<void(bool)>> m_closeAnswers;
    QPointer<QFileDialog> m_saveAsPanel;
    std::vector<std::function<void(bool)>> m_saveAsAnswers;
    TimerHandle m_noticeTimer;
};

}
