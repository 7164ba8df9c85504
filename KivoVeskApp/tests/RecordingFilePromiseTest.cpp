// The outgoing copies of rendered recordings: where they are staged, how
// long they stay, what a drag and the clipboard offer, and how a drop
// settles the promise.

#include "ReviewModelFixture.h"

#include "KivoVeskApp/Review/RecordingFilePromise.h"
#include "Platform/UuidText.h"

#include <QtCore/QDateTime>
#include <QtCore/QMimeData>

#include <memory>

using namespace kivo;
using namespace kivo::reviewtest;

namespace recordingFilePromiseTestLocal {

class RecordingFilePromiseTest : public ReviewModelTest {
protected:
    std::shared_ptr<RecordingFilePromise> make(const std::filesystem::path& file)
    {
        std::shared_ptr<RecordingFilePromise> made;
        std::exception_ptr failure;
        bool answered = false;
        RecordingFilePromise::make(
            file,
            [&](std::optional<std::shared_ptr<RecordingFilePromise>> value, std::exception_ptr error) {
                answered = true;
                made = value ? *value : nullptr;
                failure = error;
            },
            &clock);
        EXPECT_TRUE(test::waitWithEvents([&] { return answered; }));
        lastFailure = failure;
        return made;
    }

    std::exception_ptr lastFailure;
};

}
using namespace recordingFilePromiseTestLocal;

// Each copy has a folder of its own, named by a UUID, under the output
// folder's "RecordingTransfers", holding the movie under the outgoing name
// and nothing else; it goes an hour later.
TEST_F(RecordingFilePromiseTest, TheCopyIsStagedInAFolderOfItsOwnForAnHour)
{
    const auto first = make(suiteMovie);
    const auto second = make(suiteMovie);
    ASSERT_TRUE(first && second);
    const auto folderOf = [](const RecordingFilePromise& p) { return p.fileURL().parent_path(); };
    EXPECT_EQ(RecordingFilePromise::transferRoot(), folder.path() / "outputs" / "RecordingTransfers");
    EXPECT_EQ(folderOf(*first).parent_path(), RecordingFilePromise::transferRoot());
    EXPECT_TRUE(uuidFromText(folderOf(*first).filename().string()));
    EXPECT_NE(folderOf(*first), folderOf(*second));
    EXPECT_EQ(reviewFilesIn(folderOf(*first)), std::vector<std::filesystem::path> { first->fileURL() });
    EXPECT_EQ(reviewFileBytes(first->fileURL()), reviewFileBytes(suiteMovie));
    const std::string name = first->fileName();
    EXPECT_EQ(name.rfind("Kivo Vesk Recording ", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".mp4");

    clock.advance(std::chrono::seconds(3599));
    EXPECT_TRUE(std::filesystem::exists(first->fileURL()));
    clock.advance(std::chrono::seconds(2));
    RecordingFilePromise::waitForCopiesForTesting();
    EXPECT_FALSE(std::filesystem::exists(folderOf(*first)));
    EXPECT_FALSE(std::filesystem::exists(folderOf(*second)));
}

TEST_F(RecordingFilePromiseTest, TheOutgoingNameCarriesTheDateOnce)
{
    const QDateTime moment(QDate(2026, 12, 12), QTime(17, 45, 3), QTimeZone::utc());
    const auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(moment.toMSecsSinceEpoch()));
    EXPECT_EQ(RecordingFilePromise::outgoingFileName(now, QTimeZone::utc()), "Kivo Vesk Recording 2026-12-12 at 17.45.03.mp4");
}

// A copy that cannot be made leaves no folder behind.
TEST_F(RecordingFilePromiseTest, AFailedCopyLeavesNoFolder)
{
    EXPECT_FALSE(make(folder.path() / "missing.mp4"));
    EXPECT_TRUE(lastFailure);
    EXPECT_TRUE(reviewFilesIn(RecordingFilePromise::transferRoot()).empty());
}

