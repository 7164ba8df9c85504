// The window recording tests' other process: one counter window of the given
// size in pixels, no decoration (so the window is exactly that size), on the
// Wayland display it is given. It says on its standard output when the window
// is shown ("shown W H", its size in pixels) and each new count ("count N").
//   WaylandCounterApp WIDTH HEIGHT

#include "../WaylandCounterWindow.h"

#include <QtGui/QGuiApplication>

#include <cstdio>
#include <cstdlib>

namespace {

class ShownCounterWindow final : public WaylandCounterWindow {
public:
    using WaylandCounterWindow::WaylandCounterWindow;

protected:
    void exposeEvent(QExposeEvent* event) override
    {
        WaylandCounterWindow::exposeEvent(event);
        if (isExposed() && !m_told) {
            m_told = true;
            const QSize pixels = size() * devicePixelRatio();
            std::printf("shown %d %d\n", pixels.width(), pixels.height());
            std::fflush(stdout);
        }
    }

private:
    bool m_told = false;
};

}

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    ::setenv("QT_QPA_PLATFORM", "wayland", 1);
    ::setenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1", 1);
    QGuiApplication application(argc, argv);
    ShownCounterWindow window(std::chrono::milliseconds(100));
    window.onCount = [](int value) {
        std::printf("count %d\n", value);
        std::fflush(stdout);
    };
    window.resize(std::atoi(argv[1]), std::atoi(argv[2]));
    window.show();
    return application.exec();
}
