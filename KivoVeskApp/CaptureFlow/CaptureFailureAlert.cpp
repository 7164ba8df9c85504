/*
 * Builds a warning box on the heap, shows it without waiting for an answer, and leaves its
 * deletion to Qt when it closes.
 */
#include "KivoVeskApp/CaptureFlow/CaptureFailureAlert.h"

#include "KivoVeskApp/Editor/AlertSentenceDirection.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

namespace kivo {

QMessageBox* showCaptureFailureAlert(const std::string& message, const std::string& detail)
{
    auto* alert = new QMessageBox(QMessageBox::Warning, QApplication::applicationName(), QString::fromStdString(message),
        QMessageBox::Ok);
    // Keeps Qt from reading a message that contains tags as rich text.
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(QString::fromStdString(detail));
    holdSentenceDirection(*alert);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // Set before show(), since changing window flags hides a visible widget.
    alert->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    alert->show();
    alert->raise();
    alert->activateWindow();
    return alert;
}

}
