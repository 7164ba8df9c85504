// The review model's outputs on ffmpeg-made movies: saving, copying to the
// clipboard, a drag's drop, the close-after preferences, the end of a review
// and the text of review times.

#include "ReviewModelFixture.h"

#include "KivoVeskApp/EditorModel/VeskOutputError.h"
#include "KivoVesk/VideoEdit/VideoEditExport.h"
#include "KivoVeskApp/Review/RecordingFilePromise.h"
#include "KivoVeskApp/Review/RecordingOutputCopy.h"
#include "Platform/AppClipboardWrites.h"
#include "KivoCore/Jobs/FileWriteError.h"
#include "Platform/MemoryPasteboard.h"
#include "Platform/StagingJournal.h"
#include "testsupport/FileSizeLimit.h"
#include "testsupport/KilledWriter.h"
#include "testsupport/ScopedEnvironment.h"

#include <QtCore/QUrl>
#include <QtTest/QSignalSpy>

#include <sys/stat.h>

using namespace kivo;
using namespace kivo::reviewtest;

namespace recordingReviewOutputsTestLocal {

class RecordingReviewOutputs : public ReviewModelTest {
protected:
    void SetUp() override
    {
        ReviewModelTest::SetUp();
        AppClipboardWrites::shared().forgetAllForTesting();
    }

    // Runs a save to its end; the error it ended with.
    std::exception_ptr save(RecordingReviewModel& subject, const std::filesystem::path& destination,
        Qt::KeyboardModifiers modifiers = {}, bool mayClose = true)
    {
        bool answered = false;
        std::exception_ptr failure;
        subject.writeOutput(destination, modifiers, mayClose, [&](std::exception_ptr error) {
            answered = true;
            failure = error;
        });
        EXPECT_TRUE(test::waitWithEvents([&] { return answered; }, 120000));
        return failure;
    }

    std::shared_ptr<RecordingFilePromise> promise(RecordingReviewModel& subject)
    {
        std::shared_ptr<RecordingFilePromise> made;
        bool answered = false;
        subject.makeFilePromise([&](std::optional<std::shared_ptr<RecordingFilePromise>> value, std::exception_ptr) {
            answered = true;
            if (value)
                made = *value;
        });
        EXPECT_TRUE(test::waitWithEvents([&] { return answered; }, 120000));
        return made;
    }

    std::optional<std::filesystem::path> copy(RecordingReviewModel& subject, Qt::KeyboardModifiers modifiers,
        std::exception_ptr* failure = nullptr)
    {
        std::optional<std::filesystem::path> file;
        bool answered = false;
        subject.copyToPasteboard(pasteboard, modifiers, [&](std::optional<std::filesystem::path> value, std::exception_ptr error) {
            answered = true;
            file = value;
            if (failure)
                *failure = error;
        });
        EXPECT_TRUE(test::waitWithEvents([&] { return answered; }, 120000));
        return file;
    }

    static bool isInvalidName(std::exception_ptr error)
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const FileWriteError& failure) {
            return failure.code() == std::errc::invalid_argument;
        } catch (...) {
        }
        return false;
    }

    MemoryPasteboard pasteboard;
};

}
using namespace recordingReviewOutputsTestLocal;

// Saving onto the file under review, by whatever path, is refused and leaves
// it alone; so is any save after close.
TEST_F(RecordingReviewOutputs, SavingOntoTheSourceIsRefused)
{
    const std::string before = reviewFileBytes(suiteMovie);
    const auto roundabout = suiteMovie.parent_path() / "missing" / ".." / "." / suiteMovie.filename();
    EXPECT_TRUE(isInvalidName(save(*model, roundabout)));
    EXPECT_TRUE(isInvalidName(save(*model, suiteMovie)));
    EXPECT_EQ(reviewFileBytes(suiteMovie), before);
    EXPECT_FALSE(model->savedURL());
    EXPECT_FALSE(model->hasCompletedOutput());

    model->close();
    const auto destination = folder.path() / "after-close.mp4";
    EXPECT_TRUE(isInvalidName(save(*model, destination)));
    EXPECT_FALSE(std::filesystem::exists(destination));
}

