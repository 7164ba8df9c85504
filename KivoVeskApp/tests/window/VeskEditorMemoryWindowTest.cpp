#include "KivoVeskApp/Editor/VeskUploadControl.h"
#include "KivoVeskApp/tests/EditorWindowFixture.h"
#include "Platform/MainThread.h"
#include "Platform/PagePopulation.h"
#include "Platform/tests/FreshPages.h"
#include "testsupport/EventLoopWait.h"

#include <QtGui/QBackingStore>
#include <QtGui/QPainter>
#include <QtGui/QWindow>

#include <algorithm>

namespace kivo::test {
namespace {

// Widgets of one type that still exist anywhere, shown or hidden.
template<class Widget>
long liveWidgetsOf()
{
    const auto widgets = QApplication::allWidgets();
    return std::count_if(widgets.begin(), widgets.end(), [](QWidget* w) { return qobject_cast<Widget*>(w) != nullptr; });
}

QImage fullscreenCapture()
{
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(30, 90, 160));
    QPainter(&image).fillRect(QRect(400, 300, 600, 400), QColor(220, 200, 40));
    return image;
}

// A tray app opens an editor per capture and the user saves it with Ctrl+S,
// which closes it, for hours: each closed editor leaves no window, bar or
// controller behind, and lets go of its capture's pixels (8 MB at 1080p).
TEST_F(EditorWindowTest, SavedAndClosedCaptureEditorsLeaveNothingBehind)
{
    defaults->setBool(VeskSettingsStore::closeAfterKey(VeskOutputKind::save), true);
    const long windowsBefore = liveWidgetsOf<VeskEditorWindow>();
    const long uploadControlsBefore = liveWidgetsOf<VeskUploadControl>();
    QImage capture = fullscreenCapture();
    constexpr int captures = 6;
    for (int i = 0; i < captures; ++i) {
        auto& controller = coordinator->openEditor(VeskDocument(capture, 1), QStringLiteral("Capture"), false, std::nullopt);
        ASSERT_TRUE(controller.window()->isVisible());
        EXPECT_FALSE(capture.isDetached()) << "the editor shows the capture itself";
        EXPECT_EQ(liveWidgetsOf<VeskEditorWindow>(), windowsBefore + 1);
        controller.save(Qt::NoModifier);
        for (int round = 0; round < 20 && !coordinator->controllers().empty(); ++round) {
            MainThread::drainForTesting();
            settle();
        }
        ASSERT_TRUE(coordinator->controllers().empty()) << "capture " << i << ": the editor stayed open after saving";
        settle();
        EXPECT_EQ(liveWidgetsOf<VeskEditorWindow>(), windowsBefore) << "capture " << i;
        EXPECT_EQ(liveWidgetsOf<VeskUploadControl>(), uploadControlsBefore) << "capture " << i;
        EXPECT_TRUE(capture.isDetached()) << "capture " << i << ": something still holds its pixels";
    }
    EXPECT_EQ(savedFileCount(), std::size_t(captures));
}

// The memory the paint draws into, as the store holds it now.
std::span<const std::byte> storeMemory(QWidget& window)
{
    QBackingStore* store = window.backingStore();
    if (!store || !store->paintDevice() || store->paintDevice()->devType() != QInternal::Image)
        return {};
    const auto* image = static_cast<const QImage*>(store->paintDevice());
    return { reinterpret_cast<const std::byte*>(image->constBits()), static_cast<std::size_t>(image->sizeInBytes()) };
}

// Each new editor's store is readied (sized, its pages populated) right
// after the controller shows the window, and a window shown another way has
// it readied at its first expose, at the size its first paint asks: the paint
// then draws into those pages, not into a store it had to make anew (which
// would leave the readied one unused).
bool paintedIntoTheReadiedStore(VeskEditorWindow& window)
{
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(waitWithEvents([&] { return !storeMemory(window).empty(); })) << "no paint made the store";
    QCoreApplication::processEvents();
    const std::span<const std::byte> readied = window.populatedStore();
    const std::span<const std::byte> painted = storeMemory(window);
    EXPECT_FALSE(readied.empty()) << "nothing readied";
    EXPECT_EQ(readied.data(), painted.data()) << "the paint drew into another store";
    EXPECT_EQ(readied.size(), painted.size());
    const qreal ratio = window.devicePixelRatioF();
    EXPECT_GE(painted.size(), std::size_t(window.width() * ratio) * std::size_t(window.height() * ratio) * 4);
    return !readied.empty() && readied.data() == painted.data() && readied.size() == painted.size();
}

TEST_F(EditorWindowTest, EachEditorsFirstPaintDrawsIntoTheStoreReadiedBeforeIt)
{
    FreshPages probe(4);
    if (!PagePopulation::populateForWriting(probe.data, probe.bytes))
        GTEST_SKIP() << "this system populates no pages ahead (MADV_POPULATE_WRITE)";
    for (const QSize size : { QSize(1920, 1080), QSize(700, 400) }) {
        QImage capture(size, QImage::Format_ARGB32_Premultiplied);
        capture.fill(QColor(30, 90, 160));
        auto& controller = coordinator->openEditor(VeskDocument(capture, 1), QStringLiteral("Capture"), true, std::nullopt);
        VeskEditorWindow& window = *controller.window();
        EXPECT_TRUE(paintedIntoTheReadiedStore(window)) << "editor " << size.width() << "x" << size.height();
        window.close();
        settle();
    }
    // A window shown without its controller: readied at its first expose.
    VeskEditorWindow bare;
    bare.resize(900, 600);
    bare.show();
    EXPECT_TRUE(paintedIntoTheReadiedStore(bare)) << "a window shown on its own";
}

}
}
