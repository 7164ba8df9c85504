/*
 * Carries out what the user asks of a reviewed movie: copying, saving, revealing, taking a
 * snapshot, key commands and the question before closing. The outputs pass through
 * runOutputAction, which refuses them while the movie is read or exported and shows their failure;
 * saving and revealing then share quickSave. A close is refused at first and asked about in
 * confirmClose, which may answer at once, after an alert or after the Save As panel. Nearly all of
 * it finishes later through callbacks, so they check that the controller still exists.
 */
#include "KivoVeskApp/Review/RecordingReviewWindowController.h"

#include "KivoVesk/VeskDocument.h"
#include "KivoVesk/VideoEdit/VideoEditExport.h"
#include "KivoVeskApp/CaptureFlow/VeskWorkerJob.h"
#include "KivoVeskApp/Editor/AlertSentenceDirection.h"
#include "KivoVeskApp/Editor/VeskEditorAlerts.h"
#include "KivoVeskApp/Editor/VeskEditorCoordinator.h"
#include "KivoVeskApp/Editor/VeskSettingsStore.h"
#include "KivoVeskApp/Review/RecordingFileReveal.h"
#include "KivoVeskApp/Review/RecordingQuickSaveName.h"
#include "KivoVeskApp/Review/RecordingReviewKeys.h"
#include "KivoVeskApp/Review/RecordingReviewCancellation.h"
#include "KivoVeskApp/Review/RecordingReviewModel.h"
#include "KivoVeskApp/Review/RecordingReviewText.h"
#include "KivoVeskApp/Review/RecordingReviewWindow.h"
#include "Platform/CancelledError.h"
#include "Platform/Clock.h"
#include "Platform/QtPasteboard.h"
#include "Platform/SerialExecutor.h"

#include <QtCore/QTimeZone>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace kivo {

namespace {

// The snapshots' decoding runs here, never on the main thread.
SerialExecutor& reviewSnapshotExecutor()
{
    // Made at the first snapshot and shared by all review windows, so their snapshots are decoded
    // one after another.
    static SerialExecutor executor("review-snapshot");
    return executor;
}

Pasteboard& reviewSystemPasteboard()
{
    static QtPasteboard pasteboard;
    return pasteboard;
}

}

void RecordingReviewWindowController::presentError(std::exception_ptr error)
{
    // A cancelled read or export was ended on purpose and brings no alert.
    if (!error || isReviewCancellation(error))
        return;
    try {
        // Rethrowing is the way to reach the exception behind the pointer; one that is not a
        // std::exception carries no text to show and is dropped.
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        presentErrorAlert(failure, m_window.data());
    } catch (...) {
    }
}

bool RecordingReviewWindowController::applicationHasModalWindow() const
{
    // Looks at the application's windows, not just this one, so a dialog over another window
    // counts too, unlike with hasAttachedSheet.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowModality() != Qt::NonModal)
            return true;
    }
    return false;
}

// Answers the window's close event at once, though the user's answer takes longer. The first
// attempt is refused and the question queued; a yes sets m_allowsClose and closes again, and that
// second pass gets through. An export refuses the close even when m_allowsClose is set.
bool RecordingReviewWindowController::windowShouldClose()
{
    if (m_model->isExporting())
        return false;
    if (!m_model->needsDelivery() || m_allowsClose)
        return true;
    const QPointer<RecordingReviewWindowController> weak(this);
    // Queued so that the close event has returned before an alert opens or the window is closed a
    // second time.
    QMetaObject::invokeMethod(this, [weak] {
        if (!weak)
            return;
        weak->confirmClose([weak](bool mayClose) {
            if (!mayClose || !weak || !weak->m_window)
                return;
            weak->m_allowsClose = true;
            weak->m_window->close();
        });
    }, Qt::QueuedConnection);
    return false;
}

