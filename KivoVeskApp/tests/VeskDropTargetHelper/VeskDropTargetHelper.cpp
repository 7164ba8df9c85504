// Another application's drop target for the drag-out tests: a window that
// accepts file URLs, copies the first dropped file to the path it was given,
// reports where it is and what it received on standard output, and exits.
//
// Usage: VeskDropTargetHelper <copy-to> <x> <y>

#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <cstdio>

namespace {

class DropTarget : public QWidget {
public:
    explicit DropTarget(QString copyTo)
        : m_copyTo(std::move(copyTo))
    {
        setAcceptDrops(true);
        setWindowTitle(QStringLiteral("Drop target"));
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(230, 240, 255)); }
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
        const QList<QUrl> urls = event->mimeData()->urls();
        const bool copied = !urls.isEmpty() && urls.front().isLocalFile() && QFile::copy(urls.front().toLocalFile(), m_copyTo);
        const bool hasPng = event->mimeData()->hasFormat(QStringLiteral("image/png"));
        event->setDropAction(Qt::CopyAction);
        event->accept();
        std::printf("dropped copied=%d png=%d url=%s\n", copied ? 1 : 0, hasPng ? 1 : 0,
            urls.isEmpty() ? "none" : urls.front().toString().toLocal8Bit().constData());
        std::fflush(stdout);
        QTimer::singleShot(200, qApp, &QCoreApplication::quit);
    }

private:
    QString m_copyTo;
};

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    if (argc < 4)
        return 2;
    DropTarget target(QString::fromLocal8Bit(argv[1]));
    target.setGeometry(QString::fromLocal8Bit(argv[2]).toInt(), QString::fromLocal8Bit(argv[3]).toInt(), 300, 240);
    target.show();
    // Tell the test where the window really is once the window manager placed it.
    QTimer::singleShot(500, &target, [&target] {
        const QPoint centre = target.mapToGlobal(target.rect().center());
        std::printf("ready %d %d\n", centre.x(), centre.y());
        std::fflush(stdout);
    });
    // Never outlive a test that went wrong.
    QTimer::singleShot(60'000, qApp, [] { QCoreApplication::exit(3); });
    return QApplication::exec();
}
