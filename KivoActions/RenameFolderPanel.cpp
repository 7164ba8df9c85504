/*
 * Asks the user to pick the folder that holds the items to rename, with the reason shown as the
 * dialog's tooltip, and gives back the chosen folder.
 */
#include "KivoActions/RenameAction.h"

#include "KivoActions/ActionsText.h"
#include "KivoActions/MainThreadCall.h"

#include <QtCore/QFileInfo>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>

namespace kivo {

std::optional<QUrl> RenameAction::chooseParent(const QUrl& parent)
{
    // Widgets need the GUI thread, so the dialog's whole life lies inside this call; parent is
    // copied into it.
    return callOnMainThread([parent]() -> std::optional<QUrl> {
        const QString path = parent.toLocalFile();
        QFileDialog panel;
        panel.setWindowTitle(QString::fromStdString(actionsFormat("Allow Rename in %@", { QFileInfo(path).fileName().toStdString() })));
        panel.setLabelText(QFileDialog::Accept, QString::fromStdString(actionsText("Allow Rename")));
        panel.setFileMode(QFileDialog::Directory);
        panel.setOption(QFileDialog::ShowDirsOnly, true);
        panel.setOption(QFileDialog::ReadOnly, true); // no folder is created here
        panel.setDirectory(path);
        panel.setToolTip(QString::fromStdString(
            actionsFormat("Renaming in place requires access to the containing folder. Choose %@.", { path.toStdString() })));
        QApplication::setActiveWindow(&panel);
        // exec() blocks until the dialog closes. Rejection or an empty selection gives nothing,
        // and an accepted folder is returned without comparing it to parent.
        if (panel.exec() != QDialog::Accepted || panel.selectedUrls().isEmpty())
            return std::nullopt;
        return panel.selectedUrls().first();
    });
}

}
