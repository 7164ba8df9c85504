/*
 * Connects the drop window's callbacks to the editor coordinator, leaving openVideos unset so that
 * the window refuses videos. The lambdas hold the coordinator by reference, so it must outlive
 * each copy of the returned actions.
 */
#include "KivoVeskApp/Shell/VeskStatusDropEditorActions.h"

#include "KivoVesk/VeskDocument.h"
#include "KivoVeskApp/Editor/VeskEditorAlerts.h"
#include "KivoVeskApp/Editor/VeskEditorCoordinator.h"

#include <QtCore/QStringList>

namespace kivo {

VeskStatusDropWindow::Actions statusDropEditorActions(VeskEditorCoordinator& coordinator)
{
    VeskStatusDropWindow::Actions actions;
    actions.openFiles = [&coordinator](const QStringList& files) {
        for (const QString& file : files)
            coordinator.openImage(file.toStdString());
    };
    actions.openImage = [&coordinator](const QImage& image) {
        coordinator.openEditor(VeskDocument(image, 1), std::nullopt, false);
    };
    // Rethrowing recovers the exception's type; one not derived from std::exception has no message
    // and shows no alert.
    actions.presentError = [](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& failure) {
            presentErrorAlert(failure, nullptr);
        } catch (...) {
        }
    };
    return actions;
}

}
