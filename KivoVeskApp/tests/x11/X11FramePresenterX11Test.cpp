// The overlay's own frame presenter against the test session's real X server:
// a damaged rectangle narrower than the window reaches the screen pixel for
// pixel, around it nothing changes, and it goes as a few bands of rows, not a
// request per row (counted by the connection's request numbers), each painted
// into a band's memory, never into an image of the window's size. The same
// through the socket and through the segments shared with the server, whose
// bands take turns (each followed by the round trip that frees its segment).

#include "X11ClipboardFixture.h"

#include "KivoVeskApp/CaptureFlow/X11FramePresenter.h"
#include "KivoVeskApp/CaptureFlow/X11SharedBands.h"

#include <QtGui/QPainter>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace kivo;

namespace {

// A window only the presenter draws: the toolkit paints nothing into it.
class PresentedWindow final : public QWidget {
public:
    PresentedWindow()
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)
    {
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(0, 0, 640, 400);
    }

protected:
    QPaintEngine* paintEngine() const override { return nullptr; }
    void paintEvent(QPaintEvent*) override { }
};

xcb_connection_t* presenterTestConnection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// The number the connection gives its next request.
unsigned nextRequestNumber()
{
    xcb_connection_t* connection = presenterTestConnection();
    const auto cookie = xcb_get_input_focus(connection);
    std::free(xcb_get_input_focus_reply(connection, cookie, nullptr));
    return cookie.sequence + 1;
}

// The window's pixels as the server holds them now.
QImage presentedPixels(QWidget& window)
{
    xcb_connection_t* connection = presenterTestConnection();
    const QSize size = window.size();
    auto* reply = xcb_get_image_reply(connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, static_cast<xcb_window_t>(window.winId()), 0, 0,
            static_cast<std::uint16_t>(size.width()), static_cast<std::uint16_t>(size.height()), ~0u),
        nullptr);
    if (!reply)
        return {};
    QImage image(size, QImage::Format_RGB32);
    const auto rowBytes = static_cast<std::size_t>(size.width()) * 4;
    if (static_cast<std::size_t>(xcb_get_image_data_length(reply)) >= rowBytes * static_cast<std::size_t>(size.height()))
        for (int y = 0; y < size.height(); ++y)
            std::memcpy(image.scanLine(y), xcb_get_image_data(reply) + rowBytes * static_cast<std::size_t>(y), rowBytes);
    else
        image = QImage();
    std::free(reply);
    return image;
}

QRgb presenterPattern(int x, int y)
{
    return qRgb((x * 7) % 256, (y * 5) % 256, (x + y) % 256);
}

constexpr QRgb presenterBackground = 0xff204060;

}

TEST(X11FramePresenterX11, NarrowDamageReachesTheScreenExactlyInBandsOfRows)
{
    if (!qGuiApp || QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "no X display";
    ASSERT_TRUE(X11FramePresenter::isAvailable()) << "the test session's screen takes 32-bit pixels";
    PresentedWindow window;
    window.show();
    ASSERT_TRUE(test::waitFor([&window] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    const QRect whole = window.rect();

    struct Case {
        const char* name;
        QRegion damage;
        unsigned requests; // PutImage requests the damage may take
        unsigned sharedRequests; // ShmPutImage requests and their round trips
    };
    const Case cases[] = {
        { "a narrow strip", QRegion(100, 20, 37, 300), 1, 2 },
        // 2,400 bytes a row: 109 rows to a band of 256 kB; the shared band takes them all.
        { "nearly the width, taller than a band", QRegion(20, 0, 600, 400), 4, 2 },
        { "two strips side by side", QRegion(10, 30, 50, 200) + QRegion(300, 30, 80, 200), 2, 4 },
        { "a rectangle running off the window", QRegion(600, 350, 100, 100), 1, 2 },
        { "one row", QRegion(10, 5, 200, 1), 1, 2 },
        { "one column", QRegion(639, 0, 1, 400), 1, 2 },
    };
    QImage pattern(whole.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < pattern.height(); ++y)
        for (int x = 0; x < pattern.width(); ++x)
            pattern.setPixel(x, y, presenterPattern(x, y));
    for (const bool shared : { false, true }) {
        SCOPED_TRACE(shared ? "shared bands" : "through the socket");
        X11FramePresenter::keepSharedBands(shared);
        ASSERT_EQ(X11FramePresenter::sharesBands(), shared) << "the test session's server shares memory";
        X11FramePresenter presenter;
        // The bytes of the largest image the presenter painted into.
        qsizetype largestDevice = 0;
        auto noteDevice = [&largestDevice](QPainter& painter) {
            if (auto* image = dynamic_cast<QImage*>(painter.device()))
                largestDevice = std::max(largestDevice, image->sizeInBytes());
        };
        const auto paintBackground = [&](QPainter& painter) {
            noteDevice(painter);
            painter.fillRect(whole, QColor::fromRgba(presenterBackground));
        };
        const auto paintPattern = [&](QPainter& painter) {
            noteDevice(painter);
            painter.drawImage(0, 0, pattern);
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(presenter.present(&window, QRegion(whole), true, paintBackground));

            const unsigned before = nextRequestNumber();
            ASSERT_TRUE(presenter.present(&window, c.damage, true, paintPattern));
            const unsigned sent = nextRequestNumber() - before - 2; // less our own round trip and the presenter's
            EXPECT_EQ(sent, shared ? c.sharedRequests : c.requests);

            const QImage shown = presentedPixels(window);
            ASSERT_EQ(shown.size(), whole.size());
            const QRegion damaged = c.damage.intersected(whole);
            long mismatches = 0;
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x) {
                    const QRgb expected = damaged.contains(QPoint(x, y)) ? presenterPattern(x, y) : presenterBackground;
                    mismatches += (shown.pixel(x, y) & 0xffffff) != (expected & 0xffffff);
                }
            EXPECT_EQ(mismatches, 0);
        }
        // Painted into a band's memory at most, never into a frame of the window's size.
        EXPECT_GT(largestDevice, 0);
        EXPECT_LE(largestDevice, static_cast<qsizetype>(shared ? X11SharedBands::segmentBytes : X11FramePresenter::bandBytes));
    }
    X11FramePresenter::keepSharedBands(false);
}
