// The Wayland tests' entry point. With --pattern-window the binary is instead
// the other client of the capture test: a full-screen window that paints a
// known pattern (a binary of its own would not be reachable where
// scripts/wayland-session copies this one for its throwaway user).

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
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, kivo::test::waylandPatternImage(size()));
        if (!m_told) {
            m_told = true;
            std::printf("painted %dx%d\n", width(), height());
            std::fflush(stdout);
        }
    }

private:
    bool m_told = false;
};

}

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--pattern-window") == 0) {
        QGuiApplication app(argc, argv);
        WaylandPatternWindow window;
        window.setTitle(QStringLiteral("Kivo pattern"));
        window.showFullScreen();
        return app.exec();
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
