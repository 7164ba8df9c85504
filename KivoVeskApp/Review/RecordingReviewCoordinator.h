#pragma once

#include "KivoVeskApp/Review/RecordingReviewWindowController.h"
#include "Platform/Clock.h"

#include <QtCore/QObject>

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace kivo {

// The one owner of the open review windows and the only way one comes into
// being: videos the user opens or drops (open) and recordings that have just
// finished (present). It keeps each controller until its window has closed,
// lets the shell walk the windows at quit and at termination, and sweeps the
// recordings a previous run left behind. Main thread only.
class RecordingReviewCoordinator : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(std::exception_ptr error)>;

    RecordingReviewCoordinator();
    ~RecordingReviewCoordinator() override;

    static RecordingReviewCoordinator& shared();

    // What every new controller gets (tests hand in players and peers).
    RecordingReviewWindowController::Environment environment;
    Defaults* defaults = nullptr; // none: the standard store

    // In the order the windows were opened.
    std::vector<RecordingReviewWindowController*> controllers() const;

    // A video of the user's: its window opens at once and reads it off the
    // main thread. `done` hears the end of the read: no error once the window
    // shows the movie (or the user closed it meanwhile), else the reader's
    // error, the window gone.
    void open(const std::filesystem::path& url, Done done = {});
    // Several videos one after another; each failure goes to `presentError`
    // and the next file is opened all the same. `finished` runs after the last.
    void openEach(std::vector<std::filesystem::path> urls, std::function<void(std::exception_ptr)> presentError,
        std::function<void()> finished = {});
    // A recording the program has just written: the window owns the file.
    RecordingReviewWindowController& present(const std::filesystem::path& url, const QString& title);

    // The quit review: each window's close guard in order; the first refusal
    // answers no and leaves the later windows unasked.
    void confirmQuit(std::function<void(bool mayQuit)> answer);
    // Termination: every review ends (the model's files go) without asking.
    void closeAll();

    // The launch sweep: transfer folders, then old movies in `recordingsFolder`
    // and its "Edits" folder (older than an hour before `now`).
    static void pruneCache(const std::filesystem::path& recordingsFolder, Clock::WallTime now);

private:
    RecordingReviewWindowController& adopt(std::unique_ptr<RecordingReviewWindowController> controller);
    void removeController(RecordingReviewWindowController* controller);
    void confirmFrom(std::vector<QPointer<RecordingReviewWindowController>> remaining, std::size_t index,
        std::function<void(bool)> answer);

    std::vector<std::unique_ptr<RecordingReviewWindowController>> m_controllers;
};

}
