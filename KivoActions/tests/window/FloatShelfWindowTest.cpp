/*
 * Shows the shelf's panel on a real desktop and checks it from outside: two tests drag files
 * between it and a second process, one asks the X server for its window properties, and one reads
 * pixels of its picture. The tests fill a ShelfOnScreen and call showAndSettle before they work
 * out screen positions or grab pictures. For a drag, ShelfPeer starts the other application and
 * learns its centre, while xdotool moves the pointer in a process of its own. Meanwhile
 * shelfPumpUntil keeps this process's event loop turning, without which the shelf could neither
 * start nor take a drag.
 */
#include "../FloatShelfHarness.h"

#include "KivoCore/Jobs/LocalEffectChannel.h"
#include "PlissaCore/PlissaChrome.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/PeerRequirement.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <QtGui/QScreen>
#include <QtTest/QTest>

namespace kivo::test {
namespace {

// Keeps events flowing until `done` holds or the time is up. The condition is asked once more at
// the end, so one that came true in the last round still counts; it must therefore bear being
// called repeatedly. A condition that is always false makes this a fixed wait.
template<typename Done>
bool shelfPumpUntil(Done done, int milliseconds = 30'000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        MainThread::drainForTesting();
        QThread::msleep(5);
    }
    return done();
}

// The other application: its window's centre once it is on screen.
struct ShelfPeer {
    QProcess process;
    // Everything the peer has printed so far. It is never trimmed, so a word that arrived before
    // anyone waited for it is still found.
    QByteArray output;
    QPoint centre;

    bool start(const QStringList& arguments)
    {
        process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/ShelfDragPeer"), arguments);
        if (!process.waitForStarted())
            return false;
        if (!readUntil("ready"))
            return false;
        // A line "ready 160 360" gives the centre (160, 360); a number that is absent reads as 0.
        QList<QByteArray> words = output.mid(output.indexOf("ready")).split('\n').front().split(' ');
        centre = QPoint(words.value(1).toInt(), words.value(2).toInt());
        return true;
    }
    bool readUntil(const QByteArray& word)
    {
        return shelfPumpUntil([&] {
            process.waitForReadyRead(10);
            output += process.readAllStandardOutput();
            // The blank or line end after the word keeps a longer word that merely starts the same
            // from matching.
            return output.contains(word + ' ') || output.contains(word + '\n');
        });
    }
    // The first line part that starts at the word, up to the line end, or empty if the word was
    // never printed.
    QByteArray lineOf(const QByteArray& word) const
    {
        int at = output.indexOf(word);
        return at < 0 ? QByteArray() : output.mid(at).split('\n').front();
    }
    // Runs also when an ASSERT leaves the test early, so the peer's window does not stay on the
    // desktop for the next test. Waiting after the kill lets the process end before its QProcess
    // is destroyed.
    ~ShelfPeer()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
};

// Presses at `from`, moves in steps to `to` and releases there, as a user's hand would.
QProcess* shelfDragWithPointer(QPoint from, QPoint to)
{
    auto at = [](QPoint p) { return QStringList { QString::number(p.x()), QString::number(p.y()) }; };
    // The whole gesture is one xdotool command line with its own sleeps, about 1.8 seconds in all.
    // It is only started here, not waited for: the caller owns the process and has to pump events
    // while it runs.
    QStringList steps = QStringList { "mousemove" } + at(from) + QStringList { "sleep", "0.3", "mousedown", "1", "sleep", "0.2" };
    // Four stops on the way, as a drag begins only once the pressed pointer has moved some
    // distance. From (0, 0) to (100, 50) they are (20, 10), (40, 20), (60, 30) and (80, 40); the
    // last move then reaches the end itself.
    for (int i = 1; i <= 4; ++i)
        steps += QStringList { "mousemove" } + at(from + (to - from) * i / 5) + QStringList { "sleep", "0.2" };
    steps += QStringList { "mousemove" } + at(to) + QStringList { "sleep", "0.5", "mouseup", "1" };
    auto* pointer = new QProcess;
    pointer->start(QStringLiteral("xdotool"), steps);
    return pointer;
}

// Makes a 160 x 120 picture that fades from the colour at its top to white at its bottom, so a
// pixel near the top tells which picture it is. If the tool fails, the test is marked failed but
// the path is still returned.
std::filesystem::path shelfPicture(const TemporaryFolder& folder, const std::string& name, const char* colour)
{
    const auto path = folder / name;
    HelperRun made = runHelperProcess(QStringLiteral("convert"),
        { QStringLiteral("-size"), QStringLiteral("160x120"), QStringLiteral("gradient:%1-white").arg(colour), QString::fromStdString(path.string()) });
    EXPECT_TRUE(made.succeeded) << made.error;
    return path;
}

struct ShelfOnScreen : FloatShelfHarness {
    // Positions on the screen hold only after this. The last wait has a condition that never comes
    // true, so it pumps events for its full 300 ms.
    void showAndSettle()
    {
        shelf.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shelf.panel()));
        shelfPumpUntil([] { return false; }, 300); // the window manager places it
    }
    // xdotool takes screen coordinates, so points on the surface go through here first.
    QPoint global(QPoint inSurface) const { return shelf.surface()->mapToGlobal(inSurface); }
};

