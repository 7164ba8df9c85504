#include "CaptureOverlayFixture.h"

#include "KivoVeskApp/CaptureFlow/CaptureOverlayGeometry.h"

#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

// Far into a large display the loupe reads "1234, 1100 px": four digits a
// coordinate, which still stand inside the loupe's frame with room to spare.
TEST(CaptureOverlayLoupe, AFourDigitCoordinateFitsInsideTheFrame)
{
    OverlayFixture f;
    f.present({ overlayDisplay(1, QRectF(0, 0, 1400, 1200), 1200) }, {}, CaptureMode::area);
    auto* view = f.view(0);
    const QPoint pointer(1234, 1100);
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(1000, 1000));
    QMouseEvent move(QEvent::MouseMove, QPointF(pointer), QPointF(pointer), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(view, &move);
    const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    saveOverlayScreenshot(shot, "overlay-loupe-four-digits.png");

    const double h = view->height();
    const QRect frame = CaptureOverlayGeometry::flipped(
        CaptureOverlayGeometry::loupeFrame(QPointF(pointer.x(), h - pointer.y()), QRectF(0, 0, view->width(), h)), h)
                            .toRect();
    // The label strip under the magnified square: text in the middle, none
    // along its left and right edges (inside the white outline).
    const int stripTop = frame.top() + int(CaptureOverlayGeometry::loupeSide) + 2;
    int textInMiddle = 0;
    int textAtEdges = 0;
    for (int y = stripTop; y < frame.bottom() - 3; ++y) {
        for (int x = frame.left() + 3; x <= frame.right() - 3; ++x) {
            const bool ink = qGray(shot.pixel(x, y)) > 120;
            if (x < frame.left() + 8 || x > frame.right() - 8)
                textAtEdges += ink;
            else
                textInMiddle += ink;
        }
    }
    EXPECT_GT(textInMiddle, 50) << "the coordinates are drawn";
    EXPECT_EQ(textAtEdges, 0) << "the text runs into the frame";
}
