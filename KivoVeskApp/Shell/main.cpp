#include "KivoVeskApp/Editor/VeskEditorAlerts.h"
#include "KivoVeskApp/Editor/VeskEditorCoordinator.h"
#include "PlissaCore/PlissaAccessibilitySettings.h"

#include <QApplication>
#include <QMessageBox>

// Until the application shell lands: image files named on the command line
// open in editors; without any, the program says what it holds and exits.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kivo Vesk"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kivo Vesk"));
    QApplication::setOrganizationDomain(QStringLiteral("kivo.dev"));
    // Reduce motion and reduce transparency follow the desktop's own settings.
    kivo::PlissaAccessibilitySettings::loadFromDesktop();
    const QStringList files = QApplication::arguments().mid(1);
    if (files.isEmpty()) {
        QMessageBox::information(nullptr, QStringLiteral("Kivo Vesk"),
            QStringLiteral("Kivo Vesk is built: the capture document, its files, the platform layer and the editor.\n"
                           "Open an image with: kivo-vesk FILE..."));
        return 0;
    }
    for (const QString& file : files) {
        try {
            kivo::VeskEditorCoordinator::shared().openImage(file.toStdString());
        } catch (const std::exception& error) {
            kivo::presentErrorAlert(error, nullptr);
        }
    }
    return QApplication::exec();
}