TEST(FloatShelfWindow, FilesDraggedFromAnotherApplicationLandOnTheShelf)
{
    SKIP_OR_FAIL_WITHOUT_PEER(programIsAvailable(QStringLiteral("xdotool")), "xdotool");
    SKIP_OR_FAIL_WITHOUT_PEER(programIsAvailable(QStringLiteral("convert")), "ImageMagick");
    ShelfOnScreen screen;
    const auto red = shelfPicture(screen.folder, "red.png", "red");
    const auto blue = shelfPicture(screen.folder, "blue.png", "blue");
    screen.shelf.add({ FileItem(screen.file("already.txt")) });
    screen.showAndSettle();
    ShelfPeer peer;
    ASSERT_TRUE(peer.start({ "source", "60", "300", QString::fromStdString(red.string()), QString::fromStdString(blue.string()) }))
        << helperStartFailure(peer.process) << peer.output.toStdString();

    const QPoint drop = screen.global(screen.shelf.surface()->rect().center());
    std::unique_ptr<QProcess> pointer(shelfDragWithPointer(peer.centre, drop));
    ASSERT_TRUE(pointer->waitForStarted()) << helperStartFailure(*pointer);
    // One file was there before, and the drag brings two more.
    ASSERT_TRUE(shelfPumpUntil([&] { return screen.shelf.items().size() == 3; })) << "nothing was dropped";
    // The other process's drag was still running when the shelf took the files:
    // it learns only now that they were copied.
    ASSERT_TRUE(peer.readUntil("drag-ended")) << peer.output.toStdString();
    // The whole line is compared, so a drag that ended as a move or was refused fails here.
    EXPECT_EQ(peer.lineOf("drag-ended"), "drag-ended copy");
    EXPECT_EQ(lastPathComponent(screen.shelf.items()[1].url), "red.png");
    EXPECT_EQ(lastPathComponent(screen.shelf.items()[2].url), "blue.png");
    EXPECT_EQ(screen.shelf.items()[1].kind, FileKind::image);
    EXPECT_FALSE(screen.shelf.state().isDragging);
    EXPECT_EQ(screen.shelf.panel()->height(), 170);
    // Destroying a QProcess kills what still runs in it, so xdotool gets the time to finish.
    shelfPumpUntil([&] { return pointer->state() == QProcess::NotRunning; });
}

TEST(FloatShelfWindow, TheDragAllHandleCarriesEveryFileIntoAnotherApplication)
{
    SKIP_OR_FAIL_WITHOUT_PEER(programIsAvailable(QStringLiteral("xdotool")), "xdotool");
    ShelfOnScreen screen;
    screen.shelf.add(screen.items({ "one.txt", "two.txt" }));
    screen.showAndSettle();
    ShelfPeer peer;
    ASSERT_TRUE(peer.start({ "target", "60", "300" })) << helperStartFailure(peer.process);

    // Measured up from the bottom edge, because the shelf's height differs with what it holds.
    const QPoint handle = screen.global(QPoint(40, screen.shelf.surface()->height() - 20));
    std::unique_ptr<QProcess> pointer(shelfDragWithPointer(handle, peer.centre));
    ASSERT_TRUE(pointer->waitForStarted()) << helperStartFailure(*pointer);
    ASSERT_TRUE(peer.readUntil("dropped")) << peer.output.toStdString();
    // The peer prints the URLs in the shelf's order. They are percent-encoded, so a blank can only
    // be the separator.
    const QByteArray expected = "dropped " + screen.shelf.items()[0].url.toEncoded() + ' ' + screen.shelf.items()[1].url.toEncoded();
    EXPECT_EQ(peer.lineOf("dropped"), expected);
    // A copy: both files stay, and the drag is over.
    ASSERT_TRUE(shelfPumpUntil([&] { return !screen.shelf.state().isDragging; }));
    EXPECT_EQ(screen.shelf.items().size(), 2u);
    shelfPumpUntil([&] { return pointer->state() == QProcess::NotRunning; });
}

TEST(FloatShelfWindow, ThePanelFloatsOnEveryWorkspaceWithoutTakingTheFocus)
{
    SKIP_OR_FAIL_WITHOUT_PEER(programIsAvailable(QStringLiteral("xprop")), "xprop");
    ShelfOnScreen screen;
    screen.shelf.add(screen.items({ "one.txt" }));
    QWidget other;
    other.setGeometry(40, 40, 200, 120);
    other.show();
    other.activateWindow();
    // The other window must hold the focus before the shelf appears; otherwise the checks below
    // would not show that the shelf left it alone.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    screen.showAndSettle();
    EXPECT_TRUE(other.isActiveWindow());
    EXPECT_FALSE(screen.shelf.panel()->isActiveWindow());
    const QString window = QString::number(screen.shelf.panel()->winId());
    HelperRun properties = runHelperProcess(QStringLiteral("xprop"), { "-id", window, "_NET_WM_DESKTOP", "_NET_WM_STATE", "WM_NAME" });
    ASSERT_TRUE(properties.succeeded) << properties.error;
    // 4294967295 is 0xFFFFFFFF, the desktop number that stands for all desktops in the window
    // manager hints.
    EXPECT_NE(properties.output.find("_NET_WM_DESKTOP(CARDINAL) = 4294967295"), std::string::npos) << properties.output;
    EXPECT_NE(properties.output.find("_NET_WM_STATE_ABOVE"), std::string::npos) << properties.output;
    EXPECT_NE(properties.output.find("\"Kivo Float\""), std::string::npos) << properties.output;
}

