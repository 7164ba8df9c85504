/*
 * Sets up a folder dialog that carries its own explanation, then runs it and turns the user's
 * answer into a folder URL or nothing.
 */
#include "KivoActions/Rename/RenameFolderPanel.h"

#include "KivoActions/ActionsText.h"
#include "KivoActions/MainThreadCall.h"
#include "KivoActions/Rename/RenameAction.h"
#include "Platform/NameInSentence.h"

#include <QtCore/QFileInfo>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>

namespace kivo {

std::unique_ptr<QFileDialog> makeRenameFolderPanel(const QUrl& parent)
{
    const QString path = parent.toLocalFile();
    auto panel = std::make_unique<QFileDialog>();
    // Qt's own panel, so the reason can stand in it.
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    panel->setWindowTitle(QString::fromStdString(actionsFormat("Allow Rename in %@", { nameInSentence(QFileInfo(path).fileName().toStdString()) })));
    panel->setLabelText(QFileDialog::Accept, QString::fromStdString(actionsText("Allow Rename")));
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    panel->setOption(QFileDialog::ReadOnly, true); // no folder is made from here
    panel->setSizeGripEnabled(false);              // its corner would cover the reason
    panel->setDirectory(path);
    auto* message = new QLabel(QString::fromStdString(
        actionsFormat("Renaming in place requires access to the containing folder. Choose %@.", { nameInSentence(path.toStdString()) })));
    message->setObjectName("renameFolderPanelMessage");
    message->setWordWrap(true);
    // A new last row across all columns puts the reason below the dialog's own controls. Adding
    // the label to the grid also makes the dialog its owner.
    if (auto* grid = qobject_cast<QGridLayout*>(panel->layout()))
        grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    return panel;
}

std::optional<QUrl> RenameAction::chooseParent(const QUrl& parent)
{
    // Qt widgets belong to the GUI thread, so the dialog is built, shown and destroyed inside this
    // call. The URL is captured by value.
    return callOnMainThread([parent]() -> std::optional<QUrl> {
        std::unique_ptr<QFileDialog> panel = makeRenameFolderPanel(parent);
        panel->activateWindow();
        // Cancelling and accepting with nothing selected both give an empty result. Otherwise the
        // first URL comes back as chosen, and it need not equal parent.
        if (panel->exec() != QDialog::Accepted || panel->selectedUrls().isEmpty())
            return std::nullopt;
        return panel->selectedUrls().first();
    });
}

}