// The drag offers the copy's URI and, only when asked, the movie's bytes;
// the clipboard carries the bytes only for a movie of a sensible size.
TEST_F(RecordingFilePromiseTest, WhatADragAndTheClipboardOffer)
{
    const auto promise = make(suiteMovie);
    ASSERT_TRUE(promise);
    std::unique_ptr<QMimeData> data(promise->makeMimeData());
    EXPECT_TRUE(data->formats().contains("text/uri-list"));
    EXPECT_TRUE(data->formats().contains("video/mp4"));
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_EQ(data->urls()[0].toLocalFile().toStdString(), promise->fileURL().string());
    const QByteArray bytes = data->data("video/mp4");
    EXPECT_EQ(std::string(bytes.constData(), std::size_t(bytes.size())), reviewFileBytes(suiteMovie));

    const auto large = folder.path() / "large.mp4";
    std::filesystem::copy_file(suiteMovie, large);
    std::filesystem::resize_file(large, std::uintmax_t(RecordingFilePromise::maximumClipboardBytes) + 1);
    const auto largePromise = make(large);
    ASSERT_TRUE(largePromise);
    const PasteboardItem item = largePromise->pasteboardItem();
    EXPECT_TRUE(item.data("text/uri-list"));
    EXPECT_FALSE(item.data("video/mp4")) << "the file alone stands for a large movie";
    EXPECT_TRUE(promise->pasteboardItem().data("video/mp4"));
}

// How a drag's end settles the promise: once, and only an accepted drop onto
// another application reports, with the keys held.
TEST_F(RecordingFilePromiseTest, ADropSettlesThePromiseOnce)
{
    struct Row {
        const char* name;
        std::optional<RecordingFilePromise::Drop> drop;
        bool settles;
        bool reports;
    };
    const std::vector<Row> rows {
        { "no drop yet", std::nullopt, false, false },
        { "refused", RecordingFilePromise::Drop { Qt::IgnoreAction, {}, false }, true, false },
        { "onto our own window", RecordingFilePromise::Drop { Qt::CopyAction, {}, true }, true, false },
        { "accepted with Alt", RecordingFilePromise::Drop { Qt::CopyAction, Qt::AltModifier, false }, true, true },
        { "moved", RecordingFilePromise::Drop { Qt::MoveAction, {}, false }, true, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto promise = make(suiteMovie);
        ASSERT_TRUE(promise);
        std::vector<Qt::KeyboardModifiers> reports;
        promise->onAccepted = [&](Qt::KeyboardModifiers modifiers) { reports.push_back(modifiers); };
        if (row.drop)
            promise->recordDrop(*row.drop);
        promise->evaluate();
        promise->evaluate();
        EXPECT_EQ(promise->completed(), row.settles);
        ASSERT_EQ(reports.size(), row.reports ? 1u : 0u);
        if (row.reports)
            EXPECT_EQ(reports[0], row.drop->modifiers);
    }
}

// The launch sweep removes transfer folders older than an hour and leaves
// anything else: a folder not named by a UUID, a plain file, a young folder.
TEST_F(RecordingFilePromiseTest, TheLaunchSweepTakesOnlyOldTransferFolders)
{
    namespace fs = std::filesystem;
    const fs::path root = RecordingFilePromise::transferRoot();
    const auto now = std::chrono::system_clock::now();
    const auto age = [&](const fs::path& path, std::chrono::seconds seconds) {
        fs::last_write_time(path, std::chrono::file_clock::from_sys(now - seconds));
    };
    const fs::path old = root / uuidText(QUuid::createUuid());
    const fs::path young = root / uuidText(QUuid::createUuid());
    const fs::path named = root / "keep-me";
    const fs::path file = root / uuidText(QUuid::createUuid());
    for (const fs::path& made : { old, young, named })
        fs::create_directories(made);
    folder.write((file.lexically_relative(folder.path())).string(), "a plain file");
    folder.write((old / "movie.mp4").lexically_relative(folder.path()).string(), "old");
    age(old, std::chrono::seconds(3601));
    age(young, std::chrono::seconds(3500));
    age(named, std::chrono::seconds(7200));
    age(file, std::chrono::seconds(7200));

    RecordingFilePromise::pruneTransfers(now);
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(young));
    EXPECT_TRUE(fs::exists(named));
    EXPECT_TRUE(fs::exists(file));
}
