#include "KivoVeskApp/Canvas/VeskCanvasView.h"
#include "KivoVeskApp/tests/EditorWindowFixture.h"
#include "testsupport/EventLoopWait.h"

#include <QtGui/QPainter>

namespace kivo::test {
namespace {

QImage capturedDesktop()
{
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(30, 90, 160));
    QPainter(&image).fillRect(QRect(400, 300, 600, 400), QColor(220, 200, 40));
    return image;
}

// Counts a widget's paints.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Nothing on the canvas depends on focus or on its window being active, so
// neither redraws it: each did, a whole canvas right after every new editor's
// first frame. An update of its own still paints it (the probe works).
TEST_F(EditorWindowTest, FocusAndActivationLeaveTheCanvasUnpainted)
{
    auto& controller = coordinator->openEditor(VeskDocument(capturedDesktop(), 1), QStringLiteral("Capture"), true,
        std::nullopt);
    VeskCanvasView& canvas = controller.canvas();
    PaintCounter probe;
    canvas.installEventFilter(&probe);
    ASSERT_TRUE(waitWithEvents([&] { return probe.paints > 0; })) << "the canvas was never painted";
    // Whatever the window manager sends on mapping (activation, focus) is done.
    QTest::qWait(200);
    settle();
    const int settled = probe.paints;

    const QEvent::Type changes[] = { QEvent::WindowDeactivate, QEvent::WindowActivate };
    for (const QEvent::Type type : changes) {
        QEvent change(type);
        QCoreApplication::sendEvent(controller.window(), &change);
        settle();
    }
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(&canvas, &out);
    QFocusEvent in(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(&canvas, &in);
    settle();
    EXPECT_EQ(probe.paints, settled) << "focus or activation redrew the canvas";

    canvas.update();
    EXPECT_TRUE(waitWithEvents([&] { return probe.paints > settled; })) << "an update of its own did not paint it";
    canvas.removeEventFilter(&probe);
}

}
}
