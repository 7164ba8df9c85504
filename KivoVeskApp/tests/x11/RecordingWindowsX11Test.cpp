// The windows offered for a window recording, read from the real X server of
// scripts/test-session: two other applications (the test binary started as
// helpers with their own WM_CLASS) and one window of our own, which must not
// be offered.

#include "X11ClipboardFixture.h"

#include "KivoVesk/Capture/X11CaptureService.h"
#include "KivoVeskApp/Recording/VeskRecordingWindowProvider.h"
#include "Platform/SerialExecutor.h"

#include <QtCore/QProcess>
#include <QtGui/QWindow>
#include <QtWidgets/QWidget>

using namespace kivo;

namespace {

// Starts this test binary again as a separate application. The instance half of its WM_CLASS
// travels in the RESOURCE_NAME variable, the class half as an argument. Returns without waiting
// for the windows, so pass the process to recordingApplicationReady before relying on them.
std::unique_ptr<QProcess> startRecordingApplication(const QString& instance, const QString& className, int x, int y,
    const QStringList& titles)
{
    auto process = std::make_unique<QProcess>();
    // Only the helper's error output is forwarded; its standard output stays readable here for the
    // "ready" line.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The environment set below replaces the inherited one entirely, so it starts as a copy that
    // keeps DISPLAY and the rest.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("RESOURCE_NAME", instance);
    process->setProcessEnvironment(environment);
    process->start(QCoreApplication::applicationFilePath(),
        QStringList { "--recording-app", className, QString::number(x), QString::number(y) } + titles);
    return process;
}

// Asks canReadLine first because a line already buffered would not wake waitForReadyRead, which
// waits for new data.
bool recordingApplicationReady(QProcess& process)
{
    return test::waitFor([&] { return process.canReadLine() || process.waitForReadyRead(50); })
        && process.readLine().trimmed() == "ready";
}

// The answer points into `groups` and holds only while that vector is neither changed nor
// replaced; null when no group has the name.
const VeskRecordingWindowProvider::ApplicationGroup* recordingGroupNamed(
    const std::vector<VeskRecordingWindowProvider::ApplicationGroup>& groups, const std::string& name)
{
    for (const auto& group : groups)
        if (group.applicationName == name)
            return &group;
    return nullptr;
}

}

TEST(RecordingWindowsX11, TwoApplicationsAreOfferedInGroupsFrontMostFirstAndOursIsNot)
{
    SKIP_OR_FAIL_WITHOUT_PEER(qGuiApp && QGuiApplication::platformName() == "xcb", "an X display (DISPLAY unset)");
    SKIP_OR_FAIL_WITHOUT_PEER(test::programIsAvailable("xdotool"), "xdotool");
    // The class names are picked for the order check at the end: compared as text "Notes 10" would
    // precede "Notes 9", by value 9 precedes 10. Both helpers start before either is awaited, so
    // they come up side by side.
    auto notes = startRecordingApplication("kivo-test-notes", "Notes 10", 100, 100, { "Notes first", "Notes second" });
    auto draw = startRecordingApplication("kivo-test-draw", "Notes 9", 100, 400, { "Drawing" });
    ASSERT_TRUE(recordingApplicationReady(*notes));
    ASSERT_TRUE(recordingApplicationReady(*draw));
    QWidget own;
    own.setWindowTitle("Our own window");
    own.resize(200, 120);
    own.show();
    // Our window must really be on the screen before the list is read, or its absence there would
    // prove nothing.
    ASSERT_TRUE(test::waitFor([&] { return own.isVisible() && own.windowHandle() && own.windowHandle()->isExposed(); }));

    // Bring "Notes first" to the front: it must come first in its group.
    ASSERT_EQ(QProcess::execute("xdotool", { "search", "--sync", "--name", "^Notes first$", "windowactivate", "--sync" }), 0);

    VeskRecordingWindowProvider provider;
    provider.ownBundleIdentifier = "dev.kivo.KivoVesk";
    provider.candidates = VeskRecordingWindowProvider::liveCandidates(
        std::make_shared<X11CaptureService>(), std::make_shared<SerialExecutor>("recording-windows-test"));
    std::optional<std::vector<VeskRecordingWindowProvider::ApplicationGroup>> groups;
    std::exception_ptr error;
    // Each round first judges the previous round's answer, then asks again and returns false, so a
    // complete list is accepted one round later. No request follows the accepted one.
    ASSERT_TRUE(test::waitFor([&] {
        if (groups && recordingGroupNamed(*groups, "Notes 10") && recordingGroupNamed(*groups, "Notes 9"))
            return true;
        bool answered = false;
        provider.loadGroups([&](auto list, std::exception_ptr failure) {
            groups = std::move(list);
            error = failure;
            answered = true;
        });
        test::waitFor([&] { return answered; });
        return false;
    }));
    ASSERT_FALSE(error);

    // Both pointers lead into the same vector, so comparing them below compares the groups'
    // positions.
    const auto* notesGroup = recordingGroupNamed(*groups, "Notes 10");
    const auto* drawGroup = recordingGroupNamed(*groups, "Notes 9");
    ASSERT_TRUE(notesGroup && drawGroup);
    // The instance name given through RESOURCE_NAME comes back as the bundle identifier, the class
    // as the application name.
    EXPECT_EQ(notesGroup->bundleIdentifier, "kivo-test-notes");
    EXPECT_EQ(notesGroup->processID, static_cast<std::int32_t>(notes->processId()));
    ASSERT_EQ(notesGroup->windows.size(), 2u);
    EXPECT_EQ(notesGroup->windows[0].title, "Notes first");
    EXPECT_EQ(notesGroup->windows[1].title, "Notes second");
    // The window as the screen shows it: with the window manager's frame.
    EXPECT_GE(notesGroup->windows[0].frame.width(), 240);
    EXPECT_GE(notesGroup->windows[0].frame.height(), 160);
    ASSERT_EQ(drawGroup->windows.size(), 1u);
    EXPECT_EQ(drawGroup->windows[0].title, "Drawing");
    // "Notes 9" before "Notes 10": numbers by value.
    EXPECT_LT(drawGroup, notesGroup);
    for (const CapturableWindow& window : VeskRecordingWindowProvider::windows(*groups))
        EXPECT_NE(window.title, "Our own window");

    // Both are killed before either is waited for, so they end together.
    notes->kill();
    draw->kill();
    notes->waitForFinished(5000);
    draw->waitForFinished(5000);
}
