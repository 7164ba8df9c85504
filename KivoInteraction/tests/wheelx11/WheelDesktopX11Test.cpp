// The operation wheel on the test desktop, against a second application that
// drags real files with QDrag, driven by xdotool: the drag is noticed through
// the drag selection, a lone modifier tap shows the wheel under the pointer,
// and the drop on a segment submits the operation to the job center, which
// runs it on the files through the core's job runner, as a host wires them.

#include "KivoCore/Jobs/JobRunner.h"
#include "KivoCore/KivoPreferences.h"
#include "KivoCore/Recipes/OperationRegistry.h"
#include "KivoInteraction/Jobs/JobCenter.h"
#include "Platform/Defaults.h"
#include "KivoInteraction/Wheel/WheelController.h"
#include "KivoInteraction/Wheel/WheelPresentation.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <gtest/gtest.h>

#include <fstream>

using namespace kivo;

namespace wheelDesktopX11TestLocal {

// A convert operation that takes PNG images and writes a copy of each into
// the output folder: enough for the job runner to place real outputs.
class WheelDesktopPngCopy final : public FileOperation {
public:
    WheelDesktopPngCopy(std::string id, std::string title, OperationKind kind) : m_id(std::move(id)), m_title(std::move(title)), m_kind(kind) { }
    OperationDescriptor descriptor() const override
    {
        OperationDescriptor d;
        d.id = m_id;
        d.kind = m_kind;
        d.title = m_title;
        d.supportsBatch = true;
        d.producesFiles = true;
        return d;
    }
    bool isAvailable(const FileItem& item) const override { return item.fileExtension() == "png"; }
    std::vector<QUrl> run(const OperationRequest& request, const ProgressFunction&) override
    {
        std::vector<QUrl> outputs;
        for (const FileItem& item : request.items) {
            const QString folder = request.outputDirectory ? request.outputDirectory->toLocalFile() : QFileInfo(item.url.toLocalFile()).absolutePath();
            const QString target = folder + "/" + QFileInfo(item.url.toLocalFile()).completeBaseName() + "-copy.png";
            if (!QFile::copy(item.url.toLocalFile(), target))
                throw std::runtime_error("copy failed");
            outputs.push_back(QUrl::fromLocalFile(target));
        }
        return outputs;
    }

private:
    std::string m_id;
    std::string m_title;
    OperationKind m_kind;
};

struct WheelDesktopSubmission {
    std::string operationID;
    std::vector<FileItem> items;
    std::shared_ptr<JobHandle> job;
};

class WheelDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        const bool display = QGuiApplication::platformName() == "xcb";
        SKIP_OR_FAIL_WITHOUT_PEER(display, "an X display (scripts/test-session)");
        SKIP_OR_FAIL_WITHOUT_PEER(test::programIsAvailable("xdotool"), "xdotool");
        SKIP_OR_FAIL_WITHOUT_PEER(test::programIsAvailable("convert"), "ImageMagick (convert)");
        for (const char* name : { "first.png", "second.png" }) {
            const test::HelperRun made = test::runHelperProcess("convert",
                { "-size", "40x30", "xc:#3366cc", QString::fromStdString((folder / name).string()) });
            ASSERT_TRUE(made.succeeded) << made.error;
        }
        std::filesystem::create_directories(folder / "out");
        preferences = std::make_unique<KivoPreferences>(Defaults::inMemory());
        registry = std::make_shared<OperationRegistry>(std::vector<OperationRegistry::Operation> {
            std::make_shared<WheelDesktopPngCopy>("test.png-copy", "Copy as PNG", OperationKind::convert),
            std::make_shared<WheelDesktopPngCopy>("test.png-again", "Copy again", OperationKind::convert),
            std::make_shared<WheelDesktopPngCopy>("test.png-tool", "PNG tool", OperationKind::tool),
        });
        const QUrl fallback = QUrl::fromLocalFile(QString::fromStdString((folder / "out").string()));
        auto runner = std::make_shared<JobRunner>(OutputLocationResolver([] { return std::vector<QUrl> {}; }, fallback,
            [] { return KivoPreferences::SaveLocation::besideOriginal; }, [](const QUrl&) { return std::nullopt; }));
        jobs = std::make_unique<JobCenter>(runner, 2, [] { return KivoPreferences::SaveLocation::besideOriginal; });
        std::optional<WheelController::System> system = WheelController::desktopSystem();
        ASSERT_TRUE(system) << "the display lacks XInput 2.2 or XFixes";
        controller = std::make_unique<WheelController>(registry, *preferences,
            [this](std::shared_ptr<FileOperation> operation, std::vector<FileItem> items) {
                // The host's choice: every dropped operation becomes a job.
                auto job = jobs->submit(operation, SelectionSnapshot(items), false);
                submissions.push_back({ operation->descriptor().id, items, job });
            },
            std::move(*system));
        controller->start();
        controller->panel().installEventFilter(&showWatcher);
    }

    void TearDown() override
    {
        if (source) {
            source->kill();
            source->waitForFinished(5000);
        }
        tool({ "mouseup", "1" });
        tool({ "keyup", "shift", "ctrl" });
        controller.reset();
    }

    static bool tool(const QStringList& arguments)
    {
        return test::runHelperProcess("xdotool", arguments, QProcessEnvironment::systemEnvironment(), 20000).succeeded;
    }

    // Starts the second application and presses and moves on its window until its drag runs.
    void startDrag()
    {
        source = std::make_unique<QProcess>();
        source->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QStringList files { QString::fromStdString((folder / "first.png").string()), QString::fromStdString((folder / "second.png").string()) };
        source->start(KIVO_WHEEL_DRAG_SOURCE, QStringList { "200", "200" } + files);
        ASSERT_TRUE(test::waitWithEvents([&] { return sourceSaid("ready"); })) << test::helperStartFailure(*source);
        ASSERT_TRUE(tool({ "mousemove", "--sync", "300", "260" }));
        const std::uint64_t presses = controller->pressesHandled();
        ASSERT_TRUE(tool({ "mousedown", "1" }));
        // A person's press comes well before the drag starts; here the test's
        // own loop must first hear of it.
        ASSERT_TRUE(test::waitWithEvents([&] { return controller->pressesHandled() > presses; }));
        // Relative moves go through XTest, as a real pointer's do (absolute ones warp).
        for (int step = 1; step <= 6; ++step)
            ASSERT_TRUE(tool({ "mousemove_relative", "--", "8", "4" }));
        ASSERT_TRUE(test::waitWithEvents([&] { return sourceSaid("drag-started"); })) << sourceOutput;
        // More movement while the drag runs: the drag events the wheel watches.
        for (int step = 1; step <= 4; ++step)
            ASSERT_TRUE(tool({ "mousemove_relative", "--", "3", "4" }));
        ASSERT_TRUE(test::waitWithEvents([&] { return controller->isDragActive() && controller->items().size() == 2; }))
            << "the drag of two files was not noticed";
    }

    // A tap as a person makes it: the key is down for a few samples, then up.
    // (The test's loop stands still while xdotool runs, so it waits for the sample.)
    void tap(const char* key, std::uint32_t flag)
    {
        ASSERT_TRUE(tool({ "keydown", key }));
        ASSERT_TRUE(test::waitWithEvents([&] { return controller->heldModifiers() == flag; }));
        ASSERT_TRUE(tool({ "keyup", key }));
    }

    // An Xdnd source sends its next position only after the target answered
    // the last one, and only on a new move: while this loop stood still during
    // xdotool it answered late, so small moves carry the drag on.
    bool nudgeUntil(const std::function<bool()>& condition)
    {
        for (int nudge = 0; nudge < 40; ++nudge) {
            if (test::waitWithEvents(condition, 250))
                return true;
            tool({ "mousemove_relative", "--", nudge % 2 ? "-1" : "1", "0" });
        }
        return condition();
    }

    bool sourceSaid(const char* line)
    {
        if (source)
            sourceOutput += QString::fromLocal8Bit(source->readAllStandardOutput()).toStdString();
        return sourceOutput.find(line) != std::string::npos;
    }

    struct ShowWatcher : QObject {
        int shows = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Show)
                ++shows;
            return false;
        }
    };

    test::TemporaryFolder folder;
    std::unique_ptr<KivoPreferences> preferences;
    std::shared_ptr<OperationRegistry> registry;
    std::unique_ptr<JobCenter> jobs;
    std::unique_ptr<WheelController> controller;
    std::vector<WheelDesktopSubmission> submissions;
    std::unique_ptr<QProcess> source;
    std::string sourceOutput;
    ShowWatcher showWatcher;
};

}
using namespace wheelDesktopX11TestLocal;