// Calls answer with true if the window may go, either before returning or later. The order of the
// checks matters: a visible Save As panel is tested before the attached sheet, since it is one
// itself and would otherwise turn the question down instead of holding it.
void RecordingReviewWindowController::confirmClose(std::function<void(bool)> answer)
{
    if (m_saveAsPanel && m_saveAsPanel->isVisible()) {
        // The user is choosing where to save: the question waits for that choice.
        m_saveAsAnswers.push_back(std::move(answer));
        return;
    }
    if (m_model->isExporting())
        return answer(false);
    if (!m_model->needsDelivery())
        return answer(true);
    if (m_reviewing) {
        // The alert already asks the user; a quit asked now waits for that answer.
        m_closeAnswers.push_back(std::move(answer));
        return;
    }
    // Another dialog holds the window, so no alert can be raised over it, and the one who asks is
    // told that the window stays.
    if (!m_window || m_window->hasAttachedSheet())
        return answer(false);
    m_reviewing = true;
    m_closeAnswers.push_back(std::move(answer));
    presentEditorWindow(*m_window);
    auto* alert = new QMessageBox(m_window.data());
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(QApplication::applicationDisplayName());
    // A movie that is on disk loses only its edits, not the movie.
    if (m_model->unsavedWork() == RecordingUnsavedWork::edits) {
        alert->setText(reviewText("Save changes to this recording?"));
        alert->setInformativeText(reviewText("Your edits have not been copied or saved."));
    } else {
        alert->setText(reviewText("Save this recording?"));
        alert->setInformativeText(reviewText("Your recording has not been copied or saved."));
    }
    auto* saveButton = alert->addButton(reviewText("Save"), QMessageBox::AcceptRole);
    auto* discardButton = alert->addButton(reviewText("Don\u2019t Save"), QMessageBox::DestructiveRole);
    alert->addButton(reviewText("Cancel"), QMessageBox::RejectRole);
    alert->setDefaultButton(saveButton);
    holdSentenceDirection(*alert);
    alert->setWindowModality(Qt::WindowModal);
    m_closeAlert = alert;
    const QPointer<RecordingReviewWindowController> weak(this);
    // Runs for a button as well as for Escape. A finish that comes after the question was answered
    // elsewhere finds m_reviewing false and does nothing.
    connect(alert, &QMessageBox::finished, this, [weak, alert, saveButton, discardButton] {
        if (!weak || !weak->m_reviewing)
            return;
        QAbstractButton* clicked = alert->clickedButton();
        // The alert is still on screen while this runs: an error alert raised
        // below must not find it as an attached sheet.
        alert->hide();
        // Don't Save answers true; Cancel, Escape and closing the alert all answer false.
        if (clicked != static_cast<QAbstractButton*>(saveButton))
            return weak->answerClose(clicked == static_cast<QAbstractButton*>(discardButton));
        if (!weak->m_model->needsDelivery())
            return weak->answerClose(true); // saved meanwhile: a second file would be the same movie
        // mayClose is false because the callback below answers the close itself. m_reviewing stays
        // true until then, so outputCloseIsBlockedCheck keeps reporting a block while the movie is
        // written. A failure is shown and answered with false, so the window stays with its
        // unsaved work.
        weak->quickSave(weak->currentModifiers(), false, [weak](std::optional<std::filesystem::path>, std::exception_ptr error) {
            if (!weak)
                return;
            if (error) {
                weak->presentError(error);
                return weak->answerClose(false);
            }
            if (weak->m_window)
                weak->m_window->setWindowModified(false);
            weak->answerClose(true);
        });
    });
    alert->open();
}

// Gives one answer to everyone who joined the question. m_reviewing is cleared and the list
// emptied before the first call, so an answer that asks again starts a new question instead of
// joining this one.
void RecordingReviewWindowController::answerClose(bool mayClose)
{
    m_reviewing = false;
    // An answer may close this window (and delete this controller): none is read after.
    for (auto& answer : std::exchange(m_closeAnswers, {}))
        answer(mayClose);
}

void RecordingReviewWindowController::answerCloseIfDelivered()
{
    // The alert must still be visible: once Save is clicked it is hidden, and the answer then
    // belongs to quickSave's callback. Without that check the movie's new state could answer the
    // same question first.
    if (!m_reviewing || m_model->needsDelivery() || !m_closeAlert || !m_closeAlert->isVisible())
        return;
    m_closeAlert->hide();
    m_closeAlert->deleteLater();
    answerClose(true);
}

