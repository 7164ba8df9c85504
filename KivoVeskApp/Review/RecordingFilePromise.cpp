/*
 * Makes a private copy of a rendered movie, offers it to a drag or the clipboard, and later
 * removes it. Copying runs on a serial worker queue; the answer comes back on the main thread,
 * where a timer for removing the copy's folder is set first. Each copy sits in its own UUID-named
 * folder, and pruning relies on that name and the folder's age to find leftovers. A promise
 * settles at most once, and only after its drop has been recorded.
 */
#include "KivoVeskApp/Review/RecordingFilePromise.h"

#include "KivoVesk/VeskFileName.h"
#include "KivoVeskApp/CaptureFlow/VeskWorkerJob.h"
#include "KivoVeskApp/EditorModel/VeskOutputSnapshot.h"
#include "KivoVeskApp/Review/RecordingOutputCopy.h"
#include "Platform/Clock.h"
#include "Platform/MainThread.h"
#include "Platform/PrivateFolder.h"
#include "Platform/RegularFile.h"
#include "Platform/SerialExecutor.h"
#include "Platform/UuidText.h"

#include <QtCore/QMimeData>
#include <QtCore/QUrl>

#include <list>

namespace kivo {

namespace {

// The timed removals of transfer folders outlive every drag and window; kept
// for the whole run and never cancelled at exit (the clock may be gone).
std::list<TimerHandle>& pendingTransferRemovals()
{
    // The list is allocated and never destroyed, so the handles' destructors do not run at exit.
    static auto* removals = new std::list<TimerHandle>;
    return *removals;
}

QByteArray transferUriList(const std::filesystem::path& file)
{
    // The URL is percent-encoded, so the spaces in the file name become %20, and the line ends in
    // CRLF as the uri-list format requires.
    return QUrl::fromLocalFile(QString::fromStdString(file.string())).toEncoded() + "\r\n";
}

// The movie's bytes, read only when a drop target asks for them.
class RecordingTransferMimeData : public QMimeData {
public:
    explicit RecordingTransferMimeData(std::filesystem::path file) : m_file(std::move(file))
    {
        setData("text/uri-list", transferUriList(m_file));
    }

