/*
 * Drives the drag handle widget with synthetic mouse events and checks when a press turns into a
 * drag, what that drag offers and how its end affects the editor model. The fixture replaces the
 * blocking drag with a hook that records the offered data and returns a chosen drop action. The
 * model's close callback and the handle's error callback feed counters and lists that the tests
 * read afterwards.
 */
#include "KivoVeskApp/Editor/VeskDragHandleView.h"
#include "KivoVeskApp/EditorModel/VeskOutputSnapshot.h"
#include "KivoVeskApp/tests/EditorModelFixture.h"
#include "PlissaCore/PlissaChrome.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QMimeData>
#include <QtGui/QDrag>
#include <QtTest/QTest>

#include <fstream>

using namespace kivo;
using namespace kivo::test;

namespace veskDragHandleTestLocal {

namespace fs = std::filesystem;

// The handle alone, its drag answered by a stand-in receiver.
class DragHandleTest : public EditorModelTest {
protected:
    void SetUp() override
    {
        EditorModelTest::SetUp();
        VeskOutputSnapshot::setOutputTemporaryFolderForTesting(folder.path() / "outputs");
        model->setRequestOutputClose([this] { ++closeRequests; });
        // With this preference on, an accepted drop should ask for the editor to close, which
        // closeRequests counts.
        defaults->setBool(VeskSettingsStore::closeAfterKey(VeskOutputKind::drag), true);
        handle = std::make_unique<VeskDragHandleView>(*model,
            [this](const std::exception& error) { errors.push_back(error.what()); }, QStringLiteral("Drag Me"));
        handle->resize(handle->sizeHint());
        // The formats and URLs are copied out while the drag object is at hand. receiverAction is
        // read when the drag runs, so a test can still change it after SetUp.
        handle->setRunDrag([this](QDrag& drag) {
            ++drags;
            offered = drag.mimeData()->formats();
            urls = drag.mimeData()->urls();
            return receiverAction;
        });
        handle->show();
    }

    // Sends one press and one move but no release. The move names no causing button and reports
    // the left one as held, as a real move during a press does. A travel of { 2, 0 } ends at (32,
    // 14).
    void pressAndMove(QPoint travel)
    {
        const QPoint start(30, 14);
        QTest::mousePress(handle.get(), Qt::LeftButton, {}, start);
        QMouseEvent move(QEvent::MouseMove, QPointF(start + travel), handle->mapToGlobal(QPointF(start + travel)),
            Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle.get(), &move);
    }

    // grab() paints the widget afresh, so the pixel near the left edge shows the fill of the
    // current state.
    QColor fillAt() { return handle->grab().toImage().pixelColor(6, handle->height() / 2); }

    TemporaryFolder folder;
    std::unique_ptr<VeskDragHandleView> handle;
    Qt::DropAction receiverAction = Qt::CopyAction;
    int drags = 0;
    int closeRequests = 0;
    QStringList offered;
    QList<QUrl> urls;
    std::vector<std::string> errors;
};

}
using namespace veskDragHandleTestLocal;

TEST_F(DragHandleTest, TwoPointsOfTravelStartNoDragAndReleasingLeavesItUnpressed)
{
    // Two is the longest horizontal travel tested that stays a press; the next test shows that
    // three starts the drag.
    pressAndMove({ 2, 0 });
    EXPECT_TRUE(handle->pressed());
    EXPECT_EQ(fillAt().rgb(), PlissaChrome::inkTertiary().color().rgb());
    QTest::mouseRelease(handle.get(), Qt::LeftButton, {}, QPoint(32, 14));
    EXPECT_EQ(drags, 0);
    EXPECT_FALSE(handle->pressed());
    EXPECT_EQ(fillAt().rgb(), PlissaChrome::hairline().color().rgb());
}

TEST_F(DragHandleTest, ThreePointsStartOneDragOfferingTheFileAndItsPngBytes)
{
    pressAndMove({ 3, 0 });
    ASSERT_EQ(drags, 1);
    EXPECT_TRUE(offered.contains(QStringLiteral("text/uri-list")));
    EXPECT_TRUE(offered.contains(QStringLiteral("image/png")));
    ASSERT_EQ(urls.size(), 1);
    EXPECT_TRUE(fs::exists(urls.front().toLocalFile().toStdString()));
    // Accepted elsewhere, with the close-after-drag preference on.
    EXPECT_TRUE(model->hasCompletedOutput());
    // pressAndMove sent no release, so the handle must clear its pressed and dragging state itself
    // when the drag returns.
    EXPECT_EQ(closeRequests, 1);
    EXPECT_FALSE(handle->pressed());
    EXPECT_FALSE(handle->dragging());
}

TEST_F(DragHandleTest, ACancelledDragKeepsTheEditorOpen)
{
    receiverAction = Qt::IgnoreAction;
    // Purely vertical travel counts towards the distance too.
    pressAndMove({ 0, 5 });
    EXPECT_EQ(drags, 1);
    EXPECT_FALSE(model->hasCompletedOutput());
    EXPECT_EQ(closeRequests, 0);
}

TEST_F(DragHandleTest, ARenderingThatFailsStartsNoDragAndReportsTheError)
{
    // A regular file now stands where the output folder should be, so the snapshot cannot be
    // written. The travel of 10 is well past the starting distance, which leaves the failed
    // rendering as the reason for no drag.
    std::ofstream(folder.path() / "in-the-way") << "x";
    VeskOutputSnapshot::setOutputTemporaryFolderForTesting(folder.path() / "in-the-way");
    pressAndMove({ 10, 0 });
    EXPECT_EQ(drags, 0);
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_FALSE(handle->pressed());
}
