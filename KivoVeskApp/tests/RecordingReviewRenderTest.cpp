// The review model's render path on ffmpeg-made movies: the source handed
// out when nothing changes, one export per distinct edit list, a second
// request joining a running export, cancellation and late results; the
// exported files read back with ffprobe and ffmpeg.

#include "ReviewModelFixture.h"

#include "Platform/CancelledError.h"
#include "Platform/UuidText.h"

#include <QtTest/QSignalSpy>

#include <chrono>
#include <thread>

using namespace kivo;
using namespace kivo::reviewtest;

namespace recordingReviewRenderTestLocal {

struct ReviewRenderAnswer {
    bool answered = false;
    std::optional<std::filesystem::path> file;
    std::exception_ptr error;

    bool cancelled() const
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const CancelledError&) {
            return true;
        } catch (...) {
        }
        return false;
    }
};

class RecordingReviewRender : public ReviewModelTest {
protected:
    // Starts a request; its answer lands in the returned record.
    std::shared_ptr<ReviewRenderAnswer> request(RecordingReviewModel& subject, CancellationToken token = {})
    {
        auto answer = std::make_shared<ReviewRenderAnswer>();
        subject.renderedFile(
            [answer](std::optional<std::filesystem::path> file, std::exception_ptr error) {
                answer->answered = true;
                answer->file = std::move(file);
                answer->error = error;
            },
            token);
        return answer;
    }

    std::shared_ptr<ReviewRenderAnswer> render(RecordingReviewModel& subject)
    {
        auto answer = request(subject);
        EXPECT_TRUE(test::waitWithEvents([&] { return answer->answered; }, 120000));
        return answer;
    }

    std::filesystem::path edits() const { return folder.path() / "Edits"; }

    static void removeMiddle(RecordingReviewModel& subject)
    {
        subject.seek(reviewFrame(20));
        subject.splitAtPlayhead();
        subject.seek(reviewFrame(40));
        subject.splitAtPlayhead();
        subject.selectSegment(reviewFrame(30));
        subject.deleteSelection();
    }
};

}
using namespace recordingReviewRenderTestLocal;

// Nothing to render: an owned recording without edits, or with split points
// only, and an opened MP4 without edits are handed out as they are.
TEST_F(RecordingReviewRender, UneditedMP4SourcesAreHandedOutThemselves)
{
    const auto recording = ownedCopy();
    auto owned = makeModel(recording, true, *suiteInfo);
    QSignalSpy exporting(owned.get(), &RecordingReviewModel::isExportingChanged);
    EXPECT_EQ(render(*owned)->file, recording);
    owned->seek(reviewFrame(30));
    owned->splitAtPlayhead();
    EXPECT_EQ(render(*owned)->file, recording);
    EXPECT_EQ(render(*model)->file, suiteMovie);
    EXPECT_EQ(exporting.count(), 0);
    EXPECT_TRUE(reviewFilesIn(recording.parent_path() / "Edits").empty());
    EXPECT_TRUE(owned->renderCache().empty());

    // A fresh recording without its description loads nothing to decide:
    // without a history the file itself is the answer.
    auto fresh = makeModel(ownedCopy("fresh.mp4"), true, std::nullopt);
    EXPECT_EQ(render(*fresh)->file, folder.path() / "Recordings" / "fresh.mp4");
}

// An opened file in another container is exported to MP4 even without
// edits, once: the next request finds it in the cache.
TEST_F(RecordingReviewRender, AnotherContainerIsExportedOnceThenServedFromTheCache)
{
    auto subject = makeModel(suiteMatroska, false, std::nullopt);
    const auto first = render(*subject);
    ASSERT_TRUE(first->file) << (first->error ? "failed" : "");
    EXPECT_EQ(first->file->parent_path(), edits());
    const std::string stem = first->file->stem().string();
    const std::optional<QUuid> id = uuidFromText(stem);
    ASSERT_TRUE(id) << stem;
    EXPECT_EQ(uuidText(*id), stem) << "upper-case canonical form";
    EXPECT_NE(probeReviewMovie(*first->file).formatName.find("mp4"), std::string::npos);
    EXPECT_EQ(subject->exportProgress(), 1.0);
    EXPECT_FALSE(subject->isExporting());
    EXPECT_FALSE(subject->exportID());

    QSignalSpy exporting(subject.get(), &RecordingReviewModel::isExportingChanged);
    EXPECT_EQ(render(*subject)->file, first->file);
    EXPECT_EQ(exporting.count(), 0);
    EXPECT_EQ(subject->renderCache().size(), 1u);
    EXPECT_EQ(reviewFilesIn(edits()).size(), 1u);
}

