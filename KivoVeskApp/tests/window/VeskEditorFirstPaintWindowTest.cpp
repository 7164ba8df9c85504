#include "KivoVeskApp/Canvas/VeskCanvasView.h"
#include "KivoVeskApp/tests/EditorWindowFixture.h"
#include "Platform/PagePopulation.h"
#include "testsupport/EventLoopWait.h"

#include <QtGui/QBackingStore>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kivo::test {
namespace {

// Counts a widget's paints; on the first one it notes what the window's
// backing store was at that moment.
class FirstPaintProbe : public QObject {
public:
    explicit FirstPaintProbe(VeskEditorWindow& window)
        : m_window(window)
    {
    }
    int paints = 0;
    bool readyingAtFirstPaint = true;
    std::uintptr_t storeBegin = 0;
    std::uintptr_t storeEnd = 0;
    QSize storeSize;

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        if (paints++ == 0) {
            readyingAtFirstPaint = m_window.readyingBackingStore();
            QBackingStore* store = m_window.backingStore();
            const auto* image = store ? dynamic_cast<const QImage*>(store->paintDevice()) : nullptr;
            if (image) {
                storeBegin = reinterpret_cast<std::uintptr_t>(image->constBits());
                storeEnd = storeBegin + std::uintptr_t(image->sizeInBytes());
                storeSize = store->size();
            }
        }
        return false;
    }

private:
    VeskEditorWindow& m_window;
};

// The pages of a new editor's backing store come in while the editor is
// built; its first paint must draw into that same store, at the window's
// size, and only once the readying is done. A store readied at another size
// is replaced by the first paint (the work was for nothing), and one drawn
// into while it is still being readied could lose pixels.
TEST_F(EditorWindowTest, TheFirstPaintDrawsIntoTheStoreReadiedWhileTheEditorWasBuilt)
{
    std::mutex mutex;
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> readied;
    const PagePopulation::ScopedAdvice advice([&](void* address, std::size_t bytes) {
        const std::lock_guard lock(mutex);
        const auto begin = reinterpret_cast<std::uintptr_t>(address);
        readied.emplace_back(begin, begin + bytes);
        return 0;
    });

    auto& controller = coordinator->openEditor(VeskDocument(capturedDesktop(), 1), QStringLiteral("Capture"), true,
        std::nullopt);
    VeskEditorWindow& window = *controller.window();
    ASSERT_NE(window.backingStore(), nullptr);
    EXPECT_EQ(window.backingStore()->size(), window.size()) << "readied at the size the first paint asks for";

    EXPECT_FALSE(window.readyingBackingStore()) << "showing the window did not end the readying";

    FirstPaintProbe probe(window);
    controller.canvas().installEventFilter(&probe);
    ASSERT_TRUE(waitWithEvents([&] { return probe.paints > 0; })) << "the canvas was never painted";
    controller.canvas().removeEventFilter(&probe);

    EXPECT_FALSE(probe.readyingAtFirstPaint) << "drawn into while its pages were still being readied";
    EXPECT_EQ(probe.storeSize, window.size());
    const std::lock_guard lock(mutex);
    ASSERT_FALSE(readied.empty()) << "no page of the store was readied";
    std::sort(readied.begin(), readied.end());
    // The chunks readied make one run that holds the whole store.
    for (std::size_t i = 1; i < readied.size(); ++i)
        EXPECT_EQ(readied[i].first, readied[i - 1].second) << "a gap between chunks " << i - 1 << " and " << i;
    EXPECT_LE(readied.front().first, probe.storeBegin) << "the first paint drew into another store";
    EXPECT_GE(readied.back().second, probe.storeEnd) << "the first paint drew into another store";
    EXPECT_LT(probe.storeBegin - readied.front().first, std::uintptr_t(4096)) << "more than the store was readied";
}

// The native window is made while the editor is built, before it is shown
// (its store readied meanwhile), at the size and place the controller gave
// it. The window manager maps it there and the X server has it where Qt has
// it, for the first editor and for the next, cascaded from the first: clicks
// and popups aimed from widget positions land where the user sees them.
TEST_F(EditorWindowTest, AnEditorWhoseStoreWasReadiedOpensWhereItWasPlaced)
{
    std::vector<QRect> onServer;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "first editor" : "second editor");
        auto& controller = coordinator->openEditor(VeskDocument(capturedDesktop(), 1), QStringLiteral("Capture"), true,
            std::nullopt);
        VeskEditorWindow& window = *controller.window();
        // Before any event ran: the frame's place and the size as chosen.
        const QRect chosen = window.geometry();
        ASSERT_NE(window.backingStore(), nullptr);
        EXPECT_EQ(window.backingStore()->size(), chosen.size()) << "the store was not readied before the window showed";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(waitUntilPlaced(window)) << "the server never had the window where Qt has it";
        const QRect server = x11ServerGeometry(window);
        EXPECT_EQ(server.size(), chosen.size());
        EXPECT_EQ(window.frameGeometry().topLeft(), chosen.topLeft()) << "the frame is not where the controller put it";
        onServer.push_back(server);
    }
    EXPECT_NE(onServer[0].topLeft(), onServer[1].topLeft()) << "the second editor covers the first";
}

}
}
