/*
 * Shows one window onto a tall image and moves the view with the wheel. The wheel handler changes
 * only the row offset; painting copies the rows from there on, so offset and window height decide
 * what is seen.
 */
#include "ScrollingPageHelper.h"

#include "testsupport/ScrollingTestContent.h"

#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cstdio>

namespace kivo::test {

namespace {

class ScrollingPageWindow final : public QWidget {
public:
    ScrollingPageWindow()
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)
        , m_page(scrollingTestPage())
    {
        setGeometry(scrollingPageX, scrollingPageY, scrollingPageWidth, scrollingPageHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(QPoint(0, 0), m_page, QRect(0, m_offset, width(), height()));
    }
    void wheelEvent(QWheelEvent* event) override
    {
        const int notches = -event->angleDelta().y() / 120;
        // One notch down has delta -120 and adds 40 rows; a 3000-row page in the 360-row window
        // stops at 2640.
        m_offset = std::clamp(m_offset + notches * scrollingPageStep, 0, m_page.height() - height());
        repaint();
    }
    void showEvent(QShowEvent*) override
    {
        std::printf("ready\n");
        // Stdout to a pipe is buffered, so a waiting parent needs the flush.
        std::fflush(stdout);
    }

private:
    QImage m_page;
    int m_offset = 0;
};

}

QImage scrollingTestPage()
{
    return scrollingTestContent(scrollingPageWidth, 3000, 1, QImage::Format_RGB32);
}

int runScrollingPage(int argc, char** argv)
{
    QApplication app(argc, argv);
    ScrollingPageWindow window;
    window.show();
    return app.exec();
}

}