// The export holds the kept frames only, without sound when muted, and a
// crop of half the width gives half the width.
TEST_F(RecordingReviewRender, TheExportHoldsTheKeptFramesAndTheCrop)
{
    removeMiddle(*model);
    model->applyEdit([](VideoEditList& l) { l.isMuted = true; });
    const auto cut = render(*model);
    ASSERT_TRUE(cut->file);
    std::vector<int> expected;
    for (int frame = 0; frame < 20; ++frame)
        expected.push_back(frame);
    for (int frame = 40; frame < 60; ++frame)
        expected.push_back(frame);
    EXPECT_EQ(reviewMovieCounters(*cut->file), expected);
    EXPECT_FALSE(probeReviewMovie(*cut->file).hasAudio);

    auto cropped = makeModel(suiteMovie, false, *suiteInfo);
    cropped->beginCrop();
    cropped->setCropDraft(QRectF(0.25, 0, 0.5, 1));
    cropped->applyCrop();
    const auto crop = render(*cropped);
    ASSERT_TRUE(crop->file);
    const ReviewProbe probe = probeReviewMovie(*crop->file);
    EXPECT_EQ(probe.width, 160);
    EXPECT_EQ(probe.height, 240);
    EXPECT_TRUE(probe.hasAudio);
}

// One export per distinct list, the quality included: going back to an
// earlier list finds its file again.
TEST_F(RecordingReviewRender, EachDistinctEditListIsExportedOnce)
{
    const auto recording = ownedCopy();
    auto owned = makeModel(recording, true, *suiteInfo);
    QSignalSpy exporting(owned.get(), &RecordingReviewModel::isExportingChanged);
    owned->applyEdit([](VideoEditList& l) { l.quality = VideoExportQuality::p720; });
    const auto lower = render(*owned);
    ASSERT_TRUE(lower->file);
    EXPECT_NE(*lower->file, recording);
    EXPECT_EQ(lower->file->parent_path(), recording.parent_path() / "Edits");
    owned->applyEdit([](VideoEditList& l) { l.quality = VideoExportQuality::original; });
    EXPECT_EQ(render(*owned)->file, recording);

    owned->applyEdit([](VideoEditList& l) { l.isMuted = true; });
    const auto muted = render(*owned);
    ASSERT_TRUE(muted->file);
    owned->undo();
    EXPECT_EQ(render(*owned)->file, recording);
    owned->redo();
    EXPECT_EQ(render(*owned)->file, muted->file);
    EXPECT_EQ(owned->renderCache().size(), 2u);
    EXPECT_EQ(exporting.count(), 4) << "two exports, each on and off once";
}

// Two requests at once share one export and get the same file; cancelling
// the one that joined leaves the export and its own wait alone.
TEST_F(RecordingReviewRender, ASecondRequestWaitsForTheRunningExport)
{
    removeMiddle(*model);
    QSignalSpy tasks(model.get(), &RecordingReviewModel::exportTaskChanged);
    auto first = request(*model);
    ASSERT_TRUE(model->isExporting());
    CancellationToken joinerToken;
    auto second = request(*model, joinerToken);
    joinerToken.cancel();
    ASSERT_TRUE(test::waitWithEvents([&] { return first->answered && second->answered; }, 120000));
    ASSERT_TRUE(first->file);
    EXPECT_EQ(second->file, first->file);
    EXPECT_EQ(model->renderCache().size(), 1u);
    EXPECT_EQ(tasks.count(), 2);
    EXPECT_EQ(reviewFilesIn(edits()).size(), 1u);
}

