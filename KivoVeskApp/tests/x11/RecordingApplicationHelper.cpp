/*
 * Runs a small application whose windows show a running counter, so that a recording of them can
 * be checked frame by frame. The arguments give the application name, the position of the first
 * window and one title per window; a single timer steps all the windows together, and "ready" on
 * standard output tells the parent process that they are up.
 */
#include "RecordingApplicationHelper.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <cstdio>
#include <memory>
#include <vector>

namespace kivo::test {

namespace {

// A counter drawn big enough to read back from a recorded frame: the value as
// a row of 16 black or white cells, one per bit, over a grey window.
class RecordingCounterWindow final : public QWidget {
public:
    explicit RecordingCounterWindow(const QString& title)
    {
        setWindowTitle(title);
        resize(240, 160);
    }
    void step()
    {
        ++m_value;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(128, 128, 128));
        // Bit 0 is the leftmost cell: a value of 5 paints cells 0 and 2 white, at x 0 and 30.
        // Sixteen cells of 15 fill the 240 width, and the pattern repeats after 65,536 steps.
        for (int bit = 0; bit < 16; ++bit)
            painter.fillRect(QRect(bit * 15, 60, 15, 40), (m_value >> bit) & 1 ? Qt::white : Qt::black);
    }

private:
    int m_value = 0;
};

}

int runRecordingApplication(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 6)
        return 2;
    QApplication::setApplicationName(QString::fromLocal8Bit(argv[2]));
    const int x = std::atoi(argv[3]);
    const int y = std::atoi(argv[4]);
    std::vector<std::unique_ptr<RecordingCounterWindow>> windows;
    for (int i = 5; i < argc; ++i) {
        auto window = std::make_unique<RecordingCounterWindow>(QString::fromLocal8Bit(argv[i]));
        window->move(x + (i - 5) * 260, y);
        window->show();
        windows.push_back(std::move(window));
    }
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        for (auto& window : windows)
            window->step();
    });
    ticker.start(33);
    QTimer::singleShot(300, [] {
        std::printf("ready\n");
        // Output to a pipe is buffered, so without the flush a waiting parent would not see the
        // line.
        std::fflush(stdout);
    });
    return app.exec();
}

}
