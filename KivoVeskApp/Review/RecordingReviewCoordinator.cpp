/*
 * Opens review windows, owns their controllers and ends them. open and present fill a setup, hand
 * the new controller to adopt and show its window; adopt stores it and hooks its onClose, which
 * leads back to removeController. openEach and confirmQuit go through their lists one at a time,
 * each step started from the callback of the one before. Callbacks that can outlive the
 * coordinator or a controller hold QPointers and test them first.
 */
#include "KivoVeskApp/Review/RecordingReviewCoordinator.h"

#include "KivoVeskApp/Editor/VeskSettingsStore.h"
#include "KivoVeskApp/Recording/VeskRecordingFlow.h"
#include "KivoVeskApp/Review/RecordingCacheSweep.h"
#include "KivoVeskApp/Review/RecordingFilePromise.h"
#include "KivoVeskApp/Review/RecordingReviewModel.h"
#include "KivoVeskApp/Review/RecordingReviewWindow.h"
#include "Platform/Log.h"
#include "Platform/MainThread.h"

namespace kivo {

RecordingReviewCoordinator::RecordingReviewCoordinator() = default;

RecordingReviewCoordinator::~RecordingReviewCoordinator()
{
    m_controllers.clear();
}

RecordingReviewCoordinator& RecordingReviewCoordinator::shared()
{
    // Created on first use and never destroyed, so static destruction at exit does not tear down
    // controllers after the application object has gone.
    static auto* coordinator = new RecordingReviewCoordinator;
    return *coordinator;
}

std::vector<RecordingReviewWindowController*> RecordingReviewCoordinator::controllers() const
{
    // The list is a snapshot: a caller may close windows while walking it, though m_controllers
    // shrinks meanwhile.
    std::vector<RecordingReviewWindowController*> list;
    for (const auto& controller : m_controllers)
        list.push_back(controller.get());
    return list;
}

void RecordingReviewCoordinator::open(const std::filesystem::path& url, Done done)
{
    // The window comes at once, saying it is opening the movie: reading a
    // large one (pieces joined with cat are read whole) takes seconds.
    RecordingReviewWindowController::Setup setup;
    setup.url = url;
    setup.defaults = defaults;
    setup.ownsSource = false;
    RecordingReviewWindowController& controller
        = adopt(std::make_unique<RecordingReviewWindowController>(std::move(setup), environment));
    // Set before showWindow, so the end of the read cannot arrive ahead of its handler.
    controller.onOpened = [done = std::move(done)](std::exception_ptr error) {
        if (done)
            done(error);
    };
    controller.showWindow();
}

// Works by calling itself from the end of each open: for a, b and c, the end of a calls openEach
// with b and c, and the call with an empty list runs `finished`. If the coordinator goes in
// between, the chain stops and `finished` is not called.
void RecordingReviewCoordinator::openEach(std::vector<std::filesystem::path> urls,
    std::function<void(std::exception_ptr)> presentError, std::function<void()> finished)
{
    if (urls.empty()) {
        if (finished)
            finished();
        return;
    }
    // Copied out, because the erase below would leave a reference pointing at the next path.
    const std::filesystem::path first = urls.front();
    urls.erase(urls.begin());
    const QPointer<RecordingReviewCoordinator> weak(this);
    open(first, [weak, urls = std::move(urls), presentError, finished](std::exception_ptr error) mutable {
        if (error && presentError)
            presentError(error);
        if (weak)
            weak->openEach(std::move(urls), std::move(presentError), std::move(finished));
    });
}

RecordingReviewWindowController& RecordingReviewCoordinator::present(const std::filesystem::path& url, const QString& title)
{
    RecordingReviewWindowController::Setup setup;
    setup.url = url;
    setup.title = title;
    setup.defaults = defaults;
    // An owned recording counts as unsaved work until it has been delivered.
    setup.ownsSource = true;
    RecordingReviewWindowController& controller
        = adopt(std::make_unique<RecordingReviewWindowController>(std::move(setup), environment));
    controller.showWindow();
    return controller;
}

RecordingReviewWindowController& RecordingReviewCoordinator::adopt(std::unique_ptr<RecordingReviewWindowController> controller)
{
    // Taken before the pointer moves into the vector; the controller itself stays where it is, so
    // the reference outlasts the vector's growth.
    RecordingReviewWindowController& adopted = *controller;
    const QPointer<RecordingReviewCoordinator> weak(this);
    const QPointer<RecordingReviewWindowController> weakController(&adopted);
    adopted.onClose = [weak, weakController] {
        MainThread::assertCurrent();
        if (weak && weakController)
            weak->removeController(weakController.data());
    };
    m_controllers.push_back(std::move(controller));
    return adopted;
}

void RecordingReviewCoordinator::removeController(RecordingReviewWindowController* controller)
{
    // Releasing before the erase leaves erase only an empty pointer to destroy; otherwise the
    // controller would be deleted at once, beneath its own callback.
    for (auto it = m_controllers.begin(); it != m_controllers.end();) {
        if (it->get() == controller) {
            // Its window is closing right now, inside the controller: the
            // controller goes once that has returned.
            it->release()->deleteLater();
            it = m_controllers.erase(it);
        } else {
            ++it;
        }
    }
}

void RecordingReviewCoordinator::confirmQuit(std::function<void(bool)> answer)
{
    // Weak pointers, because an answer may come much later and windows may close in the meantime.
    // Windows opened after this point are not asked.
    std::vector<QPointer<RecordingReviewWindowController>> remaining;
    for (const auto& controller : m_controllers)
        remaining.emplace_back(controller.get());
    confirmFrom(std::move(remaining), 0, std::move(answer));
}

void RecordingReviewCoordinator::confirmFrom(std::vector<QPointer<RecordingReviewWindowController>> remaining,
    std::size_t index, std::function<void(bool)> answer)
{
    // Passes over windows that have gone since the list was made; with none left, or none to begin
    // with, the answer is yes.
    while (index < remaining.size() && !remaining[index])
        ++index;
    if (index >= remaining.size())
        return answer(true);
    const QPointer<RecordingReviewCoordinator> weak(this);
    RecordingReviewWindowController* controller = remaining[index].data();
    // With three windows where the second refuses, the answer is no from its callback and the
    // third is never asked.
    controller->confirmClose([weak, remaining, index, answer](bool mayClose) mutable {
        if (!mayClose)
            return answer(false);
        // The controllers went with the coordinator, so no window is left to object.
        if (!weak)
            return answer(true);
        weak->confirmFrom(std::move(remaining), index + 1, std::move(answer));
    });
}

namespace {

// The app is ending without the review having answered (a second termination
// request, the session ending): a fresh recording that nothing has delivered
// would go with its window, so it is kept in the quick-save folder, as a quit
// during a recording keeps it. False when it could not be moved: the window is
// then left unclosed, so that closing does not delete the only copy.
bool reviewKeepUndeliveredRecording(RecordingReviewModel& model)
{
    static const Logger log("dev.kivo.KivoVesk", "review");
    std::error_code error;
    // Only an owned, undelivered recording of a model still open, whose file exists, needs moving.
    // The error_code overload makes a failed lookup read as no file instead of throwing.
    if (!model.ownsSource() || !model.needsDelivery() || model.closed()
        || !std::filesystem::is_regular_file(model.url(), error))
        return true;
    try {
        const auto destination
            = VeskRecordingFlow::moveIntoFolder(model.url(), VeskSettingsStore(model.defaults()).preparedQuickSaveFolder());
        log.notice("Kivo Vesk recording finalized to " + redacted(destination.string()));
        return true;
    } catch (const std::exception& failure) {
        log.error("Kivo Vesk recording left at " + redacted(model.url().string()) + ": " + failure.what());
        return false;
    }
}

}

void RecordingReviewCoordinator::closeAll()
{
    // Walks the copy from controllers(), so a controller leaving m_controllers during the close
    // does not upset the loop.
    for (auto* controller : controllers()) {
        if (reviewKeepUndeliveredRecording(controller->model()))
            controller->model().close();
    }
}

void RecordingReviewCoordinator::pruneCache(const std::filesystem::path& recordingsFolder, Clock::WallTime now)
{
    RecordingFilePromise::pruneTransfers(now);
    RecordingCacheSweep::pruneMovies(recordingsFolder, now);
}

}
