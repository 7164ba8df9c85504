/*
 * Checks what the canvas offers for the image under a point, and what becomes of images dropped on
 * it. The menu tests ask for a menu at a view position, trigger its actions and read the result
 * back from the model's layers and selection. The drop tests send real Qt drag and drop events to
 * the widget, then compare the document, the selection and the collected error messages. Both work
 * on the fixture's 800 x 600 capture, which is the one layer present at the start.
 */
#include "KivoVeskApp/tests/CanvasViewFixture.h"

#include "KivoEngines/Image/PngCodec.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDropEvent>
#include <QtWidgets/QMenu>

namespace kivo::test {
namespace {

QStringList titles(const QMenu& menu)
{
    QStringList result;
    for (const QAction* action : menu.actions())
        result << action->text();
    return result;
}

// Finds the first action with exactly this text, or null when there is none. The result is const
// because the list is walked through const pointers, so a test that triggers it casts the const
// away.
const QAction* item(const QMenu& menu, const QString& title)
{
    for (const QAction* action : menu.actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

class CanvasMenuTest : public CanvasViewTest {
protected:
    // A second, 100 x 80 image below the capture, as a drop would add it.
    QUuid addSecondImage()
    {
        model->insertImages({ solidImage(100, 80, Qt::green) });
        // The canvas has to take in the new layer before a test maps its frame to view
        // coordinates.
        canvas->updateLayout();
        return model->document().layers.back().id;
    }
};

TEST_F(CanvasMenuTest, TheCaptureUnselectedOffersOnlySelectImage)
{
    auto menu = canvas->contextMenu(QPointF(400, 300));
    ASSERT_TRUE(menu);
    EXPECT_EQ(titles(*menu), QStringList { "Select image" });
    EXPECT_EQ(canvas->contextImageID(), rootID());

    menu->actions().front()->trigger();
    EXPECT_EQ(model->selection(), std::set<QUuid> { rootID() });
    EXPECT_TRUE(model->selectionIsExplicit());

    // A menu reflects the selection at the moment it is asked for, so it is requested again after
    // the trigger changed the selection.
    menu = canvas->contextMenu(QPointF(400, 300));
    ASSERT_TRUE(menu);
    EXPECT_EQ(titles(*menu), (QStringList { "Select image", "Bring forward", "Send backward", "Delete image" }));
    // The only layer cannot be deleted.
    EXPECT_FALSE(item(*menu, "Delete image")->isEnabled());
    EXPECT_TRUE(item(*menu, "Bring forward")->isEnabled());
}

TEST_F(CanvasMenuTest, AnAddedImageOffersEverythingAndItsActionsWork)
{
    const QUuid second = addSecondImage();
    // Layer frames are in document coordinates while contextMenu takes a view position. The
    // rectangle stays usable after the reordering below, which changes the stacking but not the
    // place.
    const QRectF where = canvas->viewRect(model->document().layers.back().frame);
    auto menu = canvas->contextMenu(where.center());
    ASSERT_TRUE(menu);
    EXPECT_EQ(canvas->contextImageID(), second);
    ASSERT_EQ(menu->actions().size(), 4);
    EXPECT_TRUE(item(*menu, "Delete image")->isEnabled());

    const_cast<QAction*>(item(*menu, "Send backward"))->trigger();
    // With two layers, one step backward takes the image from index 1 to index 0, ahead of the
    // capture.
    EXPECT_EQ(model->document().layers.front().id, second);
    EXPECT_EQ(model->selection(), std::set<QUuid> { second });

    menu = canvas->contextMenu(where.center());
    ASSERT_TRUE(menu);
    const_cast<QAction*>(item(*menu, "Delete image"))->trigger();
    EXPECT_EQ(model->document().layers.size(), 1u);
}

TEST_F(CanvasMenuTest, NoMenuOutsideTheLayersOrWhileCropping)
{
    canvas->setZoom(0.5, false);
    // The resize comes after setZoom because setZoom lays the canvas out and would set its size
    // again. The 400 x 300 drawing now has a margin around it, and (5, 5) lies in that margin.
    canvas->resize(1000, 1000);
    EXPECT_FALSE(canvas->contextMenu(QPointF(5, 5)));
    EXPECT_FALSE(canvas->contextImageID());
    // Back at zoom 1 the point (400, 300) is the middle of the capture, so the missing menu is due
    // to the crop session alone.
    canvas->setZoom(1, false);
    model->beginCrop();
    EXPECT_FALSE(canvas->contextMenu(QPointF(400, 300)));
}

class CanvasDropTest : public CanvasViewTest {
protected:
    QImage picture() { return solidImage(60, 40, QColor(10, 200, 30)); }

    // Plays a drop in Qt's order: the drop event follows only if the enter event was accepted.
    // False therefore means a refusal at either stage, and a test that cares which one also asks
    // canAcceptDrop.
    bool drop(const QMimeData& data)
    {
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(canvas.get(), &enter);
        if (!enter.isAccepted())
            return false;
        // The source offers both copy and move; the canvas must settle on copy, so that the source
        // keeps its data.
        EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
        QDropEvent event(QPointF(10, 10), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(canvas.get(), &event);
        return event.isAccepted();
    }

    TemporaryFolder folder;
};

TEST_F(CanvasDropTest, PngDataBecomesASelectedLayerBelowTheCanvas)
{
    QMimeData data;
    const std::string png = PngCodec::encode(picture());
    data.setData("image/png", QByteArray(png.data(), qsizetype(png.size())));
    EXPECT_TRUE(drop(data));
    ASSERT_EQ(model->document().layers.size(), 2u);
    const ImageLayer& added = model->document().layers.back();
    // The new layer starts 24 below the capture: 600 + 24 = 624. Its height of 40 then makes the
    // canvas 664 high.
    EXPECT_EQ(added.frame, VeskRect(0, 624, 60, 40));
    EXPECT_EQ(model->selection(), std::set<QUuid> { added.id });
    // The canvas grew with the document.
    EXPECT_EQ(canvas->size(), QSize(800, 664));
    EXPECT_TRUE(errors.empty());
}

TEST_F(CanvasDropTest, EachDroppedFileBecomesOneLayer)
{
    const auto first = folder.write("one.png", PngCodec::encode(picture()));
    const auto second = folder.write("two.png", PngCodec::encode(solidImage(30, 30)));
    QMimeData data;
    data.setUrls({ QUrl::fromLocalFile(QString::fromStdString(first.string())),
        QUrl::fromLocalFile(QString::fromStdString(second.string())) });
    EXPECT_TRUE(drop(data));
    ASSERT_EQ(model->document().layers.size(), 3u);
    // The second file is stacked under the first with the same gap: 624 + 40 + 24 = 688.
    EXPECT_EQ(model->document().layers[2].frame, VeskRect(0, 688, 30, 30));
    EXPECT_EQ(model->selection().size(), 2u);
}

TEST_F(CanvasDropTest, PlainTextIsRefusedAtEntry)
{
    QMimeData data;
    data.setText("hello");
    EXPECT_FALSE(VeskCanvasView::canAcceptDrop(data));
    EXPECT_FALSE(drop(data));
    EXPECT_EQ(model->document().layers.size(), 1u);
}

TEST_F(CanvasDropTest, AFileThatCannotBeDecodedIsRefusedAndReported)
{
    const auto bad = folder.write("broken.png", "not an image at all");
    QMimeData data;
    data.setUrls({ QUrl::fromLocalFile(QString::fromStdString(bad.string())) });
    // A file is let in on its URL; its contents are decoded at the drop, so the refusal below
    // comes from the drop event.
    EXPECT_TRUE(VeskCanvasView::canAcceptDrop(data));
    EXPECT_FALSE(drop(data));
    EXPECT_EQ(model->document().layers.size(), 1u);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("broken.png"), std::string::npos);
}

TEST_F(CanvasDropTest, BadPngDataIsReportedAndChangesNothing)
{
    QMimeData data;
    // The 8 bytes of a PNG signature and two stray ones, with the length given explicitly as 10:
    // recognisable as PNG but with no chunk to decode.
    data.setData("image/png", QByteArray("\x89PNG\r\n\x1a\nxx", 10));
    const VeskDocument before = model->document();
    EXPECT_FALSE(drop(data));
    EXPECT_EQ(model->document(), before);
    EXPECT_EQ(errors.size(), 1u);
}

}
}
