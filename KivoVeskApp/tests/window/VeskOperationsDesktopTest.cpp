// The program's operations on the test desktop, driven with xdotool: another
// application's drag of a real PNG meets a lone Shift tap, the wheel offers
// the registry's real conversions, and the drop on "JPG" runs the image engine
// through the host's job center; a Control tap offers the tools, and the drop
// on resize asks for the size in the tool sheet before the engine runs; and a
// capture floated from the editor's share menu lands on the float shelf.

#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>

#include "KivoActions/FloatShelfAccess.h"
#include "KivoActions/Shelf/FloatShelf.h"
#include "KivoCore/KivoPreferences.h"
#include "KivoVesk/VeskRenderer.h"
#include "KivoInteraction/Wheel/ModifierEdgeDetector.h"
#include "KivoInteraction/Wheel/WheelGeometry.h"
#include "KivoInteraction/Wheel/WheelPresentation.h"
#include "KivoVeskApp/Editor/VeskBarButton.h"
#include "KivoVeskApp/Editor/VeskBottomBar.h"
#include "KivoVeskApp/EditorModel/VeskOutputSnapshot.h"
#include "KivoDesign/KivoTextField.h"
#include "KivoInteraction/ToolSheet/ToolPanel.h"
#include "KivoInteraction/ToolSheet/ToolSheetController.h"
#include "KivoInteraction/ToolSheet/ToolSheetView.h"
#include "KivoVeskApp/Operations/VeskOperationHost.h"
#include "KivoVeskApp/tests/EditorWindowFixture.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/X11WindowPlacement.h"

#include <cmath>
#include <fstream>

namespace kivo::test {
namespace veskOperationsDesktopTestLocal {

// Runs one xdotool command to its end. Success means only that the tool ran, not that this program
// has handled the input, so callers wait for the effect separately.
bool operationsDesktopTool(const QStringList& arguments)
{
    return runHelperProcess(QStringLiteral("xdotool"), arguments, QProcessEnvironment::systemEnvironment(), 20000).succeeded;
}

// Reads the first `count` bytes of a file. When the file is missing or shorter, the rest stay
// zero, so a comparison fails as a plain mismatch.
std::string operationsDesktopMagic(const QString& file, std::size_t count)
{
    std::ifstream in(QFile::encodeName(file).toStdString(), std::ios::binary);
    std::string bytes(count, '\0');
    in.read(bytes.data(), std::streamsize(count));
    return bytes;
}

// Runs an operation host on in-memory settings and feeds its wheel real pointer and key input. The
// helpers go in the order dragThePng, tap, dropOn: the first presses the mouse button and the last
// lets it go. They stop with ASSERT, which leaves only the helper itself, so tests wrap the calls
// in ASSERT_NO_FATAL_FAILURE.
class OperationsWheelDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_OR_FAIL_WITHOUT_PEER(programIsAvailable(QStringLiteral("xdotool")), "xdotool");
        SKIP_OR_FAIL_WITHOUT_PEER(programIsAvailable(QStringLiteral("convert")), "ImageMagick (convert)");
        // The 40x30 size matters to the resize test, whose expected 20x15 keeps this ratio.
        const HelperRun made = runHelperProcess(QStringLiteral("convert"),
            { "-size", "40x30", "gradient:#3366cc-#ffcc00", QString::fromStdString(png().string()) });
        ASSERT_TRUE(made.succeeded) << made.error;
        defaults = Defaults::inMemory();
        preferences = std::make_unique<KivoPreferences>(defaults);
        shelf = std::make_unique<FloatShelf>(Clock::system(), *defaults);
        // The host gets plain pointers to the preferences and the shelf, so both must be made
        // before it and outlive it.
        VeskOperationHost::Options options;
        options.preferences = preferences.get();
        options.shelf = shelf.get();
        options.fallbackFolder = QUrl::fromLocalFile(QString::fromStdString(folder.path().string()));
        host = std::make_unique<VeskOperationHost>(std::move(options));
        host->start();
        ASSERT_NE(host->wheel(), nullptr) << "the display lacks XInput 2.2 or XFixes";
    }

