// The window fixture uses these Qt classes without including them.
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtWidgets/QAbstractButton>
#include <QtCore/QProcess>
#include <QtGui/QIcon>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QMenu>

#include "KivoEngines/Image/PngCodec.h"
#include "KivoVesk/VeskRenderer.h"
#include "KivoVeskApp/Editor/VeskBottomBar.h"
#include "KivoVeskApp/Editor/VeskBarButton.h"
#include "KivoVeskApp/Editor/VeskDragHandleView.h"
#include "KivoVeskApp/Editor/VeskMenuItem.h"
#include "KivoVeskApp/Editor/VeskShareSession.h"
#include "KivoVeskApp/EditorModel/VeskOutputSnapshot.h"
#include "KivoVeskApp/tests/EditorWindowFixture.h"
#include "PlissaCore/PlissaChrome.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/X11WindowPlacement.h"


#include <fstream>

namespace kivo::test {
namespace {

// Runs the event loop (and with it a drag in progress) until `done` or the
// generous deadline; the drag's own nested loop runs inside it.
template <typename Done>
bool pumpUntil(Done done, int milliseconds = 30'000)
{
    // The condition is asked once more on return, so one that turns true in the last pass still
    // counts. A condition must therefore stay true once met: it is called again right after the
    // call that ended the loop.
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The short sleep keeps an idle loop from spinning and leaves processor time to the helper
        // processes being waited for.
        QThread::msleep(5);
    }
    return done();
}

// Binary mode keeps the PNG bytes unchanged. A file that cannot be opened gives an empty string,
// not an error.
std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(EditorWindowTest, DraggingTheHandleIntoAnotherApplicationDeliversTheRenderedPngAndClosesTheEditor)
{
    SKIP_OR_FAIL_WITHOUT_PEER(programIsAvailable(QStringLiteral("xdotool")), "xdotool");
    VeskOutputSnapshot::setOutputTemporaryFolderForTesting(folder.path() / "outputs");
    // Set before the drag starts; the last expectation of this test depends on it.
    defaults->setBool(VeskSettingsStore::closeAfterKey(VeskOutputKind::drag), true);
    auto& controller = openFile(QSize(640, 400));
    edit(controller);
    // A copy, taken while the editor still exists: the drop is expected to close it, so nothing
    // after the drop may go through controller. The expected picture is rendered from this copy.
    const VeskDocument dragged = controller.model().document();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    // xdotool moves the real pointer, so the positions mapToGlobal gives below are only right once
    // the X server has the window where Qt believes it is.
    ASSERT_TRUE(moveAndWaitUntilPlaced(*controller.window(), QPoint(40, 40))) << "the window manager never put the window where it was moved";
    settle();

    const auto received = folder.path() / "received.png";
    QProcess target;
    target.start(QCoreApplication::applicationDirPath() + QStringLiteral("/VeskDropTargetHelper"),
        { QString::fromStdString(received.string()), QStringLiteral("1000"), QStringLiteral("200") });
    ASSERT_TRUE(target.waitForStarted()) << helperStartFailure(target);
    QByteArray output;
    // Output can arrive in pieces, so it is gathered until a newline shows that the first line is
    // whole. Later output is appended to the same buffer.
    ASSERT_TRUE(pumpUntil([&] {
        target.waitForReadyRead(10);
        output += target.readAllStandardOutput();
        return output.contains('\n');
    })) << "the drop target never showed";
    const QList<QByteArray> ready = output.trimmed().split(' ');
    // Checked before indexing. The second and third fields are the screen point to drop on: a line
    // ending in "1100 300" gives (1100, 300).
    ASSERT_EQ(ready.size(), 3);
    const QPoint drop(ready[1].toInt(), ready[2].toInt());

    VeskDragHandleView* handle = controller.bottomBar().dragHandle();
    const QPoint grab = handle->mapToGlobal(handle->rect().center());
    auto at = [](QPoint p) { return QStringList { QString::number(p.x()), QString::number(p.y()) }; };
    // One xdotool run plays the whole gesture. With the handle's centre at (300, 420), the button
    // goes down there, the pointer moves to (312, 414) with it held, then to 20 pixels left of the
    // drop point, then onto it, so a fresh motion comes shortly before the release. The sleeps
    // give both applications time to answer each step.
    QStringList steps = QStringList { "mousemove" } + at(grab) + QStringList { "sleep", "0.3", "mousedown", "1", "sleep", "0.2", "mousemove" }
        + at(grab + QPoint(12, -6)) + QStringList { "sleep", "0.3", "mousemove" } + at(drop - QPoint(20, 0))
        + QStringList { "sleep", "0.5", "mousemove" } + at(drop) + QStringList { "sleep", "0.5", "mouseup", "1" };
    // The gesture runs in its own process while this one keeps handling events; waiting here for
    // it to end would stall the drag it is meant to drive.
    QProcess pointer;
    pointer.start(QStringLiteral("xdotool"), steps);
    ASSERT_TRUE(pointer.waitForStarted()) << helperStartFailure(pointer);

    // The helper's exit is the sign that the drop is over. Pumping, not blocking, matters because
    // the drag source has to answer the target from this event loop.
    ASSERT_TRUE(pumpUntil([&] { return target.state() == QProcess::NotRunning; })) << "no drop arrived";
    // Collects what the helper wrote after its first line. That line is still in the buffer, which
    // is why the check below searches the output and does not compare it whole.
    output += target.readAllStandardOutput();
    // Only lets xdotool finish, since destroying a running QProcess kills it; the result is not
    // needed.
    pumpUntil([&] { return pointer.state() == QProcess::NotRunning; });
    // The other process received the drop while our drag ran: it read our file
    // and saw the PNG bytes beside the URL.
    EXPECT_TRUE(output.contains("dropped copied=1 png=1")) << output.toStdString();
    const QImage image = PngCodec::decode(readAll(received));
    const QImage rendered = VeskRenderer::render(dragged, 1);
    ASSERT_FALSE(image.isNull());
    // QImage equality also compares the pixel format, so the decoded file is converted first and
    // only size and pixels can differ.
    EXPECT_EQ(image.convertToFormat(rendered.format()), rendered);
    // Accepted by another application with the close-after-drag preference on.
    settle();
    EXPECT_TRUE(coordinator->controllers().empty());
}

}
}

