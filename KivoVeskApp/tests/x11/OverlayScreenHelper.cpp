/*
 * Paints a computed picture and holds the capture overlay open on it in a process of its own,
 * which reports to the test that started it by lines on standard output.
 */
#include "OverlayScreenHelper.h"

#include "KivoVeskApp/CaptureFlow/CaptureOverlayController.h"

#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>

#include <cstdio>

namespace kivo::test {

namespace {

void sayToTheTest(const char* word)
{
    std::printf("%s\n", word);
    // Into a pipe, output is buffered in full: unflushed, the word would stay here while the test
    // waits.
    std::fflush(stdout);
}

}

QImage overlayScreenStill(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    // Each colour wraps at 256: pixel (30, 20) gets red 270 - 256 = 14, green 260 - 256 = 4, blue
    // 210.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb((x * 9) % 256, (y * 13) % 256, (x * 5 + y * 3) % 256));
    return image;
}

int runOverlayOnScreen(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The loupe follows the pointer: far from what the test reads.
    QCursor::setPos(4, 4);
    const QRect frame = QGuiApplication::primaryScreen()->geometry();
    DisplayCapture display;
    display.id = 1;
    display.image = overlayScreenStill(frame.size());
    display.space = ScreenSpace(1, QRectF(frame), QRectF(frame), 1);
    CaptureOverlayController controller;
    // Connected before present(), so a signal sent during that call is heard too.
    QObject::connect(&controller, &CaptureOverlayController::overlayReady, [] { sayToTheTest("ready"); });
    controller.present({ display }, {}, CaptureMode::area, false,
        [](std::optional<VeskOverlayOutcome>, std::exception_ptr error) {
            if (error)
                sayToTheTest("failed");
        });
    QTimer::singleShot(120'000, &app, &QCoreApplication::quit);
    return app.exec();
}

}
