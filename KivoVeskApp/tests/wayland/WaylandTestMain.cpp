// The Wayland tests' entry point. With --pattern-window the binary is instead
// the other client of the capture test: a full-screen window that paints a
// known pattern (a binary of its own would not be reachable where
// scripts/wayland-session copies this one for its throwaway user); with
// --colour-window, a small window of one known colour, for the window capture.

#include "WaylandPattern.h"

#include <QtGui/QPainter>
#include <QtGui/QRasterWindow>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

class WaylandPatternWindow final : public QRasterWindow {
public:
    explicit WaylandPatternWindow(bool pattern) : m_pattern(pattern) { }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (m_pattern)
            painter.drawImage(0, 0, kivo::test::waylandPatternImage(size()));
        else
            painter.fillRect(QRect(QPoint(0, 0), size()), QColor::fromRgb(kivo::test::waylandPickedWindowColour));
        if (!m_told) {
            m_told = true;
            std::printf("painted %dx%d\n", width(), height());
            std::fflush(stdout);
        }
    }

private:
    const bool m_pattern;
    bool m_told = false;
};

}

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--pattern-window") == 0) {
        QGuiApplication app(argc, argv);
        WaylandPatternWindow window(true);
        window.setTitle(QStringLiteral("Kivo pattern"));
        window.showFullScreen();
        return app.exec();
    }
    if (argc > 1 && std::strcmp(argv[1], "--colour-window") == 0) {
        QGuiApplication app(argc, argv);
        WaylandPatternWindow window(false);
        window.setTitle(QStringLiteral("Kivo colour"));
        window.resize(kivo::test::waylandPickedWindowSize);
        window.show();
        return app.exec();
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