    void TearDown() override
    {
        // Also runs when SetUp skipped or a test stopped early, so the drag source may never have
        // been created.
        if (source) {
            source->kill();
            source->waitForFinished(5000);
        }
        // A test that failed in mid-drag leaves the button or a key held down on the display,
        // where it would disturb the next test. Releasing one that is already up changes nothing.
        operationsDesktopTool({ "mouseup", "1" });
        operationsDesktopTool({ "keyup", "shift" });
        operationsDesktopTool({ "keyup", "ctrl" });
        // The host goes before the shelf because it holds a plain pointer to it.
        host.reset();
        shelf.reset();
    }

    // The name has a space in it, so the path must come through the drag intact as a file URL.
    std::filesystem::path png() const { return folder.path() / "Drag me.png"; }

    // Output may arrive in pieces, so it is gathered and searched as a whole. Something said once
    // stays found, and the function can be polled as a wait condition.
    bool sourceSaid(const char* line)
    {
        if (source)
            sourceOutput += QString::fromLocal8Bit(source->readAllStandardOutput()).toStdString();
        return sourceOutput.find(line) != std::string::npos;
    }

    // An Xdnd source sends its next position only after the target answered
    // the last one, and only on a new move: small moves carry the drag on.
    bool nudgeUntil(const std::function<bool()>& condition)
    {
        // Steps of +1 and -1 take turns, so the pointer never strays more than a pixel from its
        // place. The "--" keeps xdotool from reading "-1" as an option.
        for (int nudge = 0; nudge < 40; ++nudge) {
            if (waitWithEvents(condition, 250))
                return true;
            operationsDesktopTool({ "mousemove_relative", "--", nudge % 2 ? "-1" : "1", "0" });
        }
        // Looks once more, since the last move was made after the last wait.
        return condition();
    }

    // Another application starts a drag of the PNG, which the wheel notices.
    void dragThePng()
    {
        WheelController& wheel = *host->wheel();
        source = std::make_unique<QProcess>();
        source->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        source->start(QStringLiteral(KIVO_WHEEL_DRAG_SOURCE), { "200", "200", QString::fromStdString(png().string()) });
        // The source must have its window up before the press, or the button would go down on
        // whatever lies at that place.
        ASSERT_TRUE(waitWithEvents([&] { return sourceSaid("ready"); })) << helperStartFailure(*source);
        ASSERT_TRUE(operationsDesktopTool({ "mousemove", "--sync", "300", "260" }));
        // Counted before the press so that the wait can tell this press from earlier ones. The
        // moves start only after the wheel has handled it.
        const std::uint64_t presses = wheel.pressesHandled();
        ASSERT_TRUE(operationsDesktopTool({ "mousedown", "1" }));
        ASSERT_TRUE(waitWithEvents([&] { return wheel.pressesHandled() > presses; }));
        // Relative moves go through XTest, as a real pointer's do.
        for (int step = 1; step <= 6; ++step)
            ASSERT_TRUE(operationsDesktopTool({ "mousemove_relative", "--", "8", "4" }));
        // The six moves add up to 48 pixels across and 24 down, far enough for the source to take
        // the press as a drag and not as a click.
        ASSERT_TRUE(waitWithEvents([&] { return sourceSaid("drag-started"); })) << sourceOutput;
        // The drag has begun only now, so further motion is needed for the wheel to notice it and
        // read the one dragged file.
        for (int step = 1; step <= 4; ++step)
            ASSERT_TRUE(operationsDesktopTool({ "mousemove_relative", "--", "3", "4" }));
        ASSERT_TRUE(waitWithEvents([&] { return wheel.isDragActive() && wheel.items().size() == 1; })) << "the drag was not noticed";
    }

    // A lone tap of one modifier key during the drag shows the wheel.
    void tap(const char* key, std::uint32_t flag)
    {
        WheelController& wheel = *host->wheel();
        ASSERT_TRUE(operationsDesktopTool({ "keydown", key }));
        // The key is released only once the wheel has seen it held, as a quick press and release
        // could otherwise pass unnoticed. Equality also demands that no other modifier is down.
        ASSERT_TRUE(waitWithEvents([&] { return wheel.heldModifiers() == flag; }));
        ASSERT_TRUE(operationsDesktopTool({ "keyup", key }));
        ASSERT_TRUE(waitWithEvents([&] { return wheel.panel().isVisible(); })) << "the tap showed no wheel";
    }