// A save replaces an existing file whole, keeps its permissions, leaves no
// staging file and remembers the place until the next edit.
TEST_F(RecordingReviewOutputs, SavingReplacesAFileThroughAStagingName)
{
    const auto saves = folder.path() / "saves";
    std::filesystem::create_directories(saves);
    const auto destination = folder.write("saves/Existing.mp4", "an older file");
    ::chmod(destination.c_str(), 0640);
    const auto recording = ownedCopy();
    auto owned = makeModel(recording, true, *suiteInfo);
    EXPECT_FALSE(save(*owned, destination, {}, false));
    EXPECT_EQ(reviewFileBytes(destination), reviewFileBytes(suiteMovie)) << "the unedited recording itself is copied";
    EXPECT_TRUE(std::filesystem::exists(recording)) << "the recording stays where it was";
    EXPECT_EQ(reviewFilesIn(saves), std::vector<std::filesystem::path> { destination });
    struct stat status {};
    ASSERT_EQ(::stat(destination.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    EXPECT_EQ(owned->savedURL(), destination);
    EXPECT_TRUE(owned->hasCompletedOutput());

    // An edited save holds the edits; the next edit forgets the place.
    owned->seek(reviewFrame(30));
    owned->splitAtPlayhead();
    owned->selectSegment(reviewFrame(45));
    owned->deleteSelection();
    EXPECT_FALSE(owned->savedURL());
    const auto edited = saves / "Edited.mp4";
    EXPECT_FALSE(save(*owned, edited, {}, false));
    std::vector<int> expected;
    for (int frame = 0; frame < 30; ++frame)
        expected.push_back(frame);
    EXPECT_EQ(reviewMovieCounters(edited), expected);
    EXPECT_EQ(closeRequests, 0) << "the save was not allowed to close";
}

// A save killed midway (as SIGKILL ends the app) leaves its partial movie
// hidden in the folder it was going to, where the user may never save again;
// the next start removes it, and the user's earlier file of that name is
// whole. Both steps of a save: the export of the edits and the copy into place.
TEST_F(RecordingReviewOutputs, WhatAKilledSaveLeftGoesAtTheNextStart)
{
    test::TemporaryFolder state;
    test::ScopedEnvironment environment;
    environment.set("XDG_STATE_HOME", state.path().string());
    VideoEditList muted(*suiteInfo);
    muted.isMuted = true;
    struct Case {
        const char* step;
        std::function<void(const std::filesystem::path&)> save;
        std::optional<std::string> earlier;
    };
    const Case cases[] = {
        { "copy into place", [](const std::filesystem::path& to) { copyRecordingFileNow(suiteMovie, to); }, "the user's earlier movie" },
        { "export of the edits", [&](const std::filesystem::path& to) { exportEditedMovie(suiteMovie, muted, to, [](double) {}); },
            std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        const auto saves = folder.path() / c.step / "\u05e9\u05de\u05d9\u05e8\u05d5\u05ea\n\u05d7\u05d3\u05e9\u05d5\u05ea";
        std::filesystem::create_directories(saves);
        const auto destination = saves / "\u05d4\u05e7\u05dc\u05d8\u05d4\n\u05e9\u05dc\u05d9.mp4";
        if (c.earlier)
            std::ofstream(destination, std::ios::binary) << *c.earlier;
        ASSERT_TRUE(test::killedOnceAFileReaches(8192, [&] { c.save(destination); })) << "the save ended before 8 KiB of it";
        ASSERT_EQ(reviewFilesIn(saves).size(), c.earlier ? 2u : 1u) << "the killed save left nothing behind";

        StagingJournal::recoverAbandoned();

        const auto left = reviewFilesIn(saves);
        EXPECT_EQ(left, c.earlier ? std::vector { destination } : std::vector<std::filesystem::path> {});
        if (c.earlier)
            EXPECT_EQ(reviewFileBytes(destination), *c.earlier);
    }
}

// A save that fails (its folder gone, or the disk filling midway, which a
// file size limit stands for) fails with that reason against the user's file,
// leaves nothing in the folder and marks nothing.
TEST_F(RecordingReviewOutputs, AFailedSaveMarksNothing)
{
    struct Case {
        const char* name;
        std::filesystem::path folder;
        bool folderExists;
        rlim_t sizeLimit;
        std::errc reason;
        // Trimmed first: the movie is written in the app's own folder on the
        // way, where the disk fills before the user's folder is reached.
        bool edited = false;
    };
    const Case cases[] = {
        { "a folder that is gone", folder.path() / "gone", false, RLIM_INFINITY, std::errc::no_such_file_or_directory },
        { "a disk that fills", folder.path() / "\u05de\u05dc\u05d0\n\u0645\u0645\u062a\u0644\u0626", true, 8192,
            std::errc::file_too_large },
        { "a disk that fills as the edits are written", folder.path() / "\u05de\u05dc\u05d0 \u05e9\u05e0\u05d9", true, 8192,
            std::errc::file_too_large, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.edited)
            model->setInPointAtPlayhead(reviewFrame(5));
        if (c.folderExists)
            std::filesystem::create_directories(c.folder);
        const auto destination = c.folder / "\u05d4\u05e7\u05dc\u05d8\u05d4\x01.mp4";
        std::exception_ptr failure;
        {
            test::FileSizeLimit limit(c.sizeLimit);
            failure = save(*model, destination);
        }
        try {
            ASSERT_TRUE(failure) << "the save succeeded";
            std::rethrow_exception(failure);
        } catch (const FileWriteError& error) {
            EXPECT_EQ(error.code(), std::make_error_code(c.reason)) << error.what();
            EXPECT_EQ(std::string(error.what()), FileWriteError::describe(destination, std::make_error_code(c.reason)));
        } catch (const std::exception& error) {
            ADD_FAILURE() << "not a failure to write the user's file: " << error.what();
        }
        EXPECT_FALSE(std::filesystem::exists(destination));
        if (c.folderExists)
            EXPECT_EQ(reviewFilesIn(c.folder), std::vector<std::filesystem::path> {}) << "the stage stayed";
        EXPECT_FALSE(model->savedURL());
        EXPECT_FALSE(model->hasCompletedOutput());
        EXPECT_EQ(closeRequests, 0);
    }
}

// The copy puts the outgoing copy on the clipboard as a file: its URI list,
// the file managers' copied-file list and the movie's bytes.
TEST_F(RecordingReviewOutputs, CopyPutsTheOutgoingCopyOnTheClipboard)
{
    const auto file = copy(*model, Qt::AltModifier);
    ASSERT_TRUE(file);
    EXPECT_NE(*file, suiteMovie);
    EXPECT_EQ(file->parent_path().parent_path(), RecordingFilePromise::transferRoot());
    EXPECT_EQ(reviewFileBytes(*file), reviewFileBytes(suiteMovie));
    ASSERT_TRUE(pasteboard.item());
    const QByteArray uri = QUrl::fromLocalFile(QString::fromStdString(file->string())).toEncoded();
    EXPECT_EQ(pasteboard.item()->data("text/uri-list"), uri.toStdString() + "\r\n");
    EXPECT_EQ(pasteboard.item()->data("x-special/gnome-copied-files"), "copy\n" + uri.toStdString());
    EXPECT_EQ(pasteboard.item()->data("video/mp4"), reviewFileBytes(suiteMovie));
    EXPECT_EQ(model->notice(), QString("Recording copied"));
    EXPECT_TRUE(model->hasCompletedOutput());
    EXPECT_EQ(closeRequests, 0) << "Alt keeps the window open";
    EXPECT_TRUE(AppClipboardWrites::shared().isOwnWrite(pasteboard));
}

// A clipboard that refuses the item keeps what it held; nothing is marked.
TEST_F(RecordingReviewOutputs, ARefusedCopyKeepsTheClipboardAndMarksNothing)
{
    PasteboardItem previous;
    previous.setData("text/plain", "what the user copied before");
    ASSERT_TRUE(pasteboard.writeItem(previous));
    pasteboard.setRefusesWrites(true);
    std::exception_ptr failure;
    EXPECT_FALSE(copy(*model, {}, &failure));
    EXPECT_TRUE(failure);
    EXPECT_EQ(pasteboard.item(), previous);
    EXPECT_FALSE(model->notice());
    EXPECT_FALSE(model->hasCompletedOutput());
    EXPECT_EQ(closeRequests, 0);
}

// Whether an output closes the window: its preference (absent counts as
// yes), the Alt key, the window's block and the output's own permission.
TEST_F(RecordingReviewOutputs, OutputsCloseTheWindowByTheirPreference)
{
    struct Row {
        VeskOutputKind kind;
        std::optional<bool> preference;
        Qt::KeyboardModifiers modifiers;
        bool blocked;
        bool mayClose;
        bool closes;
    };
    const std::vector<Row> rows {
        { VeskOutputKind::copy, std::nullopt, {}, false, true, true },
        { VeskOutputKind::save, std::nullopt, {}, false, true, true },
        { VeskOutputKind::drag, std::nullopt, {}, false, true, true },
        { VeskOutputKind::copy, false, {}, false, true, false },
        { VeskOutputKind::save, false, {}, false, true, false },
        { VeskOutputKind::drag, false, {}, false, true, false },
        { VeskOutputKind::save, true, {}, false, true, true },
        { VeskOutputKind::save, std::nullopt, Qt::AltModifier, false, true, false },
        { VeskOutputKind::drag, std::nullopt, Qt::AltModifier | Qt::ShiftModifier, false, true, false },
        { VeskOutputKind::copy, std::nullopt, Qt::ShiftModifier, false, true, true },
        { VeskOutputKind::copy, std::nullopt, {}, true, true, false },
        { VeskOutputKind::save, std::nullopt, {}, false, false, false },
    };
    const std::shared_ptr<Defaults> modelsDefaults = defaults;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(rawValue(row.kind)) + " preference "
            + (row.preference ? (*row.preference ? "on" : "off") : "absent"));
        auto store = Defaults::inMemory();
        if (row.preference)
            store->setBool(VeskSettingsStore::closeAfterKey(row.kind), *row.preference);
        defaults = store;
        auto subject = makeModel(suiteMovie, false, *suiteInfo);
        subject->outputCloseIsBlocked = [&] { return row.blocked; };
        closeRequests = 0;
        subject->markOutputCompleted(row.kind, row.modifiers, row.mayClose);
        EXPECT_TRUE(subject->hasCompletedOutput());
        EXPECT_EQ(closeRequests, row.closes ? 1 : 0);
    }

    defaults = modelsDefaults;

    // The real outputs reach the same rule: a save and a copy with every
    // preference absent close the window.
    closeRequests = 0;
    EXPECT_FALSE(save(*model, folder.path() / "Saved.mp4"));
    EXPECT_EQ(closeRequests, 1);
    EXPECT_TRUE(copy(*model, {}));
    EXPECT_EQ(closeRequests, 2);
}

// A drop counts only for the edits it was made from: a drag prepared, then an
// edit, then the drop delivers the file but completes nothing.
TEST_F(RecordingReviewOutputs, ADropCountsOnlyForTheEditsItCarries)
{
    const auto unchanged = promise(*model);
    ASSERT_TRUE(unchanged);
    unchanged->recordDrop({ Qt::CopyAction, {}, false });
    unchanged->evaluate();
    EXPECT_TRUE(model->hasCompletedOutput());
    EXPECT_EQ(closeRequests, 1);

    auto subject = makeModel(suiteMovie, false, *suiteInfo);
    closeRequests = 0;
    const auto stale = promise(*subject);
    ASSERT_TRUE(stale);
    subject->applyEdit([](VideoEditList& l) { l.isMuted = true; });
    stale->recordDrop({ Qt::CopyAction, {}, false });
    stale->evaluate();
    EXPECT_FALSE(subject->hasCompletedOutput());
    EXPECT_EQ(closeRequests, 0);

    // A pending promise does not keep a model alive, nor reach it when gone.
    auto orphan = promise(*subject);
    ASSERT_TRUE(orphan);
    subject.reset();
    orphan->recordDrop({ Qt::CopyAction, {}, false });
    orphan->evaluate();
    EXPECT_TRUE(orphan->completed());

    // A drop onto a closed model does nothing.
    auto closing = makeModel(suiteMovie, false, *suiteInfo);
    const auto late = promise(*closing);
    closing->close();
    late->recordDrop({ Qt::CopyAction, {}, false });
    late->evaluate();
    EXPECT_FALSE(closing->hasCompletedOutput());
}

// An edit made while an output's file is still being copied is in no
// output: the save or copy ends, but the edits shown stay undelivered (the
// window stays marked and asks at close).
TEST_F(RecordingReviewOutputs, AnOutputThatEndsAfterAnEditCountsOnlyForTheEditsItHolds)
{
    struct Row {
        const char* name;
        std::function<void(RecordingReviewModel&, std::function<void()>)> start;
    };
    const std::vector<Row> rows {
        { "save", [&](RecordingReviewModel& m, std::function<void()> ended) {
             m.writeOutput(folder.path() / "during.mp4", {}, false, [ended](std::exception_ptr) { ended(); });
         } },
        { "copy", [&](RecordingReviewModel& m, std::function<void()> ended) {
             m.copyToPasteboard(pasteboard, {}, [ended](std::optional<std::filesystem::path>, std::exception_ptr) { ended(); });
         } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto subject = makeModel(suiteMovie, false, *suiteInfo);
        bool ended = false;
        row.start(*subject, [&] { ended = true; });
        ASSERT_FALSE(ended) << "the output ended before the edit could be made";
        subject->applyEdit([](VideoEditList& l) { l.isMuted = true; });
        ASSERT_TRUE(test::waitWithEvents([&] { return ended; }, 120000));
        EXPECT_FALSE(subject->hasCompletedOutput());
        EXPECT_TRUE(subject->needsDelivery());
        EXPECT_FALSE(subject->savedURL());
        EXPECT_EQ(closeRequests, 0);
    }
}

// Closing deletes the model's own files (the rendered edits, and an owned
// recording), never a file the user opened; it refuses later edits and cuts
// the window's hooks. A second close does nothing.
TEST_F(RecordingReviewOutputs, ClosingRemovesTheModelsFilesAndRefusesLaterEdits)
{
    struct Row {
        bool owned;
    };
    for (const Row& row : { Row { true }, Row { false } }) {
        SCOPED_TRACE(row.owned ? "owned recording" : "opened file");
        const auto source = row.owned ? ownedCopy() : suiteMovie;
        auto subject = makeModel(source, row.owned, *suiteInfo);
        EXPECT_EQ(bool(subject->sourceLease()), !row.owned);
        subject->applyEdit([](VideoEditList& l) { l.isMuted = true; });
        bool answered = false;
        std::optional<std::filesystem::path> rendered;
        subject->renderedFile([&](std::optional<std::filesystem::path> file, std::exception_ptr) {
            answered = true;
            rendered = file;
        });
        ASSERT_TRUE(test::waitWithEvents([&] { return answered; }, 120000));
        ASSERT_TRUE(rendered);
        ASSERT_TRUE(std::filesystem::exists(*rendered));

        subject->close();
        EXPECT_TRUE(subject->closed());
        EXPECT_FALSE(std::filesystem::exists(*rendered));
        EXPECT_TRUE(subject->renderCache().empty());
        EXPECT_EQ(std::filesystem::exists(source), !row.owned);
        EXPECT_FALSE(subject->sourceLease());
        EXPECT_FALSE(subject->requestClose);
        EXPECT_FALSE(subject->onSeek);
        EXPECT_FALSE(subject->onPlaybackChange);

        const VideoEditList before = subject->history()->current();
        subject->applyEdit([](VideoEditList& l) { l.isMuted = false; });
        EXPECT_TRUE(subject->history()->current() == before);
        subject->close();
        EXPECT_TRUE(subject->closed());
    }
}

TEST_F(RecordingReviewOutputs, TimeTexts)
{
    struct Row {
        MediaTime time;
        const char* text;
    };
    const std::vector<Row> rows {
        { MediaTime::zero(), "00:00.00" },
        { MediaTime(83456, 1000), "01:23.46" },
        { MediaTime(3600, 1), "60:00.00" },
        { MediaTime(59999, 1000), "01:00.00" },
        { MediaTime(6000, 1), "100:00.00" },
        { MediaTime(-5, 1), "00:00.00" },
        { MediaTime::invalid(), "00:00.00" },
        { MediaTime::special(MediaTime::Kind::positiveInfinity), "00:00.00" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(RecordingReviewModel::timeText(row.time), QString(row.text)) << row.text;
}

// A copy asked for while a save is exporting waits for that export and
// copies the same rendering: one export serves both.
TEST_F(RecordingReviewOutputs, ACopyDuringASaveReusesItsExport)
{
    model->applyEdit([](VideoEditList& l) { l.isMuted = true; });
    QSignalSpy exports(model.get(), &RecordingReviewModel::exportIDChanged);
    const auto destination = folder.path() / "Saved.mp4";
    bool saved = false;
    std::exception_ptr saveError;
    model->writeOutput(destination, {}, false, [&](std::exception_ptr error) {
        saved = true;
        saveError = error;
    });
    ASSERT_TRUE(model->isExporting());
    std::optional<std::filesystem::path> copied;
    bool copiedAnswered = false;
    model->copyToPasteboard(pasteboard, Qt::AltModifier, [&](std::optional<std::filesystem::path> file, std::exception_ptr) {
        copiedAnswered = true;
        copied = file;
    });
    ASSERT_TRUE(test::waitWithEvents([&] { return saved && copiedAnswered; }, 120000));
    EXPECT_FALSE(saveError);
    ASSERT_TRUE(copied);
    EXPECT_EQ(exports.count(), 2) << "one export: its identifier set once and cleared once";
    ASSERT_EQ(model->renderCache().size(), 1u);
    EXPECT_EQ(reviewFileBytes(destination), reviewFileBytes(model->renderCache()[0].url));
    EXPECT_EQ(reviewFileBytes(*copied), reviewFileBytes(model->renderCache()[0].url));
    EXPECT_FALSE(probeReviewMovie(destination).hasAudio);
}
