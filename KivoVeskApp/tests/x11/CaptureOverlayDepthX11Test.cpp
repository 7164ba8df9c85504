// The capture overlay on X servers whose screens hold 16-bit pixels, each
// started here (Xvfb) with the overlay in a process of its own on it: the
// overlay's own frames do not fit such a window, the toolkit paints it
// instead, and when the overlay says it is ready the frozen screen is there,
// dimmed, on the server.

#include "OverlayScreenHelper.h"
#include "X11ClipboardFixture.h"

#include "KivoVeskApp/tests/CaptureOverlayFixture.h"
#include "testsupport/PeerRequirement.h"

#include <QtCore/QProcess>
#include <QtGui/QPainter>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using namespace kivo;

namespace {

// Reads a line from the process within the deadline; empty when none came.
QByteArray depthTestLine(QProcess& process, int milliseconds)
{
    test::waitFor([&process] {
        if (!process.canReadLine() && process.state() != QProcess::NotRunning)
            process.waitForReadyRead(50);
        return process.canReadLine() || process.state() == QProcess::NotRunning;
    }, milliseconds);
    return process.canReadLine() ? process.readLine().trimmed() : QByteArray();
}

struct DepthTestConnection {
    explicit DepthTestConnection(const QByteArray& display)
        : connection(xcb_connect(display.constData(), &screenNumber))
    {
        auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int n = 0; n < screenNumber && it.rem; ++n)
            xcb_screen_next(&it);
        screen = it.rem ? it.data : nullptr;
    }
    ~DepthTestConnection() { xcb_disconnect(connection); }
    bool usable() const { return !xcb_connection_has_error(connection) && screen; }

    // The screen's 16-bit pixels in a rectangle of its root.
    QImage pixels(const QRect& rect) const
    {
        QImage image(rect.size(), QImage::Format_RGB16);
        const auto rowBytes = static_cast<std::size_t>(rect.width()) * 2;
        const auto paddedRowBytes = (rowBytes + 3) / 4 * 4;
        for (int y = 0; y < rect.height(); ++y) {
            auto* reply = xcb_get_image_reply(connection,
                xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<std::int16_t>(rect.x()),
                    static_cast<std::int16_t>(rect.y() + y), static_cast<std::uint16_t>(rect.width()), 1, ~0u),
                nullptr);
            const bool whole = reply && static_cast<std::size_t>(xcb_get_image_data_length(reply)) >= paddedRowBytes;
            if (whole)
                std::memcpy(image.scanLine(y), xcb_get_image_data(reply), rowBytes);
            std::free(reply);
            if (!whole)
                return {};
        }
        return image;
    }

    int screenNumber = 0;
    xcb_connection_t* connection;
    xcb_screen_t* screen = nullptr;
};

// Pixels of two 16-bit images more than one step of colour apart.
long depthTestMismatches(const QImage& shown, const QImage& expected)
{
    auto far = [](std::uint16_t a, std::uint16_t b) {
        return std::abs((a >> 11) - (b >> 11)) > 1 || std::abs(((a >> 5) & 0x3f) - ((b >> 5) & 0x3f)) > 1
            || std::abs((a & 0x1f) - (b & 0x1f)) > 1;
    };
    long mismatches = 0;
    for (int y = 0; y < shown.height(); ++y) {
        const auto* shownRow = reinterpret_cast<const std::uint16_t*>(shown.constScanLine(y));
        const auto* expectedRow = reinterpret_cast<const std::uint16_t*>(expected.constScanLine(y));
        for (int x = 0; x < shown.width(); ++x)
            mismatches += far(shownRow[x], expectedRow[x]);
    }
    return mismatches;
}

}

TEST(CaptureOverlayDepthX11, OnScreensOf16BitPixelsTheReadyOverlayShowsTheFrozenScreenDimmed)
{
    SKIP_OR_FAIL_WITHOUT_PEER(test::programIsAvailable("Xvfb"), "Xvfb");
    struct Case {
        const char* name;
        QStringList screens;
        int screen; // the one the overlay opens on
    };
    // On the second screen the display's first screen takes the overlay's
    // own 32-bit frames, its window does not.
    const Case cases[] = {
        { "the second screen of a display whose first holds 24-bit pixels",
            { "-screen", "0", "64x64x24", "-screen", "1", "1280x720x16" }, 1 },
        { "a display of one screen", { "-screen", "0", "1280x720x16" }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess server;
        server.start("Xvfb", QStringList { "-displayfd", "1", "-nolisten", "tcp", "-terminate" } + c.screens);
        ASSERT_TRUE(server.waitForStarted());
        const QByteArray number = depthTestLine(server, 60'000);
        ASSERT_FALSE(number.isEmpty()) << "Xvfb gave no display: " << server.readAllStandardError().toStdString();
        const QByteArray display = ":" + number + "." + QByteArray::number(c.screen);
        DepthTestConnection reader(display);
        ASSERT_TRUE(reader.usable());
        ASSERT_EQ(reader.screen->root_depth, 16);

        QProcess overlay;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", QString::fromLatin1(display));
        overlay.setProcessEnvironment(environment);
        overlay.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        overlay.start(QCoreApplication::applicationFilePath(), { "--overlay-on-screen" });
        ASSERT_TRUE(overlay.waitForStarted());
        ASSERT_EQ(depthTestLine(overlay, 90'000), "ready");

        // Away from the loupe (top left, at the pointer) and the instruction
        // (low in the middle).
        const QSize size(reader.screen->width_in_pixels, reader.screen->height_in_pixels);
        const QRect away(size.width() * 3 / 5, 0, size.width() * 2 / 5, size.height() * 3 / 4);
        QImage expected(size, QImage::Format_RGB16);
        {
            QPainter painter(&expected);
            painter.drawImage(QPoint(0, 0), test::overlayScreenStill(size));
            painter.fillRect(expected.rect(), QColor(0, 0, 0, static_cast<int>(0.45 * 255)));
        }
        const QImage shown = reader.pixels(away);
        ASSERT_FALSE(shown.isNull());
        test::saveOverlayScreenshot(reader.pixels(QRect(QPoint(0, 0), size)),
            "overlay-depth16-screen" + std::to_string(c.screen) + ".png");
        EXPECT_EQ(depthTestMismatches(shown, expected.copy(away)), 0);
        overlay.kill();
        overlay.waitForFinished();
    }
}
