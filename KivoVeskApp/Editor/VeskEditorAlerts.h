#pragma once

#include <exception>

class QMessageBox;
class QWidget;

namespace kivo {

// Shows an error. Over a window without a dialog already attached it is a
// window-modal sheet on that window; otherwise it is application-modal, kept
// above every other window, and parented to the modal dialog that is up (when
// there is one) so the window manager stacks it above that dialog and the
// user can always reach its button. Returns the alert, which deletes itself
// when dismissed.
QMessageBox* presentErrorAlert(const std::exception& error, QWidget* window);

// Whether a window-modal dialog (Save As, an alert) is up over `window`.
bool hasAttachedSheet(const QWidget& window);

// Brings an editor window to the front and makes it active.
void presentEditorWindow(QWidget& window);

}
