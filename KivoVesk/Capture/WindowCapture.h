#pragma once

#include <QtGui/QImage>

namespace kivo {

// The image of one window and the pixels per point of the content it shows.
struct WindowCapture {
    QImage image;
    double scale = 1;
};

}
