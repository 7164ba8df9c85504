#include "ScrollingPageHelper.h"

#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cstdio>

namespace kivo::test {

namespace {

std::uint32_t scrollingPageMix(std::uint32_t a, std::uint32_t b)
{
    std::uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u + (a << 6) + (a >> 2));
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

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
        m_offset = std::clamp(m_offset + notches * scrollingPageStep, 0, m_page.height() - height());
        repaint();
    }
    void showEvent(QShowEvent*) override
    {
        std::printf("ready\n");
        std::fflush(stdout);
    }

private:
    QImage m_page;
    int m_offset = 0;
};

}

QImage scrollingTestPage()
{
    QImage image(scrollingPageWidth, 3000, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = 0xff000000u | (scrollingPageMix(7919u + static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(x / 6)) & 0xffffffu);
    }
    return image;
}

int runScrollingPage(int argc, char** argv)
{
    QApplication app(argc, argv);
    ScrollingPageWindow window;
    window.show();
    return app.exec();
}

}
