#pragma once

#include <string>

class QMessageBox;

namespace kivo {

// Tells the user that a capture failed, or that its raw copy did not reach the
// clipboard: an alert above every window (the tray app may have none open,
// and the desktop's own screenshot dialog may just have closed), which the
// user dismisses. It does not block: the capture has already ended, so a new
// one may start while it is up. Returns the alert, which deletes itself when
// dismissed.
QMessageBox* showCaptureFailureAlert(const std::string& message, const std::string& detail);

}