    // An operation's place in the presented list is also its segment number. The result is empty
    // when the operation is not among those shown.
    std::optional<int> segmentOf(const std::string& id) const
    {
        const std::vector<OperationDescriptor>& shown = host->wheel()->panel().presentation().operations();
        for (std::size_t index = 0; index < shown.size(); ++index)
            if (shown[index].id == id)
                return int(index);
        return std::nullopt;
    }

    // Onto the segment (angles clockwise from straight up), then the drop.
    void dropOn(int segment)
    {
        WheelController& wheel = *host->wheel();
        // Built from the number of operations shown now, because that number decides the angle of
        // each segment.
        const WheelGeometry geometry = WheelGeometry::standard(int(wheel.panel().presentation().operations().size()));
        // Screen y grows downwards, hence the minus before the cosine: 0 degrees gives (0, -r),
        // straight up, and 90 degrees gives (r, 0), to the right. The offset counts from where the
        // pointer stands, taken as the wheel's centre.
        const double radians = geometry.angle(segment) * M_PI / 180;
        const QPoint offset(int(std::lround(geometry.labelRadius() * std::sin(radians))),
            int(std::lround(-geometry.labelRadius() * std::cos(radians))));
        for (int step = 1; step <= 5; ++step) {
            // Each part is the difference of two rounded positions, so rounding errors do not add
            // up. An offset of 13 moves by 3, 2, 3, 2 and 3, which is 13 again.
            const QPoint part = offset * step / 5 - offset * (step - 1) / 5;
            ASSERT_TRUE(operationsDesktopTool({ "mousemove_relative", "--", QString::number(part.x()), QString::number(part.y()) }));
        }
        // The button is let go only after the wheel reports this segment as hovered; otherwise the
        // drop could land on a neighbour or on nothing.
        ASSERT_TRUE(nudgeUntil([&] { return wheel.panel().presentation().hoveredIndex() == segment; }))
            << "hovered " << wheel.panel().presentation().hoveredIndex().value_or(-1);
        ASSERT_TRUE(operationsDesktopTool({ "mouseup", "1" }));
    }

    TemporaryFolder folder;
    std::shared_ptr<Defaults> defaults;
    std::unique_ptr<KivoPreferences> preferences;
    std::unique_ptr<FloatShelf> shelf;
    std::unique_ptr<VeskOperationHost> host;
    std::unique_ptr<QProcess> source;
    // What the drag source has printed so far; also shown in failure messages.
    std::string sourceOutput;
};

}
using namespace veskOperationsDesktopTestLocal;

TEST_F(OperationsWheelDesktop, ADropOnJpgConvertsTheDraggedPngWithTheImageEngine)
{
    ASSERT_NO_FATAL_FAILURE(dragThePng());
    // A lone tap of Shift, the convert key.
    ASSERT_NO_FATAL_FAILURE(tap("shift", ModifierFlag::shift));

    // The registry's own conversions for a PNG, never PNG itself.
    WheelController& wheel = *host->wheel();
    const std::vector<OperationDescriptor>& shown = wheel.panel().presentation().operations();
    for (const OperationDescriptor& operation : shown)
        EXPECT_NE(operation.id, "image.convert.png");
    const std::optional<int> jpg = segmentOf("image.convert.jpg");
    // Taken before the check for the JPG segment, so a run that fails there still leaves a picture
    // of the wheel.
    if (const char* dir = std::getenv("KIVO_SCREENSHOT_DIR"))
        wheel.panel().grab().save(QString::fromLocal8Bit(dir) + "/wheel-png-convert.png");
    ASSERT_TRUE(jpg.has_value()) << "no JPG conversion on the wheel's first page";
    EXPECT_EQ(shown[std::size_t(*jpg)].title, "JPG");

    ASSERT_NO_FATAL_FAILURE(dropOn(*jpg));
    ASSERT_TRUE(waitWithEvents([&] { return host->jobs().jobs().size() == 1; })) << sourceOutput;
    const auto record = host->jobs().jobs().front();
    EXPECT_EQ(record->operationID(), "image.convert.jpg");
    // The job shows up in the list before its work is done, so its result is awaited separately
    // and with a longer limit.
    ASSERT_TRUE(waitWithEvents([&] { return record->result().has_value(); }, 60000));
    const JobResult result = *record->result();
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(result.failures.empty()) << result.failures.front().message;
    ASSERT_EQ(result.outputs.size(), 1u);
    const QString output = result.outputs.front().toLocalFile();
    EXPECT_EQ(QFileInfo(output).absolutePath(), QString::fromStdString(folder.path().string())) << "beside the dragged file";
    // Looks at the file's first bytes, because a suffix alone would not prove that a conversion
    // took place.
    EXPECT_EQ(operationsDesktopMagic(output, 3), std::string("\xFF\xD8\xFF", 3)) << output.toStdString();
}

