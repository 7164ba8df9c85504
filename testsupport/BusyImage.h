#pragma once

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

namespace kivo::test {

// A capture-like image that compresses like one: a gradient under many small
// coloured panels. Header only: the targets that use it link Qt Gui themselves.
inline QImage busyImage(QSize size, int panels = 400, QSize panel = QSize(60, 20))
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(30, 80, 200));
    gradient.setColorAt(1, QColor(240, 140, 60));
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < panels; ++i)
        painter.fillRect((i * 97) % size.width(), (i * 53) % size.height(), panel.width(), panel.height(),
            QColor::fromHsv((i * 7) % 360, 160, 220));
    return image;
}

}