TEST(FloatShelfWindow, ExpandedAndCollapsedAsTheUserSeesThem)
{
    SKIP_OR_FAIL_WITHOUT_PEER(programIsAvailable(QStringLiteral("convert")), "ImageMagick");
    ShelfOnScreen screen;
    const char* colours[] = { "red", "orange", "green", "blue", "purple" };
    std::vector<FileItem> pictures;
    for (int i = 0; i < 5; ++i)
        pictures.emplace_back(QUrl::fromLocalFile(QString::fromStdString(
            shelfPicture(screen.folder, std::string("picture ") + colours[i] + ".png", colours[i]).string())));
    screen.shelf.add(pictures);
    FloatShelfState state = screen.shelf.state();
    state.selection = { pictures[0].url, pictures[3].url };
    screen.shelf.setState(state);
    screen.showAndSettle();
    // Thumbnails have to be in place before the grab, as the pixel checks below look for the first
    // one's red.
    ASSERT_TRUE(screen.previewsSettled());
    screen.shelf.surface()->repaint();
    // Saving the pictures is optional; the checks work on the images in memory either way.
    const char* folder = std::getenv("KIVO_SCREENSHOT_DIR");

    QImage expanded = screen.shelf.panel()->grab().toImage();
    if (folder)
        expanded.save(QString::fromLocal8Bit(folder) + "/float-shelf-expanded.png");
    // A grab is measured in device pixels: at a ratio of 2 the same panel gives 560 x 520.
    ASSERT_EQ(expanded.size(), QSize(280, 260) * expanded.devicePixelRatio());
    const QColor accent = PlissaChrome::accent().color();
    FloatSurface* surface = screen.shelf.surface();
    // The drag-all handle, the selected first tile's outline, a thumbnail's red.
    EXPECT_EQ(expanded.pixelColor(20, surface->height() - 10).rgb(), accent.rgb());
    // The outline is one point wide, drawn smooth: bluish where it runs, not the tile's white.
    auto outlined = [&](const QRect& item) {
        QColor edge = expanded.pixelColor(item.x() + 10 + 29, item.y() - 1);
        // A blend such as (120, 170, 230) passes: blue is above 180, red below 200, and they
        // differ by 110. White fails, as its red is 255.
        return edge.blue() > 180 && edge.red() < 200 && edge.blue() - edge.red() > 40;
    };
    const QRect first = surface->itemRect(0);
    EXPECT_TRUE(outlined(first));
    EXPECT_FALSE(outlined(surface->itemRect(1))); // not selected
    EXPECT_TRUE(outlined(surface->itemRect(3)));
    // The picture fits the tile: 160 x 120 becomes 52 x 39, its red top 10 points below the tile's.
    const QColor thumbnail = expanded.pixelColor(first.x() + 10 + 29, first.y() + 12);
    // Row 12 lies 2 points into the 39 high picture, where the fade has added only about 13 of 255
    // to green and blue. Row 7, checked below, lies 3 points above the picture and shows the bare
    // tile.
    EXPECT_GT(thumbnail.red(), 200);
    EXPECT_LT(thumbnail.green(), 80);
    EXPECT_EQ(expanded.pixelColor(first.x() + 10 + 29, first.y() + 7).rgb(), surface->palette().color(QPalette::Base).rgb());

    screen.shelf.collapse();
    shelfPumpUntil([] { return false; }, 300);
    surface->repaint();
    QImage collapsed = screen.shelf.panel()->grab().toImage();
    if (folder)
        collapsed.save(QString::fromLocal8Bit(folder) + "/float-shelf-collapsed.png");
    ASSERT_EQ(collapsed.size(), QSize(60, 86) * collapsed.devicePixelRatio());
    EXPECT_EQ(collapsed.pixelColor(19, 69).rgb(), accent.rgb()); // the count badge
    const QColor top = collapsed.pixelColor(28, 20); // the first picture lies on top
    EXPECT_GT(top.red(), 200);
    EXPECT_LT(top.blue(), 80);
    // QRect::right() is the last column inside the area, hence the 1. With an area from 0 to 1279,
    // the 60 wide panel must start at 1220 to touch the edge.
    EXPECT_EQ(screen.shelf.panel()->x() + 60, screen.shelf.panel()->screen()->availableGeometry().right() + 1);
}

}
}
