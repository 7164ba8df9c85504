// Another application for the shelf's drag tests, in a process of its own.
//
//   ShelfDragPeer source <x> <y> <file>...  a window that starts a drag of the
//       files (text/uri-list) when the pointer is pressed and moved on it, and
//       reports the drag's end ("drag-ended copy" or "drag-ended none")
//   ShelfDragPeer target <x> <y>            a window that accepts file drops and
//       reports the dropped URLs ("dropped <url> <url>...")
//
// Both first print "ready <x> <y>" with the centre of the window once it is
// placed, then exit after reporting.

#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QDrag>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <cstdio>

namespace {

class PeerWindow : public QWidget {
public:
    PeerWindow(bool source, QList<QUrl> files)
        : m_source(source)
        , m_files(std::move(files))
    {
        setAcceptDrops(!source);
        setWindowTitle(source ? QStringLiteral("Drag source") : QStringLiteral("Drop target"));
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_source ? QColor(255, 240, 220) : QColor(220, 240, 255)); }
    void mousePressEvent(QMouseEvent* event) override { m_pressed = event->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!m_source || m_pressed.isNull() || (event->position().toPoint() - m_pressed).manhattanLength() < 10)
            return;
        m_pressed = QPoint();
        auto* data = new QMimeData;
        data->setUrls(m_files);
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        Qt::DropAction action = drag->exec(Qt::CopyAction);
        std::printf("drag-ended %s\n", action == Qt::CopyAction ? "copy" : "none");
        std::fflush(stdout);
        QTimer::singleShot(200, qApp, &QCoreApplication::quit);
    }
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (event->mimeData()->hasUrls())
            event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override
    {
        if (event->mimeData()->hasUrls())
            event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override
    {
        QByteArray line = "dropped";
        for (const QUrl& url : event->mimeData()->urls())
            line += ' ' + url.toEncoded();
        event->setDropAction(Qt::CopyAction);
        event->accept();
        std::printf("%s\n", line.constData());
        std::fflush(stdout);
        QTimer::singleShot(200, qApp, &QCoreApplication::quit);
    }

private:
    bool m_source;
    QList<QUrl> m_files;
    QPoint m_pressed;
};

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    if (argc < 4)
        return 2;
    const bool source = QByteArray(argv[1]) == "source";
    QList<QUrl> files;
    for (int i = 4; i < argc; ++i)
        files.append(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i])));
    PeerWindow window(source, files);
    window.setGeometry(QString::fromLocal8Bit(argv[2]).toInt(), QString::fromLocal8Bit(argv[3]).toInt(), 220, 160);
    window.show();
    QTimer::singleShot(500, &window, [&window] {
        const QPoint centre = window.mapToGlobal(window.rect().center());
        std::printf("ready %d %d\n", centre.x(), centre.y());
        std::fflush(stdout);
    });
    QTimer::singleShot(60'000, qApp, [] { QCoreApplication::exit(3); });
    return QApplication::exec();
}
