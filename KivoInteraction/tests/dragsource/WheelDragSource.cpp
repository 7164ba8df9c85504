// A second application for the wheel's desktop tests: a small window at a
// given place that starts a real drag (QDrag) of the given files when the
// left button is pressed and moved on it. It reports on standard output:
// "ready" once shown, "drag-started" before the drag runs, "drag-ended N"
// (the drop action, 1 for copy) when it is over; it stays until it is ended,
// for the target to read the dropped files.
//
//   WheelDragSource <x> <y> <file>...

#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QDrag>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <cstdio>

namespace {

class DragSourceWindow : public QWidget {
public:
    explicit DragSourceWindow(QList<QUrl> files)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::BypassWindowManagerHint), m_files(std::move(files))
    {
        setFixedSize(200, 120);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(200, 220, 255));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("%1 files").arg(m_files.size()));
        if (!m_ready) { // the first paint: the window is on screen
            m_ready = true;
            std::printf("ready\n");
            std::fflush(stdout);
        }
    }
    void mousePressEvent(QMouseEvent* event) override { m_pressAt = event->position(); }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (m_started || !(event->buttons() & Qt::LeftButton))
            return;
        if ((event->position() - m_pressAt).manhattanLength() < QApplication::startDragDistance())
            return;
        m_started = true;
        auto* data = new QMimeData;
        data->setUrls(m_files);
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        std::printf("drag-started\n");
        std::fflush(stdout);
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        // The drop is answered asynchronously: the target reads the files
        // after this returns, so the application stays (the test ends it).
        std::printf("drag-ended %d\n", static_cast<int>(action));
        std::fflush(stdout);
    }

private:
    QList<QUrl> m_files;
    QPointF m_pressAt;
    bool m_started = false;
    bool m_ready = false;
};

}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 4)
        return 2;
    QList<QUrl> files;
    for (int index = 3; index < argc; ++index)
        files.append(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[index])));
    DragSourceWindow window(files);
    window.move(QString::fromLocal8Bit(argv[1]).toInt(), QString::fromLocal8Bit(argv[2]).toInt());
    window.show();
    // A test that fails part way must not leave the window behind.
    QTimer::singleShot(60000, &app, &QApplication::quit);
    return app.exec();
}
