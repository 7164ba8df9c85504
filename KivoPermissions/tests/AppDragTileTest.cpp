/*
 * Checks when AppDragTile starts a drag, what the drag carries, and how the tile names itself to
 * assistive technology. The fixture replaces the drag starter with one that records the URLs, so
 * no real drag runs and the tests can count attempts.
 */
#include "KivoPermissions/AppDragTile.h"
#include "KivoPermissions/PermissionStrings.h"

#include <QtCore/QMimeData>
#include <QtGui/QDrag>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace kivo;

namespace {

struct DragTileFixture {
    AppDragTile tile { "/usr/share/applications/dev.kivo.KivoVesk.desktop", "Kivo Vesk", PermissionStrings("en"), true };
    std::vector<QList<QUrl>> drags;

    DragTileFixture()
    {
        tile.resize(260, 80);
        tile.setDragStarter([this](QDrag* drag) {
            drags.push_back(drag->mimeData()->urls());
            // Nothing runs this drag, so it is disposed of here; deleteLater keeps it alive until
            // the tile's handler has returned.
            drag->deleteLater();
        });
    }

    void press(QPoint at) { QTest::mousePress(&tile, Qt::LeftButton, {}, at); }
    void move(QPointF to)
    {
        // Built by hand because the position needs fractions such as 53.9. In a move event no
        // button changes, while the left one is reported as held.
        QMouseEvent event(QEvent::MouseMove, to, tile.mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&tile, &event);
    }
};

}

TEST(AppDragTile, ADragStartsAtFourPointsAndOncePerPress)
{
    DragTileFixture f;
    f.press({ 50, 40 });
    // 3.9 points from the press is still too near; the move to 54 makes it exactly 4 and starts
    // the drag.
    f.move({ 53.9, 40 });
    EXPECT_TRUE(f.drags.empty());
    f.move({ 54, 40 });
    ASSERT_EQ(f.drags.size(), 1u);
    EXPECT_EQ(f.drags[0], QList<QUrl> { QUrl::fromLocalFile("/usr/share/applications/dev.kivo.KivoVesk.desktop") });
    f.move({ 90, 40 });
    EXPECT_EQ(f.drags.size(), 1u);
}

TEST(AppDragTile, NoDragWhenNotAllowed)
{
    DragTileFixture f;
    f.tile.update("Kivo Vesk", PermissionStrings("en"), false);
    f.press({ 50, 40 });
    f.move({ 80, 40 });
    EXPECT_TRUE(f.drags.empty());
    f.tile.update("Kivo Vesk", PermissionStrings("en"), true);
    // This press happens while dragging is allowed, so the move has to look at the permission
    // again.
    f.press({ 50, 40 });
    f.tile.update("Kivo Vesk", PermissionStrings("en"), false);
    f.move({ 80, 40 });
    EXPECT_TRUE(f.drags.empty()) << "turned off between the press and the move";
}

TEST(AppDragTile, SpeaksAsOneElementWithTheHint)
{
    DragTileFixture f;
    EXPECT_EQ(f.tile.accessibleName(), QStringLiteral("Kivo Vesk, Drag into the list"));
    f.tile.update("Kivo Vesk", PermissionStrings("ja"), true);
    EXPECT_EQ(f.tile.accessibleName(), QStringLiteral("Kivo Vesk, リストにドラッグ"));
    EXPECT_EQ(f.tile.childAt(20, 40), nullptr) << "the pieces never take the pointer";
}
