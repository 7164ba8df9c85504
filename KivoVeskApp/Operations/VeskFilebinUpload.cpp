/*
 * Sends the selected files to one bin and turns the session's last snapshot into the job's result.
 * A run uses three threads: a runner that blocks in the session, a reporter that hands on progress
 * and watches for cancellation, and the calling thread, which waits in an event loop. Both helpers
 * are joined before the link is copied and the result is built, so those steps read settled
 * values.
 */
#include "KivoVeskApp/Operations/VeskFilebinUpload.h"

#include "KivoActions/Upload/FilebinSession.h"
#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoEngines/Metadata/MetadataRemoval.h"
#include "KivoVeskApp/EditorModel/VeskOutputSnapshot.h"
#include "Platform/AppClipboardWrites.h"
#include "Platform/CancelledError.h"
#include "Platform/Localization.h"
#include "Platform/QtPasteboard.h"

#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QUuid>

#include <atomic>
#include <thread>

namespace kivo {

namespace {

// A photo without its metadata, alone in a folder of its own that the session
// removes whole once the row is done; anything else goes as it is.
QUrl filebinWithoutLocation(const QUrl& source, const CancellationToken& cancellation)
{
    FileItem item(source);
    if (item.kind != FileKind::image)
        return source;
    if (cancellation.isCancelled())
        throw CancelledError();
    const std::filesystem::path folder = VeskOutputSnapshot::outputTemporaryFolder()
        / QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    std::filesystem::create_directory(folder);
    try {
        MetadataRemoval removal;
        std::vector<QUrl> outputs = removal.run({ { item }, QUrl::fromLocalFile(QFile::decodeName(folder.c_str())) }, [](double) { });
        if (outputs.size() != 1)
            throw std::runtime_error("no cleaned copy");
        // The bin shows the file under its own name.
        const std::filesystem::path cleaned = QFile::encodeName(outputs.front().toLocalFile()).toStdString();
        const std::filesystem::path named = folder / QFile::encodeName(source.fileName()).toStdString();
        std::filesystem::rename(cleaned, named);
        return QUrl::fromLocalFile(QFile::decodeName(named.c_str()));
    } catch (...) {
        // The error code keeps a failed removal from throwing here and hiding the exception that
        // is passed on below.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        throw;
    }
}

// Cancelled rows count as failures only when the job itself was not cancelled; otherwise the
// cancelled flag tells it once for all. With three files, two completed and one failed, the total
// is 3, there is one failure, and the link is still given as the text.
JobResult filebinResult(const FilebinSnapshot& snapshot, bool cancelled, bool copied)
{
    JobResult::Fields fields;
    fields.total = int(snapshot.files.size());
    fields.cancelled = cancelled;
    for (const FilebinFile& file : snapshot.files) {
        if (file.state == FilebinFile::State::failed)
            fields.failures.push_back({ file.name, file.error.value_or(localized("KivoVeskApp", "The upload failed.")) });
        else if (file.state == FilebinFile::State::cancelled && !cancelled)
            fields.failures.push_back({ file.name, localized("KivoVeskApp", "The upload was cancelled.") });
    }
    if (snapshot.completedCount() > 0) {
        fields.text = snapshot.link;
        std::string message = localized("KivoVeskApp", copied ? "Link copied: %@" : "Uploaded to %@");
        message.replace(message.find("%@"), 2, snapshot.link);
        fields.message = message;
    }
    return JobResult::make(std::move(fields));
}

}

VeskFilebinUpload::Setup VeskFilebinUpload::production()
{
    Setup setup;
    setup.client = [] { return FilebinClient(FilebinClient::sharedSession()); };
    setup.retryDelays = { std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(4) };
    setup.copyLink = [](const std::string& link) {
        // Static, so the clipboard object outlives the run that wrote the link to it.
        static QtPasteboard clipboard;
        PasteboardItem item;
        item.setData("text/plain", link);
        return AppClipboardWrites::shared().write(clipboard, item);
    };
    return setup;
}

FilebinAction::Upload VeskFilebinUpload::upload(Setup setup)
{
    return [setup = std::move(setup)](const std::vector<FileItem>& items, const FilebinAction::Options& options,
               const ProgressFunction& progress) {
        // The job's cancellation, bound here by the action; the wait below
        // runs other main-thread work, which must not see it as its own.
        const std::optional<CancellationToken> job = CurrentTask::token();
        CurrentTask::Binding unbound(std::nullopt);
        // The copy taken above is asked, since the thread's own binding is empty by now.
        if (job && job->isCancelled())
            throw CancelledError();
        std::vector<QUrl> sources;
        for (const FileItem& item : items)
            sources.push_back(item.url);
        FilebinSession::Prepare prepare = [](const QUrl& source, const CancellationToken&) { return source; };
        if (options.removeLocation)
            prepare = &filebinWithoutLocation;
        FilebinSession session(sources, setup.client(), setup.retryDelays, prepare);

        QEventLoop loop;
        std::atomic<bool> finished = false;
        std::atomic<bool> cancelled = false;
        // Written by the runner and read here only after its join, which is why it needs no lock.
        FilebinSnapshot last = session.snapshot();
        std::thread runner([&] {
            last = session.run();
            finished = true;
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        });
        std::thread reporter([&] {
            while (!finished) {
                // The exchange lets cancelAll() run once, however many rounds the loop still
                // makes. The flag set here, not the token, decides the result: a cancellation that
                // comes after the loop has ended leaves the upload reported as finished.
                if (job && job->isCancelled() && !cancelled.exchange(true))
                    session.cancelAll();
                if (std::optional<FilebinSnapshot> update = session.waitForUpdate(std::chrono::milliseconds(100)))
                    progress(std::min(1.0, update->fractionCompleted()));
            }
        });
        // The runner sets the flag before it posts quit. If the flag is still unset here, the quit
        // is yet to come and will end exec(); if it is set, entering the loop could serve no
        // purpose.
        if (!finished)
            loop.exec();
        runner.join();
        reporter.join();
        // Sent after the reporter has ended, so no smaller fraction can follow it.
        if (!items.empty())
            progress(1.0);
        bool copied = false;
        if (last.completedCount() > 0 && setup.copyLink)
            copied = setup.copyLink(last.link);
        return filebinResult(last, cancelled, copied);
    };
}

}
