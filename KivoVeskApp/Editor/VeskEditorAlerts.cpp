/*
 * Shows error alerts and brings editor windows forward. presentErrorAlert first asks whether the
 * window already carries a dialog, then either attaches a sheet to it or opens a free-standing
 * box. Both ways return while the alert is still up, so a caller gets no answer from it and must
 * not count on the pointer once the alert is closed.
 */
#include "KivoVeskApp/Editor/VeskEditorAlerts.h"

#include "KivoVeskApp/Editor/AlertSentenceDirection.h"
#include "KivoVeskApp/Editor/VeskEditorWindow.h"
#include "KivoVeskApp/Editor/VeskWindowActivation.h"
#include "Platform/Log.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

namespace kivo {

namespace {

bool alertWindowHasSheet(QWidget* window)
{
    // An editor window answers for itself; for other windows the visible top-level widgets are
    // searched.
    if (auto* editor = qobject_cast<VeskEditorWindow*>(window))
        return editor->hasAttachedSheet();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // The parent may be a widget deep inside the window, so its top-level window is compared,
        // not the parent itself.
        if (widget != window && widget->isVisible() && widget->windowModality() == Qt::WindowModal
            && widget->parentWidget() && widget->parentWidget()->window() == window)
            return true;
    }
    return false;
}

const Logger& editorPresentationLog()
{
    static const Logger log("dev.kivo.KivoVesk", "VeskCapture");
    return log;
}

}

QMessageBox* presentErrorAlert(const std::exception& error, QWidget* window)
{
    // The text is copied, as the alert outlives the exception.
    const QString text = QString::fromUtf8(error.what());
    if (window && !alertWindowHasSheet(window)) {
        auto* alert = new QMessageBox(QMessageBox::Warning, QApplication::applicationDisplayName(), text,
            QMessageBox::Ok, window);
        holdSentenceDirection(*alert);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        // A top-level widget does not take its parent's font and palette unless this is set.
        alert->setAttribute(Qt::WA_WindowPropagation);
        alert->setWindowModality(Qt::WindowModal);
        alert->open();
        return alert;
    }
    // Free-standing: above everything, and a transient of the modal dialog
    // that is up. Without that parent the window manager may stack it under
    // the dialog that blocks the rest of the program, and the user could
    // dismiss neither.
    QWidget* anchor = QApplication::activeModalWidget();
    // With no modal dialog and a null window the anchor stays null, and the alert has no parent.
    if (!anchor)
        anchor = window;
    auto* alert = new QMessageBox(QMessageBox::Warning, QApplication::applicationDisplayName(), text,
        QMessageBox::Ok, anchor);
    holdSentenceDirection(*alert);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setAttribute(Qt::WA_WindowPropagation);
    // Modality and flags are set before show: a new modality has no effect on a visible window
    // until it is hidden and shown again.
    alert->setWindowModality(Qt::ApplicationModal);
    alert->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // show(), not open(): open() would make it window-modal again.
    alert->show();
    alert->raise();
    alert->activateWindow();
    return alert;
}

bool hasAttachedSheet(const QWidget& window)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget != &window && widget->isVisible() && widget->windowModality() == Qt::WindowModal
            && widget->parentWidget() && widget->parentWidget()->window() == &window)
            return true;
    }
    return false;
}

void presentEditorWindow(QWidget& window)
{
    VeskWindowActivation::present(window);
    // Activation may arrive after present returns, so active=false here does not prove that it
    // failed.
    editorPresentationLog().info(QStringLiteral("Editor presented window=%1 active=%2")
                          .arg(qulonglong(window.winId()))
                          .arg(window.isActiveWindow() ? QStringLiteral("true") : QStringLiteral("false"))
                          .toStdString());
}

}
