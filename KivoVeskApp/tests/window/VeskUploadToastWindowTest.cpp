#include "KivoVeskApp/Editor/VeskUploadToast.h"
#include "KivoVeskApp/tests/EditorWindowFixture.h"

#include <QtTest/QTest>

namespace kivo::test {
namespace {

// Under a real X server and window manager: the toast is a window of its own
// over the editor's lower right, it never takes the focus, follows the editor
// when it moves and closes after five seconds.
TEST_F(EditorWindowTest, TheUploadToastSitsOverTheEditorsLowerRightAndFollowsIt)
{
    auto& controller = openFile({ 900, 600 });
    QWidget* window = controller.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->activateWindow();
    QTest::qWait(100);

    QPointer<VeskUploadToast> toast = VeskUploadToast::present(QStringLiteral("https://filebin.net/abc"), window, clock);
    ASSERT_TRUE(toast);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(toast));
    EXPECT_TRUE(toast->isWindow());
    EXPECT_EQ(toast->size(), QSize(360, 76));
    const QRect frame = window->frameGeometry();
    EXPECT_EQ(toast->geometry().right(), frame.right() - 12);
    EXPECT_EQ(toast->geometry().bottom(), frame.bottom() - 56);
    EXPECT_FALSE(toast->isActiveWindow()) << "the toast never takes the focus";

    window->move(window->pos() + QPoint(60, 40));
    QTRY_COMPARE_WITH_TIMEOUT(toast->pos(), VeskUploadToast::origin(window->frameGeometry()), 3000);

    clock.advance(std::chrono::seconds(5));
    settle();
    EXPECT_FALSE(toast);
}

}
}