TEST_F(OperationsWheelDesktop, ADropOnResizeAsksForTheSizeInTheToolSheetFirst)
{
    SKIP_OR_FAIL_WITHOUT_PEER(programIsAvailable(QStringLiteral("identify")), "ImageMagick (identify)");
    ASSERT_NO_FATAL_FAILURE(dragThePng());
    // A lone tap of Control, the tools key.
    ASSERT_NO_FATAL_FAILURE(tap("ctrl", ModifierFlag::command));
    const std::optional<int> resize = segmentOf("image.resize");
    ASSERT_TRUE(resize.has_value()) << "no resize among the wheel's tools";
    ASSERT_NO_FATAL_FAILURE(dropOn(*resize));

    ASSERT_TRUE(waitWithEvents([&] { return host->toolSheet().isPresenting() && host->toolSheet().panel().isVisible(); }))
        << "the drop showed no tool sheet";
    EXPECT_TRUE(host->jobs().jobs().empty()) << "nothing runs before the sheet is applied";
    auto* width = host->toolSheet().view()->findChild<KivoTextField*>(QStringLiteral("resizeWidth"));
    ASSERT_NE(width, nullptr);
    // Only the width is entered. The height must follow from the picture's ratio: 30 x 20 / 40 is
    // 15, as the final check expects.
    width->lineEdit()->setText(QStringLiteral("20"));
    // The user clicks the sheet's apply button on screen.
    QWidget* apply = host->toolSheet().view()->primaryButton();
    // A click on a button that is hidden or still disabled would do nothing, and the test would
    // then wait for a job that never comes.
    ASSERT_TRUE(waitWithEvents([&] { return apply->isVisible() && apply->isEnabled(); }));
    const QPoint button = apply->mapToGlobal(apply->rect().center());
    ASSERT_TRUE(operationsDesktopTool({ "mousemove", "--sync", QString::number(button.x()), QString::number(button.y()) }));
    ASSERT_TRUE(operationsDesktopTool({ "click", "1" }));
    ASSERT_TRUE(waitWithEvents([&] { return host->jobs().jobs().size() == 1; })) << "the apply button ran nothing";
    const auto record = host->jobs().jobs().front();
    EXPECT_EQ(record->operationID(), "image.resize");
    ASSERT_TRUE(waitWithEvents([&] { return record->result().has_value(); }, 60000));
    ASSERT_TRUE(record->result()->failures.empty()) << record->result()->failures.front().message;
    ASSERT_EQ(record->result()->outputs.size(), 1u);
    // A separate program reads format and size from the written file, so the check does not rest
    // on what the job reports about itself.
    const HelperRun read = runHelperProcess(QStringLiteral("identify"),
        { "-format", "%m %wx%h", record->result()->outputs.front().toLocalFile() });
    ASSERT_TRUE(read.succeeded) << read.error;
    EXPECT_EQ(read.output, "PNG 20x15") << "40x30 resized to the sheet's width";
}