// Puts the questions that waited for the Save As panel to confirmClose anew, which judges them by
// the state the panel left behind. The timer belongs to the application and not to the controller,
// so the answers are given even if the controller is deleted first.
void RecordingReviewWindowController::askCloseAgain(
    const QPointer<RecordingReviewWindowController>& weak, std::vector<std::function<void(bool)>> answers)
{
    // After the panel has gone from the screen, so an alert the question
    // brings finds the window free.
    QTimer::singleShot(0, qApp, [weak, answers]() mutable {
        // The controller is tested again for each answer, as an earlier one may have closed the
        // window and deleted it.
        for (auto& answer : answers) {
            if (weak)
                weak->confirmClose(std::move(answer));
            else
                answer(true); // the window is gone, and nothing with it is left to save
        }
    });
}

// Tells the model whether the window has to stay after an output. Beyond a running export or an
// open question, an active edit mode or a modal dialog anywhere in the application keeps it open.
bool RecordingReviewWindowController::outputCloseIsBlockedCheck() const
{
    if (!m_window || m_reviewing || m_model->mode() != RecordingEditMode::none || m_model->isExporting()
        || m_window->hasAttachedSheet() || applicationHasModalWindow())
        return true;
    return false;
}

// Closes without a question, since m_allowsClose lets windowShouldClose pass. The call is queued
// because the close tears down the model, which may still be running the code that asked for it.
void RecordingReviewWindowController::requestWindowClose()
{
    m_allowsClose = true;
    if (m_window)
        QMetaObject::invokeMethod(m_window.data(), &QWidget::close, Qt::QueuedConnection);
}

// Starts operation and hands it the callback to call when it ends, with null for success. When the
// model is busy, the operation is never called and nothing is shown.
void RecordingReviewWindowController::runOutputAction(Operation operation)
{
    // While the movie is still read there is nothing to copy or save yet: an
    // output asked for then would wait for the read and start an export the
    // window could no longer be closed during.
    if (m_model->isExporting() || m_model->isOpening())
        return;
    const QPointer<RecordingReviewWindowController> weak(this);
    operation([weak](std::exception_ptr error) {
        if (!weak)
            return;
        if (error)
            return weak->presentError(error);
        // The output may end after the window has closed; a torn down controller leaves the mark
        // alone.
        if (weak->m_window && !weak->m_tornDown)
            weak->m_window->setWindowModified(weak->m_model->needsDelivery());
    });
}

// Writes the movie under a name made from the current time and hands done either the path or an
// error, never both. mayClose goes on to the model's writeOutput.
void RecordingReviewWindowController::quickSave(Qt::KeyboardModifiers modifiers, bool mayClose, VeskAsync<std::filesystem::path> done)
{
    std::filesystem::path folder;
    try {
        // Preparing the folder may throw. Caught here, the failure reaches done in the same way as
        // a failed write, so callers have one place to handle both.
        folder = VeskSettingsStore(m_model->defaults()).preparedQuickSaveFolder();
    } catch (...) {
        return done(std::nullopt, std::current_exception());
    }
    Clock& clock = m_environment.clock ? *m_environment.clock : Clock::system();
    const std::string name = RecordingQuickSaveName::make(clock.wallNow(), QTimeZone::systemTimeZone());
    const auto destination = RecordingQuickSaveName::firstFree(folder, name);
    m_model->writeOutput(destination, modifiers, mayClose, [done, destination](std::exception_ptr error) {
        if (error)
            return done(std::nullopt, error);
        done(destination, nullptr);
    });
}

