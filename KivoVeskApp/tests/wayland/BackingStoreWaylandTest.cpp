// A window's backing store on Wayland: Qt's store there has no buffer before
// the window's first paint, so nothing may reach into its memory ahead of it
// (the editor did, and the app fell over at every capture).

#include "Platform/BackingStoreMemory.h"
#include "testsupport/WaylandTestSession.h"

#include <QtGui/QBackingStore>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QWindow>

#include <gtest/gtest.h>

namespace kivo {
namespace {

TEST(BackingStoreWayland, ReadyingAShownWindowsStoreLeavesItToItsFirstPaint)
{
    SKIP_OR_FAIL_WITHOUT_WAYLAND_SESSION();
    QWindow window;
    window.setSurfaceType(QSurface::RasterSurface);
    window.resize(300, 200);
    window.show();
    QBackingStore store(&window);
    EXPECT_TRUE(BackingStoreMemory::sizedFor(store, QSize(300, 200)).empty());
    // The store still paints as the window's first paint would.
    store.resize(QSize(300, 200));
    store.beginPaint(QRegion(0, 0, 300, 200));
    QPaintDevice* device = store.paintDevice();
    ASSERT_NE(device, nullptr);
    QPainter(device).fillRect(QRect(0, 0, 300, 200), QColor(10, 20, 30));
    ASSERT_EQ(device->devType(), QInternal::Image);
    EXPECT_EQ(static_cast<QImage*>(device)->pixelColor(150, 100), QColor(10, 20, 30));
    store.endPaint();
}

}
}
