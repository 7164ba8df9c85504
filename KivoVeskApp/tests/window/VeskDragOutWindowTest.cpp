// The window fixture uses these Qt classes without including them.
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtWidgets/QAbstractButton>
#include <QtCore/QProcess>
#include <QtTest/QTest>

#include "KivoEngines/PngCodec.h"
#include "KivoVesk/VeskRenderer.h"
#include "KivoVeskApp/Editor/VeskBottomBar.h"
#include "KivoVeskApp/Editor/VeskDragHandleView.h"
#include "KivoVeskApp/EditorModel/VeskOutputSnapshot.h"
#include "KivoVeskApp/tests/EditorWindowFixture.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/PeerRequirement.h"


#include <fstream>

namespace kivo::test {
namespace {

// Runs the event loop (and with it a drag in progress) until `done` or the
// generous deadline; the drag's own nested loop runs inside it.
template <typename Done>
bool pumpUntil(Done done, int milliseconds = 30'000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(EditorWindowTest, DraggingTheHandleIntoAnotherApplicationDeliversTheRenderedPngAndClosesTheEditor)
{
    SKIP_OR_FAIL_WITHOUT_PEER(programIsAvailable(QStringLiteral("xdotool")), "xdotool");
    VeskOutputSnapshot::setOutputTemporaryFolderForTesting(folder.path() / "outputs");
    defaults->setBool(VeskSettingsStore::closeAfterKey(VeskOutputKind::drag), true);
    auto& controller = openFile(QSize(640, 400));
    edit(controller);
    const VeskDocument dragged = controller.model().document();
    controller.window()->move(40, 40);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    settle();

    const auto received = folder.path() / "received.png";
    QProcess target;
    target.start(QCoreApplication::applicationDirPath() + QStringLiteral("/VeskDropTargetHelper"),
        { QString::fromStdString(received.string()), QStringLiteral("1000"), QStringLiteral("200") });
    ASSERT_TRUE(target.waitForStarted()) << helperStartFailure(target);
    QByteArray output;
    ASSERT_TRUE(pumpUntil([&] {
        target.waitForReadyRead(10);
        output += target.readAllStandardOutput();
        return output.contains('\n');
    })) << "the drop target never showed";
    const QList<QByteArray> ready = output.trimmed().split(' ');
    ASSERT_EQ(ready.size(), 3);
    const QPoint drop(ready[1].toInt(), ready[2].toInt());

    VeskDragHandleView* handle = controller.bottomBar().dragHandle();
    const QPoint grab = handle->mapToGlobal(handle->rect().center());
    auto at = [](QPoint p) { return QStringList { QString::number(p.x()), QString::number(p.y()) }; };
    QStringList steps = QStringList { "mousemove" } + at(grab) + QStringList { "sleep", "0.3", "mousedown", "1", "sleep", "0.2", "mousemove" }
        + at(grab + QPoint(12, -6)) + QStringList { "sleep", "0.3", "mousemove" } + at(drop - QPoint(20, 0))
        + QStringList { "sleep", "0.5", "mousemove" } + at(drop) + QStringList { "sleep", "0.5", "mouseup", "1" };
    QProcess pointer;
    pointer.start(QStringLiteral("xdotool"), steps);
    ASSERT_TRUE(pointer.waitForStarted()) << helperStartFailure(pointer);

    ASSERT_TRUE(pumpUntil([&] { return target.state() == QProcess::NotRunning; })) << "no drop arrived";
    output += target.readAllStandardOutput();
    pumpUntil([&] { return pointer.state() == QProcess::NotRunning; });
    // The other process received the drop while our drag ran: it read our file
    // and saw the PNG bytes beside the URL.
    EXPECT_TRUE(output.contains("dropped copied=1 png=1")) << output.toStdString();
    const QImage image = PngCodec::decode(readAll(received));
    const QImage rendered = VeskRenderer::render(dragged, 1);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.convertToFormat(rendered.format()), rendered);
    // Accepted by another application with the close-after-drag preference on.
    settle();
    EXPECT_TRUE(coordinator->controllers().empty());
}

}
}