// The modifiers are read at once, while the keys of the command are still held. The pasteboard is
// captured by reference and must outlive the copy; the system one is static and does.
void RecordingReviewWindowController::copyRecording()
{
    const Qt::KeyboardModifiers modifiers = currentModifiers();
    Pasteboard& pasteboard = m_environment.pasteboard ? *m_environment.pasteboard : reviewSystemPasteboard();
    const QPointer<RecordingReviewWindowController> weak(this);
    runOutputAction([weak, modifiers, &pasteboard](std::function<void(std::exception_ptr)> done) {
        if (!weak)
            return;
        weak->m_model->copyToPasteboard(pasteboard, modifiers,
            [weak, done](std::optional<std::filesystem::path>, std::exception_ptr error) {
                if (!error && weak) {
                    // The notice goes after two seconds, whichever notice it is by then.
                    Clock& clock = weak->m_environment.clock ? *weak->m_environment.clock : Clock::system();
                    weak->m_noticeTimer = clock.schedule(noticeDuration, [weak] {
                        if (weak && weak->m_model->notice())
                            weak->m_model->setNotice(std::nullopt);
                    });
                }
                // Called even when the controller has gone, as done makes that check itself.
                done(error);
            });
    });
}

void RecordingReviewWindowController::saveRecording()
{
    const Qt::KeyboardModifiers modifiers = currentModifiers();
    const QPointer<RecordingReviewWindowController> weak(this);
    runOutputAction([weak, modifiers](std::function<void(std::exception_ptr)> done) {
        if (!weak)
            return;
        // Here mayClose is true: an ordinary save may end with the window closing, unlike the
        // saves made for a reveal or for the close question.
        weak->quickSave(modifiers, true, [done](std::optional<std::filesystem::path>, std::exception_ptr error) { done(error); });
    });
}

// Opens the panel and returns; the writing starts from its finished signal. Close questions asked
// in the meantime gather in m_saveAsAnswers, and every way out of that signal has to pass them on,
// or whoever asked would wait forever.
void RecordingReviewWindowController::saveAs()
{
    if (!m_window || m_window->hasAttachedSheet() || m_model->isExporting() || m_model->isOpening())
        return;
    // Read before the panel opens, since by the time it is accepted the keys held belong to the
    // panel and not to the command.
    const Qt::KeyboardModifiers modifiers = currentModifiers();
    Clock& clock = m_environment.clock ? *m_environment.clock : Clock::system();
    auto* panel = new QFileDialog(m_window.data());
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setWindowModality(Qt::WindowModal);
    panel->setMimeTypeFilters({ QStringLiteral("video/mp4") });
    panel->setDefaultSuffix(QStringLiteral("mp4"));
    panel->selectFile(QString::fromStdString(RecordingQuickSaveName::make(clock.wallNow(), QTimeZone::systemTimeZone())));
    m_saveAsPanel = panel;
    const QPointer<RecordingReviewWindowController> weak(this);
    connect(panel, &QFileDialog::finished, this, [weak, panel, modifiers](int result) {
        if (!weak)
            return;
        // Taken out before any branch, so a question that comes later starts a new list and none
        // is answered twice.
        auto waiting = std::exchange(weak->m_saveAsAnswers, {});
        // Cancelling the panel does not answer the waiting questions with a no: they are asked
        // again and may now bring the alert.
        if (result != QDialog::Accepted || panel->selectedFiles().isEmpty() || weak->m_model->isExporting())
            return askCloseAgain(weak, std::move(waiting));
        const std::filesystem::path destination = panel->selectedFiles().front().toStdString();
        weak->runOutputAction([weak, destination, modifiers, waiting](std::function<void(std::exception_ptr)> done) {
            if (!weak)
                return askCloseAgain(weak, waiting);
            // done comes first so that a failure's alert is up when the questions return.
            // confirmClose then finds an attached sheet and keeps the window, where a finished
            // delivery would let it go.
            weak->m_model->writeOutput(destination, modifiers, true, [weak, done, waiting](std::exception_ptr error) {
                done(error);
                askCloseAgain(weak, waiting); // once the movie is written, or its failure shown
            });
        });
    });
    panel->open();
}

