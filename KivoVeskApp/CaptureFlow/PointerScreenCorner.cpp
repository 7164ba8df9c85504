/*
 * Works out a panel's top left point from the screen under the pointer.
 */
#include "KivoVeskApp/CaptureFlow/PointerScreenCorner.h"

#include <QtCore/QRect>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

namespace kivo {

QPoint pointerScreenTopRight(QSize size, int inset)
{
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1000, 800);
    // right() is the last column inside, hence + 1: an area 1920 wide from 0, width 300 and inset
    // 16 give x = 1604.
    return QPoint(area.right() + 1 - size.width() - inset, area.top() + inset);
}

}
