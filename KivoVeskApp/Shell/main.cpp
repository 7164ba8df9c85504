#include "PlissaCore/PlissaAccessibilitySettings.h"

#include <QApplication>
#include <QMessageBox>

// Until the application shell lands, the program says what it holds and exits.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kivo Vesk"));
    QApplication::setOrganizationDomain(QStringLiteral("kivo.dev"));
    // Reduce motion and reduce transparency follow the desktop's own settings.
    kivo::PlissaAccessibilitySettings::loadFromDesktop();
    QMessageBox::information(nullptr, QStringLiteral("Kivo Vesk"),
        QStringLiteral("Kivo Vesk is built: the capture document, its files and the platform layer.\n"
                       "The tray shell comes in a later release."));
    return 0;
}