namespace kivo::test {
namespace {

// The share menu as users see it: the targets this desktop offers for PNG
// (whatever applications are installed), open under the editor's Share button.
TEST_F(EditorWindowTest, TheShareMenuOpensUnderTheShareButtonWithTheDesktopsTargets)
{
    VeskOutputSnapshot::setOutputTemporaryFolderForTesting(folder.path() / "outputs");
    // Fills in a theme only where the session names none; a theme already set is kept.
    if (QIcon::themeName().isEmpty())
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    auto& controller = openFile(QSize(900, 560));
    edit(controller);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    ASSERT_TRUE(moveAndWaitUntilPlaced(*controller.window(), QPoint(40, 40))) << "the window manager never put the window where it was moved";
    settle();
    VeskBottomBar& bar = controller.bottomBar();
    // The idle bar as the window shows it, its upload control in its place.
    const QImage idle = bar.grab().toImage();
    // The pictures are saved only when the variable is set, and no check depends on them.
    if (const char* dir = std::getenv("KIVO_SCREENSHOT_DIR"))
        idle.save(QString::fromLocal8Bit(dir) + "/bottom-bar-idle.png");
    // Two rows below the bar's top edge, over the middle of the handle, only bare surface may
    // show; a control drawn too high would colour this pixel.
    EXPECT_EQ(idle.pixelColor(bar.dragHandle()->geometry().center().x(), 2).rgb(), PlissaChrome::surface().color().rgb());
    // The menu is built for this shared file, so sharing has to come first.
    const auto file = bar.shareSession().share(controller.model());
    auto menu = bar.buildShareMenu(file);
    ASSERT_FALSE(menu->actions().isEmpty());
    EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("Email..."));
    QWidget* share = bar.shareButton();
    // In screen coordinates, like the geometry of the menu it is compared with.
    const QRect control(share->mapToGlobal(QPoint(0, 0)), share->size());
    // The menu has not been shown yet, so its height comes from the size hint. popup returns at
    // once, where exec would hold the test until the menu closed.
    menu->popup(veskMenuOrigin(control, share->screen()->availableGeometry(), menu->sizeHint().height()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
    settle();
    // The grab below reads the real screen, so the menu needs some time to be drawn there, not
    // just an empty event queue.
    QThread::msleep(200);
    settle();
    // Under the button, its left edges lined up.
    EXPECT_LE(std::abs(menu->geometry().left() - control.left()), 2);
    // QRect::bottom() is the last row inside the button, hence the 1; the 4 is the gap. A button
    // at top 500 and 28 high has bottom 527, so the menu belongs at 532, and 530 to 534 pass.
    EXPECT_LE(std::abs(menu->geometry().top() - (control.bottom() + 1 + 4)), 2);
    const QRect window = controller.window()->frameGeometry();
    // A strip 300 rows high at the foot of the window, widened to take in the whole menu, which
    // may reach past the window's edge.
    const QRect area = QRect(window.left(), window.bottom() - 300, window.width(), 300).united(menu->geometry());
    const QImage shot = controller.window()->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    if (const char* dir = std::getenv("KIVO_SCREENSHOT_DIR"))
        shot.save(QString::fromLocal8Bit(dir) + "/share-menu.png");
    // The menu is on screen over the window: its first row is not the canvas.
    const QPoint menuInShot = menu->geometry().topLeft() - area.topLeft();
    // The shot starts at the area's corner, so screen positions are shifted by it: with the area
    // at (40, 400), a menu at (500, 532) is sampled at (464, 136).
    const QColor menuColour = shot.pixelColor(menuInShot + QPoint(4, 4));
    const QColor canvasColour = shot.pixelColor(QPoint(area.width() / 2, 20));
    EXPECT_NE(menuColour.rgb(), canvasColour.rgb());
    menu->close();
}

}
}