    QStringList formats() const override
    {
        // The movie type is never stored with setData, so it has to be added here for receivers to
        // see it on offer.
        QStringList list = QMimeData::formats();
        list.append(RecordingFilePromise::mimeType);
        return list;
    }

protected:
    QVariant retrieveData(const QString& type, QMetaType preferred) const override
    {
        if (type != RecordingFilePromise::mimeType)
            return QMimeData::retrieveData(type, preferred);
        // Read anew at each request. When the read yields nothing, for example after the folder
        // was removed, the receiver gets empty data.
        const std::optional<std::string> bytes = RegularFile::read(m_file);
        return bytes ? QByteArray(bytes->data(), qsizetype(bytes->size())) : QByteArray();
    }

private:
    std::filesystem::path m_file;
};

}

std::filesystem::path RecordingFilePromise::transferRoot()
{
    return PrivateFolder::ensure(VeskOutputSnapshot::outputTemporaryFolder() / "RecordingTransfers");
}

std::string RecordingFilePromise::outgoingFileName(std::chrono::system_clock::time_point now, const QTimeZone& zone)
{
    // Borrows the date from the image file name: "Kivo Vesk D.png" is cut to "D" and becomes "Kivo
    // Vesk Recording D.mp4".
    std::string date = VeskFileName::make(now, VeskFormat::png, zone);
    const std::string extension = ".png";
    // The size test comes first because the subtraction would wrap around for a name shorter than
    // the extension.
    if (date.size() >= extension.size() && date.compare(date.size() - extension.size(), extension.size(), extension) == 0)
        date.resize(date.size() - extension.size());
    const std::string prefix = "Kivo Vesk ";
    for (std::size_t at = date.find(prefix); at != std::string::npos; at = date.find(prefix))
        date.erase(at, prefix.size());
    return "Kivo Vesk Recording " + date + ".mp4";
}

std::shared_ptr<RecordingFilePromise> RecordingFilePromise::makeNow(const std::filesystem::path& renderedFile)
{
    // A fresh folder per copy lets two copies made within the same second carry the same file name
    // without colliding.
    const std::filesystem::path folder = transferRoot() / uuidText(QUuid::createUuid());
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / outgoingFileName(std::chrono::system_clock::now());
    try {
        copyRecordingFileNow(renderedFile, file);
    } catch (...) {
        // Cleanup uses an error code so that a failure here cannot replace the copy's own
        // exception, which is rethrown.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        throw;
    }
    // The constructor is private, which rules out std::make_shared.
    return std::shared_ptr<RecordingFilePromise>(new RecordingFilePromise(file));
}

void RecordingFilePromise::make(
    const std::filesystem::path& renderedFile, VeskAsync<std::shared_ptr<RecordingFilePromise>> done, Clock* clock)
{
    // The path is captured by value, as the caller's reference may be gone when the queue gets to
    // the job.
    runWorkerJob<std::shared_ptr<RecordingFilePromise>>(
        recordingOutputQueue(), [renderedFile] { return makeNow(renderedFile); },
        [done = std::move(done), clock](std::optional<std::shared_ptr<RecordingFilePromise>> promise, std::exception_ptr error) {
            if (error) {
                done(std::nullopt, error);
                return;
            }
            // The timer captures the path, not the promise: the folder goes after its hour whether
            // or not the promise still exists, and the timer does not keep it alive.
            const std::filesystem::path folder = (*promise)->fileURL().parent_path();
            Clock& timers = clock ? *clock : Clock::system();
            // Removing a large movie may take a moment: off the main thread.
            pendingTransferRemovals().push_back(timers.schedule(transferLifetime, [folder] {
                recordingOutputQueue().post([folder] {
                    std::error_code ignored;
                    std::filesystem::remove_all(folder, ignored);
                });
            }));
            // Answers only after the removal is scheduled, so nothing the receiver does can leave
            // the folder without one.
            done(std::move(promise), nullptr);
        });
}

// The removal timers end with the process, so folders from an earlier run are left to this sweep.
void RecordingFilePromise::pruneTransfers(std::chrono::system_clock::time_point now)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // Spelled out here apart from transferRoot(); the two paths must change together.
    const fs::path root = VeskOutputSnapshot::outputTemporaryFolder() / "RecordingTransfers";
    fs::directory_iterator entries(root, error);
    if (error)
        return;
    for (const fs::directory_entry& entry : entries) {
        if (!uuidFromText(entry.path().filename().string()))
            continue;
        std::error_code readError;
        // Does not follow links, so a link with a UUID name that points to a folder is passed
        // over.
        const fs::file_status status = entry.symlink_status(readError);
        if (readError || !fs::is_directory(status))
            continue;
        const fs::file_time_type changed = entry.last_write_time(readError);
        if (readError)
            continue;
        // Strictly older: a folder changed exactly 3600 seconds ago stays, one of 3601 goes. A
        // date in the future gives a negative age and stays too.
        if (now - std::chrono::file_clock::to_sys(changed) > transferLifetime) {
            std::error_code ignored;
            fs::remove_all(entry.path(), ignored);
        }
    }
}

void RecordingFilePromise::waitForCopiesForTesting()
{
    // The order matters: finished copies post their answers to the main thread, so the queue must
    // be idle before those are drained.
    recordingOutputQueue().waitUntilIdle();
    MainThread::drainForTesting();
}

PasteboardItem RecordingFilePromise::pasteboardItem() const
{
    PasteboardItem item;
    const QByteArray uris = transferUriList(m_fileURL);
    item.setData("text/uri-list", uris.toStdString());
    // What file managers paste as a file.
    item.setData("x-special/gnome-copied-files", "copy\n" + uris.trimmed().toStdString());
    std::error_code error;
    // Exactly 64 MiB (67108864 bytes) still qualifies. Above that, or when the size or the bytes
    // cannot be had, the item keeps just its two file lists.
    const auto size = std::filesystem::file_size(m_fileURL, error);
    if (!error && size <= std::uintmax_t(maximumClipboardBytes)) {
        if (std::optional<std::string> bytes = RegularFile::read(m_fileURL, std::size_t(maximumClipboardBytes)))
            item.setData(mimeType, std::move(*bytes));
    }
    return item;
}

QMimeData* RecordingFilePromise::makeMimeData() const
{
    // The path is copied into the data, so a late read does not need the promise to be alive.
    return new RecordingTransferMimeData(m_fileURL);
}

void RecordingFilePromise::evaluate()
{
    MainThread::assertCurrent();
    // Without a recorded drop nothing is settled, and a later call can still do it.
    if (m_completed || !m_drop)
        return;
    // Marked before the handler runs, so a call to evaluate() from within the handler returns at
    // once.
    m_completed = true;
    // Both handlers are dropped from the promise, which breaks any cycle in which a handler holds
    // the promise itself; the local copy lives through the call.
    auto accepted = std::move(onAccepted);
    onAccepted = nullptr;
    onFailure = nullptr;
    if (m_drop->action != Qt::IgnoreAction && !m_drop->overOwnWindow && accepted)
        accepted(m_drop->modifiers);
}

}
