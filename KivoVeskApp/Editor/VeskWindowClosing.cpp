/*
 * Settles a close event by asking first and telling afterwards, so a refused close never reaches
 * `willClose`.
 */
#include "KivoVeskApp/Editor/VeskWindowClosing.h"

#include <QtGui/QCloseEvent>

namespace kivo {

void closeUnlessRefused(QCloseEvent& event, const std::function<bool()>& shouldClose, const std::function<void()>& willClose)
{
    if (shouldClose && !shouldClose()) {
        event.ignore();
        return;
    }
    event.accept();
    if (willClose)
        willClose();
}

}