TEST_F(EditorWindowTest, ACaptureFloatedFromTheShareMenuLandsOnTheShelf)
{
    SKIP_OR_FAIL_WITHOUT_PEER(programIsAvailable(QStringLiteral("xdotool")), "xdotool");
    // Sends the snapshot files into this test's own folder.
    VeskOutputSnapshot::setOutputTemporaryFolderForTesting(folder.path() / "outputs");
    FloatShelf shelf(clock, *defaults);
    // The lambda refers to the local shelf. `unregister` is declared after the shelf and so
    // destroyed before it, which takes the registration back while the shelf still exists, even
    // when an ASSERT ends the test early.
    FloatShelfAccess::registerShared([&]() -> FloatShelfAccess& { return shelf; });
    struct Unregister {
        ~Unregister() { FloatShelfAccess::registerShared({}); }
    } unregister;

    auto& controller = openFile(QSize(700, 460));
    edit(controller);
    // A copy of the edited document, kept as the expected picture for the comparison with the
    // floated file.
    const VeskDocument floated = controller.model().document();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    // The pointer is aimed from the position Qt reports, so the window must have come to rest
    // before the button's place is worked out.
    ASSERT_TRUE(moveAndWaitUntilPlaced(*controller.window(), QPoint(40, 40))) << "the window manager never put the window where it was moved";
    settle();
    QWidget* share = controller.bottomBar().shareButton();
    ASSERT_TRUE(aimPointerAt(*share)) << "the pointer never came over the share button";
    const QPoint button = share->mapToGlobal(share->rect().center());
    // The menu runs its own loop once open: this timer, running inside it,
    // clicks its Float item with xdotool as a person would (and closes a menu
    // without one, so that the test fails rather than waits).
    QProcess pointer;
    bool clicked = false;
    std::string menuItems;
    QTimer inside;
    QObject::connect(&inside, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // The timer keeps firing: ticks before the menu is up do nothing, and neither do those
        // after the first handling.
        if (clicked || !menu || !menu->isVisible())
            return;
        clicked = true;
        for (QAction* action : menu->actions()) {
            menuItems += action->text().toStdString() + "|";
            if (action->text() == QStringLiteral("Float")) {
                const QPoint item = menu->mapToGlobal(menu->actionGeometry(action).center());
                // Started without waiting for it: this code runs inside the menu's loop, and
                // blocking here would keep the menu from receiving the click.
                pointer.start(QStringLiteral("xdotool"), { "mousemove", "--sync", QString::number(item.x()), QString::number(item.y()), "click", "1" });
                return;
            }
        }
        menu->close();
    });
    inside.start(50);
    // Clicks where aimPointerAt left the pointer; `button` serves only the failure message.
    ASSERT_TRUE(operationsDesktopTool({ "click", "1" }));
    // Clicking the same place again never opened the menu where the first
    // click had not: the failure says where Qt and the X server have the
    // window and the button, since the click is aimed from Qt's layout.
    ASSERT_TRUE(waitWithEvents([&] { return clicked; }))
        << "the click on the share button opened no menu; the pointer was sent to " << button.x() << "," << button.y()
        << "; now Qt lays the button out at " << share->mapToGlobal(share->rect().center()).x() << ","
        << share->mapToGlobal(share->rect().center()).y() << " in a window of " << controller.window()->width() << "x"
        << controller.window()->height() << " at " << controller.window()->mapToGlobal(QPoint(0, 0)).x() << ","
        << controller.window()->mapToGlobal(QPoint(0, 0)).y() << "; the X server has the window at " << x11ServerGeometry(*controller.window()).x()
        << "," << x11ServerGeometry(*controller.window()).y() << ", " << x11ServerGeometry(*controller.window()).width() << "x"
        << x11ServerGeometry(*controller.window()).height();
    ASSERT_TRUE(waitWithEvents([&] { return !shelf.items().empty(); }, 30000)) << "nothing landed on the shelf; the menu held " << menuItems;
    // The result is ignored on purpose. This only gives xdotool time to finish, since destroying a
    // QProcess that still runs kills it.
    waitWithEvents([&] { return pointer.state() == QProcess::NotRunning; });
    inside.stop();

    ASSERT_EQ(shelf.items().size(), 1u);
    const QString file = shelf.items().front().url.toLocalFile();
    EXPECT_EQ(operationsDesktopMagic(file, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << file.toStdString();
    // Both pictures are brought to the same format first, so the comparison is about pixels and
    // not about how each one is stored.
    EXPECT_EQ(QImage(file).convertToFormat(QImage::Format_ARGB32), VeskRenderer::render(floated, 1).convertToFormat(QImage::Format_ARGB32))
        << "the shelf holds the capture as the editor shows it";
    ASSERT_NE(shelf.panel(), nullptr);
    EXPECT_TRUE(shelf.panel()->isVisible()) << "the shelf shows itself";
    // The editor may close: the floated file stays for the shelf.
    controller.window()->close();
    settle();
    EXPECT_TRUE(QFileInfo::exists(file));
}

}
