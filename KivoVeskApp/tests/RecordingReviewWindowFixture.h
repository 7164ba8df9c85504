#pragma once

#include "KivoVeskApp/Editor/VeskSettingsStore.h"
#include "KivoVeskApp/Review/RecordingReviewCoordinator.h"
#include "KivoVeskApp/Review/RecordingPlayerView.h"
#include "KivoVeskApp/Review/RecordingReviewModel.h"
#include "KivoVeskApp/Review/RecordingReviewWindow.h"
#include "KivoVeskApp/Review/RecordingReviewWindowController.h"
#include "KivoVeskApp/tests/OutputWindowFixture.h"
#include "Platform/Defaults.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/TemporaryFolder.h"
#include "testsupport/X11WindowPlacement.h"

#include <QtCore/QCoreApplication>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>

namespace kivo::test {

// Review windows opened through a coordinator of their own, with in-memory
// preferences (outputs keep the window open unless a test says otherwise), a
// temporary quick-save folder, and movies made by ffmpeg in the test: a
// counter drawn on `testsrc2` with a 440 Hz tone.
class RecordingReviewWindowTest : public OutputWindowTest {
protected:
    void SetUp() override
    {
        saveQuicklyIntoTheTestFolder();
        coordinator = std::make_unique<RecordingReviewCoordinator>();
        coordinator->defaults = defaults.get();
        coordinator->environment.reveal = [this](const std::filesystem::path& file) { revealed.push_back(file); };
        coordinator->environment.openSnapshot = [this](const QImage& image) { snapshots.push_back(image); };
    }

    void TearDown() override
    {
        for (auto* controller : coordinator ? coordinator->controllers() : std::vector<RecordingReviewWindowController*> {})
            controller->model().close();
        coordinator.reset();
        for (QWidget* widget : QApplication::topLevelWidgets())
            widget->deleteLater();
        settle();
    }

    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            MainThread::drainForTesting();
        }
    }

    static bool ffmpegIsAvailable()
    {
        return programIsAvailable(QStringLiteral("ffmpeg")) && programIsAvailable(QStringLiteral("ffprobe"));
    }

    // A movie of `seconds` at `fps` and `size` with the frame number drawn in and a tone.
    std::filesystem::path makeMovie(const std::string& name, int seconds = 2, int fps = 30, const QString& size = QStringLiteral("320x240"))
    {
        const auto file = folder.path() / name;
        const QString duration = QString::number(seconds);
        const HelperRun run = runHelperProcess(QStringLiteral("ffmpeg"),
            { "-v", "error", "-y", "-f", "lavfi", "-i",
                QStringLiteral("testsrc2=size=%3:rate=%1:duration=%2,drawtext=text='%{n}':fontsize=72:x=20:y=20:fontcolor=white:box=1:boxcolor=black")
                    .arg(fps).arg(duration, size),
                "-f", "lavfi", "-i", QStringLiteral("sine=frequency=440:duration=%1").arg(duration), "-c:v", "libx264",
                "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", QString::fromStdString(file.string()) });
        EXPECT_TRUE(run.succeeded) << run.error;
        return file;
    }

    // Opens a user's video and waits until its window shows the loaded movie.
    RecordingReviewWindowController& openMovie(const std::filesystem::path& file)
    {
        const std::size_t before = coordinator->controllers().size();
        std::optional<std::exception_ptr> answer;
        coordinator->open(file, [&](std::exception_ptr error) { answer = error; });
        EXPECT_TRUE(waitWithEvents([&] { return answer.has_value(); }));
        EXPECT_FALSE(answer && *answer);
        EXPECT_EQ(coordinator->controllers().size(), before + 1);
        RecordingReviewWindowController& controller = *coordinator->controllers().back();
        EXPECT_TRUE(waitWithEvents([&] { return controller.model().history().has_value(); }));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
        // The first picture is decoded on a worker; on a busy machine it comes
        // after the window shows, and until then the view has nothing to aim at.
        EXPECT_TRUE(waitWithEvents([&] { return !controller.playerView()->videoRect().isEmpty(); })) << "the movie's first picture never showed";
        // The tests aim the pointer from Qt's geometry: a window just mapped
        // may not yet be where the window manager puts it.
        EXPECT_TRUE(waitUntilTheServerAgrees(*controller.window())) << "the window manager never placed the window where Qt has it";
        settle();
        return controller;
    }

    // The files saved in the quick-save folder, not the hidden staging file
    // of a save still being copied into place.
    std::vector<std::filesystem::path> savedFiles() const
    {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(saves()))
            if (entry.path().filename().string().front() != '.')
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        return files;
    }
    // Every entry of the quick-save folder: a finished save leaves no staging file behind.
    std::size_t quickSaveFolderEntries() const
    {
        const auto entries = std::filesystem::directory_iterator(saves());
        return static_cast<std::size_t>(std::distance(std::filesystem::begin(entries), std::filesystem::end(entries)));
    }
    // Runs `save` (a click or a key) and waits for what the user waits for:
    // the save finished, its file named as the saved one.
    static bool saveAndWait(RecordingReviewModel& model, const std::function<void()>& save, int timeoutMs = 60000)
    {
        const auto before = model.savedURL();
        save();
        return waitWithEvents([&] { return model.savedURL() && model.savedURL() != before && !model.isExporting(); }, timeoutMs);
    }

    std::unique_ptr<RecordingReviewCoordinator> coordinator;
    std::vector<std::filesystem::path> revealed;
    std::vector<QImage> snapshots;
};

}
