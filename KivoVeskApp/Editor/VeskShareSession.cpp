/*
 * Runs the sharing of one editor's image: share() writes a snapshot file and remembers the
 * document it shows, and shareWith() starts a program on that file. The program's end and a timer
 * then compete to settle the outcome, and the first one decides. A good outcome marks the model's
 * output as completed if the document is still the one that was shared. Snapshot files collect
 * until cleanup(), which the destructor also calls.
 */
#include "KivoVeskApp/Editor/VeskShareSession.h"

#include "KivoVeskApp/EditorModel/VeskEditorModel.h"
#include "KivoVeskApp/EditorModel/VeskOutputSnapshot.h"
#include "Platform/MainThread.h"
#include "Platform/ProcessLauncher.h"

#include <QtCore/QTimer>

namespace kivo {

namespace {

// "Email..." reads as "Email" inside a sentence.
std::string shareTargetName(const QString& title)
{
    QString name = title.trimmed();
    // Both spellings are cut, three dots and the single character, so the name reads well inside
    // the quotes of the error message.
    for (const QString& ellipsis : { QStringLiteral("..."), QStringLiteral("\u2026") }) {
        if (name.endsWith(ellipsis))
            name.chop(ellipsis.size());
    }
    return name.toStdString();
}

// The xdg-utils tools (xdg-email, xdg-open) say why they failed by their
// exit status; any other program only that it failed.
std::string shareFailureReason(const VeskShareTarget& target, const ProcessEnd& end)
{
    if (!end.exited)
        return "it stopped unexpectedly.";
    const std::string program = std::filesystem::path(target.program).filename().string();
    // rfind from position 0 is a prefix test. It looks at the bare file name, so
    // "/usr/bin/xdg-email" matches as well.
    if (program.rfind("xdg-", 0) == 0) {
        switch (end.status) {
        case 2:
            return "the image file could not be found.";
        case 3:
            return "no program for it is set up on this computer.";
        case 5:
            return "it has no permission to read the image.";
        default:
            break;
        }
    }
    return "it ended with error " + std::to_string(end.status) + ".";
}

}

VeskShareTargetError::VeskShareTargetError(const VeskShareTarget& target, const ProcessEnd& end)
    : Error("\u201c" + shareTargetName(target.title) + "\u201d could not share the image: " + shareFailureReason(target, end))
{
}

VeskShareSession::VeskShareSession(ProcessLauncher& launcher, Targets targets, std::chrono::milliseconds settleTime)
    : m_launcher(&launcher)
    , m_targets(std::move(targets))
    , m_settleTime(settleTime)
{
}

VeskShareSession::~VeskShareSession()
{
    // After an earlier cleanup() the lists are empty and this does nothing.
    cleanup();
}

std::filesystem::path VeskShareSession::share(VeskEditorModel& model)
{
    MainThread::assertCurrent();
    // Throws before anything is recorded. Once it returns, the file goes on the list first so that
    // cleanup() can find it.
    VeskOutputSnapshot::Snapshot snapshot = VeskOutputSnapshot::writeUploadSnapshot(model);
    m_files.push_back(snapshot.file);
    m_sharedDocuments.insert_or_assign(snapshot.file, std::move(snapshot.document));
    m_model = &model;
    return snapshot.file;
}

void VeskShareSession::shareWith(const VeskShareTarget& target, const std::filesystem::path& file, FailureHandler onFailure)
{
    MainThread::assertCurrent();
    // Settled once: by the program's end or by the settle time, whichever
    // comes first. A later end changes nothing.
    auto settled = std::make_shared<bool>(false);
    // The launcher and the timer may call back after the session is destroyed. Both callbacks test
    // this before they touch any member through `this`.
    const std::weak_ptr<int> alive = m_alive;
    // When start throws, the timer below is never set, so a program that did not start cannot be
    // counted. The callback copies what it needs, as the caller's arguments may be gone by then.
    m_launcher->start(target.title.toStdString(), target.program, target.arguments,
        [this, alive, settled, target, file, onFailure](const ProcessEnd& end) {
            if (alive.expired() || *settled)
                return;
            *settled = true;
            if (end.succeeded())
                countAsShared(file);
            else if (onFailure)
                onFailure(VeskShareTargetError(target, end));
        });
    // Still running at this point counts as a success. An error that arrives later finds the
    // outcome settled and is not reported.
    QTimer::singleShot(m_settleTime, [this, alive, settled, file] {
        if (alive.expired() || *settled)
            return;
        *settled = true;
        countAsShared(file);
    });
}

void VeskShareSession::countAsShared(const std::filesystem::path& file)
{
    // The QPointer turns null when the model is destroyed before the outcome arrives.
    if (!m_model)
        return;
    // An edit made while the menu was open is not in the shared file.
    auto shared = m_sharedDocuments.find(file);
    // After cleanup() the file has no entry here, so a late outcome marks nothing.
    if (shared != m_sharedDocuments.end() && shared->second == m_model->document())
        m_model->markOutputCompleted();
}

void VeskShareSession::cleanup()
{
    for (const auto& file : m_files)
        VeskOutputSnapshot::removeUploadSnapshot(file);
    m_files.clear();
    m_sharedDocuments.clear();
}

}
