#include "KivoVeskApp/Editor/VeskUploadControl.h"
#include "KivoVeskApp/tests/EditorWindowFixture.h"
#include "Platform/MainThread.h"

#include <QtGui/QPainter>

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

}
}
