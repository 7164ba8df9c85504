/*
 * Paints synthetic desktop stills and runs a CaptureOverlayController on them, so tests can send
 * mouse and key events without a real screen or input grab. A test builds its displays with
 * overlayDisplay, hands them to OverlayFixture::present and sends events to the widgets from view.
 * The controller's answer comes back through a callback that stores it in the fixture, where the
 * test reads it.
 */
#pragma once

#include "KivoVeskApp/CaptureFlow/CaptureOverlayController.h"
#include "KivoVeskApp/CaptureFlow/CaptureOverlayView.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <cstdlib>
#include <string>

namespace kivo::test {

// A desktop-like frozen still: a gradient with two application windows on it.
inline QImage overlayDesktopImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, width, height);
    sky.setColorAt(0, QColor(46, 84, 140));
    sky.setColorAt(1, QColor(118, 72, 150));
    painter.fillRect(image.rect(), sky);
    auto window = [&](QRect frame, QColor accent, const QString& title) {
        painter.fillRect(frame, QColor(248, 248, 246));
        painter.fillRect(QRect(frame.left(), frame.top(), frame.width(), 28), QColor(228, 228, 226));
        painter.setPen(QColor(40, 40, 40));
        painter.drawText(QRect(frame.left(), frame.top(), frame.width(), 28), Qt::AlignCenter, title);
        painter.fillRect(QRect(frame.left() + 24, frame.top() + 52, frame.width() / 2, 14), accent);
        // Bar lengths cycle through three values: a 520-wide frame gets 472, 432, 392, then 472
        // again.
        for (int line = 0; line < 8; ++line)
            painter.fillRect(QRect(frame.left() + 24, frame.top() + 84 + line * 22, frame.width() - 48 - (line % 3) * 40, 8),
                QColor(190, 190, 196));
    };
    // The front window last, as the window list has it first.
    window(QRect(420, 260, 460, 300), QColor(60, 150, 232), QStringLiteral("Terminal"));
    window(QRect(120, 110, 520, 340), QColor(232, 96, 60), QStringLiteral("Notes"));
    return image;
}

inline DisplayCapture overlayDisplay(std::uint32_t id, QRectF cgFrame, double primaryHeight)
{
    DisplayCapture display;
    display.id = id;
    display.image = overlayDesktopImage(static_cast<int>(cgFrame.width()), static_cast<int>(cgFrame.height()));
    // Flips the y-down frame into y-up coordinates measured from the primary display's bottom:
    // with a primary height of 600, a frame at y 100 that is 300 high lands at 600 - 400 = 200.
    const QRectF appKit(cgFrame.x(), primaryHeight - cgFrame.bottom(), cgFrame.width(), cgFrame.height());
    // The scale of 1 has to match the still, which is painted with one pixel per point of the
    // frame.
    display.space = ScreenSpace(id, appKit, cgFrame, 1);
    return display;
}

// An overlay controller that needs no real grab, with the outcome it answered.
struct OverlayFixture {
    CaptureOverlayController controller;
    std::optional<VeskOverlayOutcome> outcome;
    std::exception_ptr error;
    // Adds up over successive presentations, so a test can tell a missing answer from a repeated
    // one.
    int answers = 0;
    QPointF pointer { 10, 10 };

    // These callbacks capture this, so the fixture must stay at one address while the controller
    // can call them. The pointer is read at the time of the call, so a test may change it after
    // construction.
    OverlayFixture()
    {
        controller.setInputGrab([](QWidget*) { return true; }, [] { });
        controller.setPointerLocation([this] { return pointer; });
    }
    void present(std::vector<DisplayCapture> displays, std::vector<CapturableWindow> windows, CaptureMode mode,
        bool recording = false)
    {
        controller.present(std::move(displays), std::move(windows), mode, recording,
            [this](std::optional<VeskOverlayOutcome> value, std::exception_ptr failure) {
                ++answers;
                outcome = std::move(value);
                error = failure;
            });
    }
    // Indexes follow the order of the displays given to present; an answered overlay has no views
    // left.
    CaptureOverlayView* view(std::size_t index) const { return controller.views().at(index); }
};

inline void saveOverlayScreenshot(const QImage& image, const std::string& name)
{
    // Without the variable nothing is written; a failed save does not fail the test.
    if (const char* folder = std::getenv("KIVO_SCREENSHOT_DIR"))
        image.save(QString::fromStdString(std::string(folder) + "/" + name));
}

}