// Cancelling the request that started the export, the review bar's Cancel,
// and closing the model each stop the export: the waiting request fails with
// a cancellation, the partial file goes, the model is idle again with its
// progress as it was, and nothing is cached. A later request starts afresh.
TEST_F(RecordingReviewRender, ACancelledExportLeavesNothing)
{
    struct Row {
        const char* name;
        std::function<void(RecordingReviewModel&, CancellationToken&)> cancel;
    };
    const std::vector<Row> rows {
        { "the request's cancellation", [](RecordingReviewModel&, CancellationToken& token) { token.cancel(); } },
        { "the Cancel button", [](RecordingReviewModel& m, CancellationToken&) { m.cancelExport(); } },
        { "closing the model", [](RecordingReviewModel& m, CancellationToken&) { m.close(); } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto subject = makeModel(suiteMovie, false, *suiteInfo);
        removeMiddle(*subject);
        CancellationToken token;
        auto answer = request(*subject, token);
        ASSERT_TRUE(subject->isExporting());
        row.cancel(*subject, token);
        ASSERT_TRUE(test::waitWithEvents([&] { return answer->answered; }, 120000));
        EXPECT_TRUE(answer->cancelled());
        EXPECT_FALSE(subject->isExporting());
        EXPECT_FALSE(subject->hasExportTask());
        EXPECT_FALSE(subject->exportID());
        EXPECT_TRUE(subject->renderCache().empty());
        EXPECT_TRUE(reviewFilesIn(edits()).empty()) << "no partial or staging file is left";
        EXPECT_LT(subject->exportProgress(), 1.0);
        if (subject->closed()) {
            EXPECT_TRUE(render(*subject)->cancelled()) << "a closed model renders nothing";
            continue;
        }
        const auto again = render(*subject);
        ASSERT_TRUE(again->file);
        EXPECT_EQ(subject->exportProgress(), 1.0);
        EXPECT_EQ(subject->renderCache().size(), 1u);
        std::filesystem::remove(*again->file);
    }
}

// A cached file deleted behind the model's back is exported again; since the
// lookup stops at the first equal entry, every later request exports again.
TEST_F(RecordingReviewRender, ACachedFileThatIsGoneIsExportedAgain)
{
    removeMiddle(*model);
    const auto first = render(*model);
    ASSERT_TRUE(first->file);
    std::filesystem::remove(*first->file);
    const auto second = render(*model);
    ASSERT_TRUE(second->file);
    EXPECT_NE(second->file, first->file);
    EXPECT_EQ(model->renderCache().size(), 2u);
    const auto third = render(*model);
    ASSERT_TRUE(third->file);
    EXPECT_NE(third->file, second->file);
    EXPECT_EQ(model->renderCache().size(), 3u);
}

// A file that cannot be read fails with the loader's error; nothing starts.
TEST_F(RecordingReviewRender, AnUnreadableSourceFailsBeforeAnyExport)
{
    auto broken = makeModel(folder.write("truncated.mp4", std::string("\0\0\0\x18" "ftypmp42", 12)), false, std::nullopt);
    QSignalSpy exporting(broken.get(), &RecordingReviewModel::isExportingChanged);
    const auto answer = render(*broken);
    EXPECT_TRUE(answer->error);
    EXPECT_FALSE(answer->cancelled());
    EXPECT_EQ(exporting.count(), 0);
}

// A result that arrives after the model closed is no longer wanted: the
// finished file is deleted and the request fails with a cancellation. A model
// that goes away while its export runs leaves no file either.
TEST_F(RecordingReviewRender, LateResultsAreDropped)
{
    const auto waitForFinishedFile = [&](const RecordingReviewModel& subject) {
        // The export moves its file into place as its last step; the main
        // thread hears of it only when it runs its events, which it does not
        // do here.
        const auto file = edits() / (uuidText(*subject.exportID()) + ".mp4");
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return file;
    };

    removeMiddle(*model);
    auto answer = request(*model);
    const auto finished = waitForFinishedFile(*model);
    ASSERT_TRUE(std::filesystem::exists(finished));
    model->close();
    ASSERT_TRUE(test::waitWithEvents([&] { return answer->answered; }, 120000));
    EXPECT_TRUE(answer->cancelled());
    EXPECT_FALSE(std::filesystem::exists(finished));
    EXPECT_TRUE(model->renderCache().empty());
    EXPECT_FALSE(model->isExporting());

    auto dropped = makeModel(suiteMovie, false, *suiteInfo);
    removeMiddle(*dropped);
    bool answered = false;
    dropped->renderedFile([&](std::optional<std::filesystem::path>, std::exception_ptr) { answered = true; });
    const auto orphan = waitForFinishedFile(*dropped);
    ASSERT_TRUE(std::filesystem::exists(orphan));
    dropped.reset();
    EXPECT_TRUE(test::waitWithEvents([&] { return !std::filesystem::exists(orphan); }));
    EXPECT_FALSE(answered) << "nobody is told of a model that is gone";
}

// An MP4 whose index is cut only in its last box is written again packet by
// packet when saved unedited. A movie of many small packets (a high frame
// rate, a long recording) moves the window's progress no more often than its
// bar can show (1000 steps): each change is handled on the app's thread, and
// a change per packet kept the window from the user's clicks, Cancel among
// them, until the copy was done.
TEST_F(RecordingReviewRender, ACutIndexRewriteMovesProgressNoMoreOftenThanTheBarShows)
{
    const auto whole = folder.path() / "many packets.mp4";
    const test::HelperRun made = test::runHelperProcess("ffmpeg",
        { "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=gray:s=16x16:r=1000:d=20", "-c:v", "libx264", "-preset",
            "ultrafast", "-pix_fmt", "yuv420p", reviewPathArgument(whole) });
    ASSERT_TRUE(made.succeeded) << made.error;
    // ffmpeg writes the index last and its encoder tag last in it.
    const auto cut = folder.path() / "many packets cut.mp4";
    std::filesystem::copy_file(whole, cut);
    std::filesystem::resize_file(cut, std::filesystem::file_size(whole) - 8);
    const VideoSourceInfo info = VideoSourceInfo::load(cut);
    ASSERT_TRUE(info.endsInsideABox);
    auto subject = makeModel(cut, false, info);
    QSignalSpy changes(subject.get(), &RecordingReviewModel::exportProgressChanged);
    const auto answer = render(*subject);
    ASSERT_TRUE(answer->file);
    EXPECT_EQ(subject->exportProgress(), 1.0);
    EXPECT_LE(changes.count(), 1001);
}