// Shows the file already saved if the model knows of one, and otherwise saves first and shows the
// new file. Either way the window stays open, as the quick save is told not to close it.
void RecordingReviewWindowController::revealRecording()
{
    const QPointer<RecordingReviewWindowController> weak(this);
    auto reveal = m_environment.reveal ? m_environment.reveal
                                       : std::function<void(const std::filesystem::path&)>(
                                           [](const std::filesystem::path& file) { RecordingFileReveal::reveal(file); });
    runOutputAction([weak, reveal](std::function<void(std::exception_ptr)> done) {
        if (!weak)
            return;
        if (const auto saved = weak->m_model->savedURL()) {
            reveal(*saved);
            return done(nullptr);
        }
        weak->quickSave(weak->currentModifiers(), false,
            [done, reveal](std::optional<std::filesystem::path> file, std::exception_ptr error) {
                // quickSave passes a path whenever it passes no error, so file holds a value here.
                if (!error)
                    reveal(*file);
                done(error);
            });
    });
}

// Renders the frame at the playhead with the edits applied and opens it as an image. The worker
// gets copies of the path, edit list and time, so it never touches the model, and edits made
// meanwhile do not change the picture.
void RecordingReviewWindowController::snapshot()
{
    const auto& history = m_model->history();
    if (!history || m_model->isExporting())
        return;
    // Paused before the playhead is read, so that the snapshot shows the frame the user is left
    // looking at.
    m_model->pause();
    const MediaTime time = m_model->playhead();
    const VideoEditList edit = history->current();
    const std::filesystem::path source = m_model->url();
    const QPointer<RecordingReviewWindowController> weak(this);
    runWorkerJob<QImage>(reviewSnapshotExecutor(), [source, edit, time] { return makeEditedPreview(source, edit, time); },
        [weak](std::optional<QImage> image, std::exception_ptr error) {
            if (!weak)
                return;
            if (error)
                return weak->presentError(error);
            if (weak->m_environment.openSnapshot)
                return weak->m_environment.openSnapshot(*image);
            VeskEditorCoordinator::shared().openEditor(VeskDocument(*image, 1), std::nullopt, false);
        });
}

// True means the key was used up. Any command that is found counts, even if it then declines: a
// copy asked for while the model still reads the movie is turned away by runOutputAction, yet its
// key goes no further. False lets the key travel on to the focused widget.
bool RecordingReviewWindowController::handleKeyDown(const QKeyEvent& event)
{
    if (m_model->isExporting() || !m_window || m_window->hasAttachedSheet() || applicationHasModalWindow())
        return false;
    using State = RecordingReviewKeys::State;
    // An owned recording has its player from the start and can be reviewed while the model still
    // reads it, so it is not in the opening state. Only a movie without a player is.
    const State state = !m_player && m_model->isOpening() ? State::opening
        : m_model->mode() == RecordingEditMode::crop   ? State::cropping
                                                       : State::reviewing;
    const auto command = RecordingReviewKeys::command(event.key(), event.modifiers(), state);
    if (!command)
        return false;
    using Command = RecordingReviewKeyCommand;
    switch (*command) {
    case Command::copy:
        copyRecording();
        break;
    case Command::save:
        saveRecording();
        break;
    case Command::saveAs:
        saveAs();
        break;
    case Command::undo:
        m_model->undo();
        break;
    case Command::redo:
        m_model->redo();
        break;
    case Command::close:
        // The desktop's close: unsaved edits are asked about first.
        m_window->close();
        break;
    case Command::togglePlayback:
        m_model->togglePlayback();
        break;
    case Command::deleteSelection:
        m_model->deleteSelection();
        break;
    case Command::leaveCrop:
        m_model->setMode(RecordingEditMode::none);
        break;
    case Command::frameBack:
        m_model->stepFrame(-1);
        break;
    case Command::frameForward:
        m_model->stepFrame(1);
        break;
    case Command::secondBack:
        m_model->pause();
        // 600 units at 600 to the second make one second: from 5 s the seek asks for 4 s. The
        // pause comes first so that playback does not run on from the new place.
        m_model->seek(m_model->playhead() + MediaTime(-600, 600));
        break;
    case Command::secondForward:
        m_model->pause();
        m_model->seek(m_model->playhead() + MediaTime(600, 600));
        break;
    case Command::split:
        m_model->splitAtPlayhead();
        break;
    case Command::setInPoint:
        m_model->setInPointAtPlayhead(m_model->playhead());
        break;
    case Command::setOutPoint:
        m_model->setOutPointAtPlayhead(m_model->playhead());
        break;
    }
    return true;
}

}