TEST_F(WheelDesktop, TapDuringAnotherApplicationsDragShowsTheWheelAndTheDropSubmits)
{
    startDrag();
    ASSERT_FALSE(controller->panel().isVisible()) << "no wheel before a tap";
    tap("shift", ModifierFlag::shift);
    ASSERT_TRUE(test::waitWithEvents([&] { return controller->panel().isVisible(); })) << "the tap showed no wheel";
    // The drag of the other process was still running when the wheel appeared.
    EXPECT_TRUE(sourceSaid("drag-started"));
    EXPECT_FALSE(sourceSaid("drag-ended"));

    // Under the pointer, with the convert operations that take both files.
    const QPoint pointer(360, 300);
    EXPECT_EQ(controller->panel().geometry().topLeft(), pointer - QPoint(WheelPanel::side / 2, WheelPanel::side / 2));
    std::vector<std::string> shown;
    for (const OperationDescriptor& descriptor : controller->panel().presentation().operations())
        shown.push_back(descriptor.id);
    EXPECT_EQ(shown, (std::vector<std::string> { "test.png-copy", "test.png-again" }));

    // Onto segment 1 (the right half with two segments), then drop.
    for (int step = 1; step <= 5; ++step)
        ASSERT_TRUE(tool({ "mousemove_relative", "--", "22", "1" }));
    ASSERT_TRUE(nudgeUntil([&] { return controller->panel().presentation().hoveredIndex() == 1; }));
    ASSERT_TRUE(tool({ "mouseup", "1" }));
    ASSERT_TRUE(test::waitWithEvents([&] { return !submissions.empty(); })) << sourceOutput;
    ASSERT_TRUE(test::waitWithEvents([&] { return sourceSaid("drag-ended"); }));
    EXPECT_TRUE(sourceSaid("drag-ended 1")) << "the drop was taken as a copy: " << sourceOutput;
    ASSERT_EQ(submissions.size(), 1u);
    EXPECT_EQ(submissions[0].operationID, "test.png-again");
    ASSERT_EQ(submissions[0].items.size(), 2u);
    EXPECT_EQ(submissions[0].items[0].url.fileName(), "first.png");
    EXPECT_EQ(submissions[0].items[1].url.fileName(), "second.png");

    // The job runs on the files; its outputs are real PNG files where the runner put them.
    ASSERT_TRUE(test::waitWithEvents([&] { return submissions[0].job->result().has_value(); }));
    const JobResult result = submissions[0].job->result()->jobResult;
    EXPECT_TRUE(result.failures.empty());
    ASSERT_EQ(result.outputs.size(), 2u);
    for (const QUrl& output : result.outputs) {
        std::ifstream file(output.toLocalFile().toStdString(), std::ios::binary);
        char magic[8] {};
        file.read(magic, 8);
        EXPECT_EQ(std::string(magic, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << output.toLocalFile().toStdString();
    }
    EXPECT_EQ(jobs->jobs().size(), 1u);
    // The wheel goes 0.3 s after the button went up.
    EXPECT_TRUE(test::waitWithEvents([&] { return !controller->panel().isVisible(); }));
}

TEST_F(WheelDesktop, TapOutsideADragShowsNothing)
{
    ASSERT_TRUE(tool({ "keydown", "shift" }));
    ASSERT_TRUE(tool({ "keyup", "shift" }));
    // A letter after the tap: once it is counted, the tap's events were seen too.
    ASSERT_TRUE(tool({ "key", "a" }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller->isDragActive());
    EXPECT_EQ(showWatcher.shows, 0);
    EXPECT_FALSE(controller->panel().isVisible());
}

TEST_F(WheelDesktop, TwoModifiersTogetherDuringADragShowNothing)
{
    startDrag();
    ASSERT_TRUE(tool({ "keydown", "shift" }));
    ASSERT_TRUE(test::waitWithEvents([&] { return controller->heldModifiers() == ModifierFlag::shift; }));
    ASSERT_TRUE(tool({ "keydown", "ctrl" }));
    ASSERT_TRUE(test::waitWithEvents([&] { return controller->heldModifiers() == (ModifierFlag::shift | ModifierFlag::command); }));
    ASSERT_TRUE(tool({ "keyup", "ctrl", "shift" }));
    ASSERT_TRUE(test::waitWithEvents([&] { return controller->heldModifiers() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(showWatcher.shows, 0);
    EXPECT_TRUE(controller->isDragActive()) << "the session goes on";
    // A lone tap afterwards still works: the chord only disarmed the one before.
    tap("ctrl", ModifierFlag::command);
    ASSERT_TRUE(test::waitWithEvents([&] { return controller->panel().isVisible(); }));
    EXPECT_EQ(controller->panel().presentation().kind(), OperationKind::tool);
}
